#!/usr/bin/env bash
# Builds one commit twice from fresh clones, in two different directories, in
# two time zones and at two different times, and compares what ships byte for
# byte: every file of dist/ (the six DLLs, their debug files, the three jars,
# the jar with the DLLs inside, and the Maven repository). Prints the SHA-256 of
# each file and fails when the builds differ.
#   scripts/check-reproducible.sh [COMMIT]   (default: HEAD; the commit, not the
#                                            working tree, is built)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
commit=$(git -C "$repo" rev-parse --verify "${1:-HEAD}^{commit}")
jobs=${ORVIWIN_JOBS:-$(nproc)}
source "$repo/scripts/lib/build.sh"
source "$repo/scripts/lib/packages.sh"
orviwin_setup

work=$(mktemp -d "${TMPDIR:-/tmp}/orviwin-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
# build DIRECTORY TZ: clones the commit into DIRECTORY and builds what ships.
build() {
  local dir=$1 zone=$2 preset
  git clone --quiet --no-checkout "$repo" "$dir"
  git -C "$dir" checkout --quiet --detach "$commit"
  # The ARM64 sysroot is built from pinned sources; this checkout's copy saves
  # the minutes of building it again (the paths in it name the checkout's
  # build tree, which the compiler maps to /orviwin/build like any other).
  if [ -f "$repo/build/arm64-sysroot/.orviwin-ready" ]; then
    mkdir -p "$dir/build"
    cp -a "$repo/build/arm64-sysroot" "$dir/build/"
  fi
  (cd "$dir" && bash scripts/arm64-sysroot.sh >/dev/null) || { echo "the ARM64 sysroot in $dir failed" >&2; return 1; }
  for preset in x64 x86 arm64; do
    (cd "$dir" && TZ=$zone cmake --preset "$preset" >/dev/null &&
      TZ=$zone cmake --build --preset "$preset" -j "$jobs" --target orviwin orviwin_u orviwin_java_docs >/dev/null) ||
      { echo "the build in $dir failed" >&2; return 1; }
  done
  (cd "$dir" && TZ=$zone orviwin_release >/dev/null) || { echo "filling $dir/dist failed" >&2; return 1; }
}

echo "building $commit in $work/first/orviwin (TZ=UTC)"
build "$work/first/orviwin" UTC
# Two seconds at least, the resolution of a zip entry's time.
sleep 2
echo "building $commit in $work/second/a/longer/path/elsewhere (TZ=Pacific/Kiritimati)"
build "$work/second/a/longer/path/elsewhere" Pacific/Kiritimati

status=0
first_dist=$work/first/orviwin/dist
second_dist=$work/second/a/longer/path/elsewhere/dist
if [ "$(cd "$first_dist" && find . -type f | sort)" != "$(cd "$second_dist" && find . -type f | sort)" ]; then
  echo "DIFFERENT: the two dist/ directories hold different files"
  status=1
fi
while IFS= read -r file; do
  first=$first_dist/$file
  second=$second_dist/$file
  if cmp -s "$first" "$second"; then
    echo "same: $(sha256sum "$first" | cut -c1-64) ${file#./}"
  else
    echo "DIFFERENT: ${file#./} ($(cmp "$first" "$second" 2>&1 | head -n 1))"
    status=1
  fi
done < <(cd "$first_dist" && find . -type f | sort)
if [ $status = 0 ]; then
  echo "reproducible: both builds of $commit are byte-identical"
fi
exit $status
