#!/usr/bin/env bash
# Builds every architecture and runs the benchmark program of each under Wine
# (ARM64 under emulation, marked so), on the default and the Unicode DLL of
# each: prints the table and writes dist/bench-x64.json, dist/bench-x86.json
# and dist/bench-arm64.json, then the load times of bench/jvm-load.sh, the
# soak of bench/jvm-soak.sh and, where HotSpot x64 is there, the same
# operations through orviwin, JNA, the JDK and its FFM API (bench/peers.sh,
# dist/bench-peers.json). Figures only; it never fails on a clock.
# ORVIWIN_BENCH_SECONDS sets the time per row, ORVIWIN_BENCH_ONLY the families
# and builds.
# The ARM64 benchmark runs in the arm64 chroot, under emulation; its figures
# are marked so (dist/bench-arm64.json).
orviwin_arm64_tests=1
source "$(dirname "${BASH_SOURCE[0]}")/prelude.sh"
# Runs a program of the width's build tree in that tree's bin directory.
run_in() {
  local width=$1
  shift
  if [ "$width" = arm64 ]; then
    (cd build/arm64/bin && "$OLDPWD/scripts/arm64-wine-run" "$@")
  else
    (cd build/$width/bin && wine "$@")
  fi
}
widths=(x64 x86)
[ -f build/arm64-chroot/.orviwin-ready ] && widths+=(arm64) ||
  echo "Not run: the ARM64 benchmark: $(cat build/arm64-chroot.notrun 2>/dev/null || echo 'no arm64 chroot')"
restore_fixtures() {
  local width
  for width in "${widths[@]}"; do
    if [ -x build/$width/bin/install_fixtures.exe ]; then
      run_in "$width" install_fixtures.exe restore >/dev/null 2>&1 || true
    fi
  done
}
orviwin_at_exit restore_fixtures
mkdir -p dist
status=0
x64_overrides=""
for width in "${widths[@]}"; do
  # getSessionId is timed against the stand-in wtsapi32.dll of the session
  # tests, which answers the session query; without it the row says so.
  overrides=""
  if [ -f build/$width/bin/fixture/wtsapi32.dll ] &&
     run_in "$width" install_fixtures.exe install fixture/wtsapi32.dll >/dev/null 2>&1; then
    overrides="wtsapi32=n"
  fi
  [ "$width" = x64 ] && x64_overrides=$overrides
  if [ "$width" = arm64 ]; then
    ORVIWIN_DLLOVERRIDES=$overrides scripts/arm64-wine-run build/arm64/bin/orviwin_bench.exe "dist/bench-arm64.json" || status=1
  else
    ORVIWIN_DLLOVERRIDES=$overrides scripts/wine-run build/$width/bin/orviwin_bench.exe "dist/bench-$width.json" || status=1
  fi
done
# How long the Java tier's JVMs take to load the DLL, from java.library.path and from the jar.
bash bench/jvm-load.sh || status=1
# Every family in a loop on HotSpot with -Xcheck:jni: the process's figures over time.
bash bench/jvm-soak.sh || status=1
# orviwin beside JNA and the JDK on HotSpot x64, with the x64 stand-in wtsapi32.dll where it went in.
ORVIWIN_DLLOVERRIDES=$x64_overrides bash bench/peers.sh || status=1
exit $status
