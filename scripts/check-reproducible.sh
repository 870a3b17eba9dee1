#!/usr/bin/env bash
# Builds one commit twice from fresh clones, in two different directories, in
# two time zones and at two different times, and compares what ships byte for
# byte: the four DLLs, their debug files and the three jars. Prints the SHA-256 of
# each file and fails on the first build whose files differ.
#   scripts/check-reproducible.sh [COMMIT]   (default: HEAD; the commit, not the
#                                            working tree, is built)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
commit=$(git -C "$repo" rev-parse --verify "${1:-HEAD}^{commit}")
jobs=${ORVIWIN_JOBS:-$(nproc)}
source "$repo/scripts/setup.sh"
orviwin_setup

work=$(mktemp -d "${TMPDIR:-/tmp}/orviwin-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
shipped=(
  x64/bin/dist/orviwin64.dll x64/bin/dist/orviwin64.dll.debug
  x64/bin/dist/orviwin64u.dll x64/bin/dist/orviwin64u.dll.debug
  x86/bin/dist/orviwin32.dll x86/bin/dist/orviwin32.dll.debug
  x86/bin/dist/orviwin32u.dll x86/bin/dist/orviwin32u.dll.debug
  x64/bin/orviwin.jar x64/bin/orviwin-sources.jar x64/bin/orviwin-javadoc.jar
)

# build DIRECTORY TZ: clones the commit into DIRECTORY and builds what ships.
build() {
  local dir=$1 zone=$2 preset
  git clone --quiet --no-checkout "$repo" "$dir"
  git -C "$dir" checkout --quiet --detach "$commit"
  for preset in x64 x86; do
    (cd "$dir" && TZ=$zone cmake --preset "$preset" >/dev/null &&
      TZ=$zone cmake --build --preset "$preset" -j "$jobs" --target orviwin orviwin_u orviwin_java_docs >/dev/null) ||
      { echo "the build in $dir failed" >&2; return 1; }
  done
}

echo "building $commit in $work/first/orviwin (TZ=UTC)"
build "$work/first/orviwin" UTC
# Two seconds at least, the resolution of a zip entry's time.
sleep 2
echo "building $commit in $work/second/a/longer/path/elsewhere (TZ=Pacific/Kiritimati)"
build "$work/second/a/longer/path/elsewhere" Pacific/Kiritimati

status=0
for file in "${shipped[@]}"; do
  first=$work/first/orviwin/build/$file
  second=$work/second/a/longer/path/elsewhere/build/$file
  if cmp -s "$first" "$second"; then
    echo "same: $(sha256sum "$first" | cut -c1-64) $(basename "$file")"
  else
    echo "DIFFERENT: $(basename "$file") ($(cmp "$first" "$second" 2>&1 | head -n 1))"
    status=1
  fi
done
if [ $status = 0 ]; then
  echo "reproducible: both builds of $commit are byte-identical"
fi
exit $status
