#!/usr/bin/env bash
# Builds both widths and runs the benchmark program of each under Wine, on the
# default and the Unicode DLL of the width: prints the table and writes
# dist/bench-x64.json and dist/bench-x86.json, then the load times of
# bench/jvm-load.sh, then, where HotSpot x64 is there, the same operations
# through orviwin, JNA and the JDK (bench/peers.sh, dist/bench-peers.json).
# Figures only; it never fails on a clock.
# ORVIWIN_BENCH_SECONDS sets the time per row, ORVIWIN_BENCH_ONLY the families
# and builds.
source "$(dirname "${BASH_SOURCE[0]}")/prelude.sh"
restore_fixtures() {
  local width
  for width in x64 x86; do
    if [ -x build/$width/bin/install_fixtures.exe ]; then
      (cd build/$width/bin && wine install_fixtures.exe restore >/dev/null 2>&1) || true
    fi
  done
}
orviwin_at_exit restore_fixtures
mkdir -p dist
status=0
x64_overrides=""
for width in x64 x86; do
  # getSessionId is timed against the stand-in wtsapi32.dll of the session
  # tests, which answers the session query; without it the row says so.
  overrides=""
  if [ -f build/$width/bin/fixture/wtsapi32.dll ] &&
     (cd build/$width/bin && wine install_fixtures.exe install fixture/wtsapi32.dll >/dev/null 2>&1); then
    overrides="wtsapi32=n"
  fi
  [ $width = x64 ] && x64_overrides=$overrides
  ORVIWIN_DLLOVERRIDES=$overrides scripts/wine-run build/$width/bin/orviwin_bench.exe "dist/bench-$width.json" || status=1
done
# How long the Java tier's JVM takes to load the DLL, from java.library.path and from the jar.
bash bench/jvm-load.sh || status=1
# orviwin beside JNA and the JDK on HotSpot x64, with the x64 stand-in wtsapi32.dll where it went in.
ORVIWIN_DLLOVERRIDES=$x64_overrides bash bench/peers.sh || status=1
exit $status
