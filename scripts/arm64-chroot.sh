#!/usr/bin/env bash
# Makes the arm64 Debian 12 chroot in which the ARM64 DLLs are tested: Debian's
# arm64 Wine 8, run through qemu-user-static. Built once into build/arm64-chroot
# (about 700 MB); a later run that finds it ready, for the same pins and the
# same script, does nothing. Needs root, mmdebstrap, and binfmt_misc with
# qemu-aarch64 registered (flag F, so that it works inside the chroot).
# The archive is the one the host's apt uses. Wine's three packages must match
# the versions and SHA-256 digests of cmake/arm64/chroot.pins before anything
# of them is installed; apt checks every other package against the archive's
# signed index. On failure the reason is the last line on standard error and
# the exit status is 1.
#   scripts/arm64-chroot.sh [DIR]   (default build/arm64-chroot)
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$repo/scripts/arm64-sources.sh"
target=${1:-$repo/build/arm64-chroot}
pins=$repo/cmake/arm64/chroot.pins

# What the chroot is made from: the pins and this recipe's number, raised with
# any change below to what goes into the chroot, which then makes it again.
recipe=1
identity=$(orviwin_identity "$recipe" "$pins")
if [ -f "$target/.orviwin-ready" ] && [ "$(cat "$target/.orviwin-ready")" = "$identity" ]; then
  exit 0
fi

[ "$(id -u)" -eq 0 ] || fail "the arm64 chroot needs root (mmdebstrap, chroot and bind mounts)"
command -v mmdebstrap >/dev/null || fail "the arm64 chroot needs mmdebstrap (apt-get install mmdebstrap)"
binfmt=/proc/sys/fs/binfmt_misc
if [ ! -f "$binfmt/status" ]; then
  mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null ||
    fail "binfmt_misc is not mounted and cannot be mounted here, so arm64 programs cannot run"
fi
if [ ! -f "$binfmt/qemu-aarch64" ] && command -v update-binfmts >/dev/null; then
  update-binfmts --enable qemu-aarch64 >/dev/null 2>&1 || true
fi
[ -f "$binfmt/qemu-aarch64" ] ||
  fail "qemu-aarch64 is not registered with binfmt_misc (apt-get install qemu-user-static binfmt-support)"
grep -q '^flags:.*F' "$binfmt/qemu-aarch64" ||
  fail "qemu-aarch64 is registered without flag F, so it cannot run inside a chroot"

sources=$(orviwin_debian_sources deb)
[ -n "$sources" ] || fail "the host's apt sources list no bookworm suite to make the arm64 chroot from"

includes=() checks=""
while read -r package version digest; do
  case $package in '' | '#'*) continue ;; esac
  includes+=("$package=$version")
  checks+="$package $version $digest"$'\n'
done <"$pins"

# Runs in the chroot before the included packages are installed: they are
# downloaded, and Wine's are held against the pins.
essential_hook=$(cat <<EOF
set -e
chroot "\$1" apt-get install -y --download-only ${includes[*]} >/dev/null
while read -r package version digest; do
  [ -n "\$package" ] || continue
  found=""
  for deb in "\$1"/var/cache/apt/archives/\${package}_*.deb; do
    [ -f "\$deb" ] || continue
    [ "\$(dpkg-deb -f "\$deb" Package)" = "\$package" ] || continue
    [ "\$(dpkg-deb -f "\$deb" Version)" = "\$version" ] || continue
    found=\$(sha256sum "\$deb" | cut -d' ' -f1)
  done
  if [ "\$found" != "\$digest" ]; then
    echo "\$package \$version: SHA-256 \${found:-(not downloaded)}, pinned \$digest" >&2
    exit 1
  fi
done <<'PINS'
$checks
PINS
EOF
)

rm -rf "$target" "$target.partial"
mkdir -p "$(dirname "$target")"
log=$target.log
echo "Making the arm64 chroot $target (once, some minutes)"
list=()
while IFS= read -r line; do list+=("$line"); done <<<"$sources"
include=procps
for package in "${includes[@]}"; do include+=",$package"; done
if ! mmdebstrap --arch=arm64 --variant=apt --include="$include" \
       --aptopt='Acquire::Retries "3"' \
       --essential-hook="$essential_hook" \
       bookworm "$target.partial" "${list[@]}" >"$log" 2>&1; then
  tail -n 20 "$log" >&2
  rm -rf "$target.partial"
  fail "mmdebstrap could not make the arm64 chroot (log: $log)"
fi
# A record of what was installed.
dpkg-query --admindir="$target.partial/var/lib/dpkg" -W -f='${Package} ${Version} ${Architecture}\n' \
  >"$target.partial/.orviwin-packages"
echo "$identity" >"$target.partial/.orviwin-ready"
mv "$target.partial" "$target"
