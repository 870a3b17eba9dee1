#!/usr/bin/env bash
# Command two: builds everything and runs the whole test suite of both widths
# under Wine, in parallel. CTest's summary is the last thing printed.
source "$(dirname "${BASH_SOURCE[0]}")/prelude.sh"
# One CTest run over both build trees, so that one summary covers both widths
# and the resource locks of the tests hold across them.
printf 'subdirs("x64")\nsubdirs("x86")\n' > build/CTestTestfile.cmake
# As many jobs as cores, up to 8: all of them share one wineserver and one
# desktop. A -j of the caller's (-j1: serial) or CTEST_PARALLEL_LEVEL wins.
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$jobs}"
server=$(orviwin_server_pid)
status=0
ctest --test-dir build --output-on-failure "$@" || status=$?
# A wineserver that dies ends every program of the prefix with exit code 0,
# so the tests running then would count as passed.
if [ -n "$server" ] && ! kill -0 "$server" 2>/dev/null; then
  echo "The wineserver ended during the run: the results above cannot be trusted" >&2
  status=1
fi
# CTest lists a skipped test without its reason; the tests print it on a line of its own.
grep -h '^Not run: ' build/Testing/Temporary/LastTest.log 2>/dev/null | sort -u || true
exit $status
