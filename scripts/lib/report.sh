# Test reporting for the shell tests, sourced by each: `check ok|failed TEXT`
# prints one line of a table of checks and sets `status` to 1 on a failure;
# `fail TEXT` prints a failure of the current $case (when set) and counts it
# in `failures`, leaving `status` to the script; `summary NAME` prints the
# count and returns 1 when there was one.
status=0
failures=0
check() {
  if [ "$1" = ok ]; then
    echo "ok: $2"
  else
    echo "FAILED: $2"
    status=1
    failures=$((failures + 1))
  fi
}
fail() {
  echo "FAILED${case:+ $case}: $*"
  failures=$((failures + 1))
}
summary() {
  echo "$1: $failures failed"
  [ "$failures" -eq 0 ]
}

# release_ready DIST: the first step of a test of the release. "Not run"
# (status 77) when the build made no release, with the reason it left in
# build/release.notrun; a failure when DIST does not hold the DLLs that the
# build trees hold now, so that no test passes on a release older than them.
# ORVIWIN_BUILD_ROOT names build/.
release_ready() {
  local dist=$1 root=${ORVIWIN_BUILD_ROOT:?run by CTest} arch dll unicode name
  if [ -f "$root/release.notrun" ]; then
    echo "Not run: $(cat "$root/release.notrun")"
    exit 77
  fi
  [ -f "$dist/orviwin.jar" ] || { echo "FAILED: no $dist/orviwin.jar: scripts/build.sh makes the release"; exit 1; }
  while read -r arch _ dll unicode; do
    for name in "$dll" "$unicode"; do
      cmp -s "$root/$arch/bin/dist/$name.dll" "$dist/$name.dll" ||
        { echo "FAILED: $dist/$name.dll is not the one the $arch tree built: scripts/build.sh makes the release anew"; exit 1; }
    done
  done < <(grep -E '^[a-z0-9]' "$(dirname "${BASH_SOURCE[0]}")/../../cmake/dlls.list")
}
