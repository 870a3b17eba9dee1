#!/usr/bin/env bash
# Command two: builds everything and runs the whole test suite of both widths
# under Wine. CTest's summary is the last thing printed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/setup.sh
orviwin_setup
orviwin_build
orviwin_start_environment
trap orviwin_stop_environment EXIT
# One CTest run over both build trees, so that one summary covers both widths.
printf 'subdirs("x64")\nsubdirs("x86")\n' > build/CTestTestfile.cmake
set +e
ctest --test-dir build --output-on-failure "$@"
status=$?
set -e
# CTest lists a skipped test without its reason; the tests print it on a line of its own.
grep -h '^Not run: ' build/Testing/Temporary/LastTest.log 2>/dev/null | sort -u || true
orviwin_stop_environment >/dev/null 2>&1
trap - EXIT
exit $status
