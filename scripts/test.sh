#!/usr/bin/env bash
# Command two: builds everything and runs the whole test suite of every
# architecture under Wine (ARM64 under emulation), in parallel. CTest's summary is the last thing printed.
# The ARM64 tests run in the arm64 chroot, which the prelude makes once.
orviwin_arm64_tests=1
source "$(dirname "${BASH_SOURCE[0]}")/prelude.sh"
# One CTest run over the three build trees, so that one summary covers every
# architecture and the resource locks of the tests hold across them.
# Without the arm64 chroot, one test of the ARM64 tree says why they did not run.
if [ -f build/arm64-chroot/.orviwin-ready ]; then
  printf 'subdirs("x64")\nsubdirs("x86")\nsubdirs("arm64")\n' > build/CTestTestfile.cmake
else
  reason=$(cat build/arm64-chroot.notrun 2>/dev/null || echo "the arm64 chroot was not made")
  reason=${reason//\\/\\\\}
  reason=${reason//\"/\\\"}
  printf 'subdirs("x64")\nsubdirs("x86")\n' > build/CTestTestfile.cmake
  printf 'add_test(arm64.emulation "/bin/echo" "Not run: the ARM64 tests under emulation: %s")\n' "$reason" >> build/CTestTestfile.cmake
  printf 'set_tests_properties(arm64.emulation PROPERTIES SKIP_REGULAR_EXPRESSION "Not run: " LABELS "arm64")\n' >> build/CTestTestfile.cmake
fi
# As many jobs as cores, up to 8: all of them share one wineserver and one
# desktop. A -j of the caller's (-j1: serial) or CTEST_PARALLEL_LEVEL wins.
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$jobs}"
server=$(orviwin_server_pid)
arm64_server=$(orviwin_arm64_server_pid)
status=0
# A test with no limit of its own gets 300 s, not CTest's 1500.
ctest --test-dir build --output-on-failure --timeout 300 "$@" || status=$?
# A wineserver that dies ends every program of the prefix with exit code 0,
# so the tests running then would count as passed.
for pid in $server $arm64_server; do
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "A wineserver ended during the run: the results above cannot be trusted" >&2
    status=1
  fi
done
# CTest lists a skipped test without its reason; the tests print it on a line of its own.
grep -h '^Not run: ' build/Testing/Temporary/LastTest.log 2>/dev/null | sort -u || true
exit $status
