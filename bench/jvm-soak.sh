#!/usr/bin/env bash
# The soak on HotSpot x64 (tests/jvm/hotspot.sh), for the benchmark, not the
# tests: orviwin.jvmtest.Soak calls every family in a loop with -Xcheck:jni
# and prints the process's live handles, GDI and USER objects and windows,
# and its resident memory, after its first round, at 20 s and at the end, with the
# number of wrong answers; then the lines of -Xcheck:jni, if any. Figures only.
#   run by scripts/bench.sh, in its Wine environment; ORVIWIN_BENCH_SOAK_SECONDS sets the length (default 60)
set -uo pipefail
seconds=${ORVIWIN_BENCH_SOAK_SECONDS:-60}
# Families left out, to tell whose figures grow (window shortcut pipe registry environment session).
read -ra without <<<"${ORVIWIN_BENCH_SOAK_WITHOUT:-}"
java=$(bash tests/jvm/hotspot.sh 2>&1) || { echo "soak on HotSpot: not run: $java"; exit 0; }
boot=build/x64/tests/jvm/hotspot-boot
work=$(mktemp -d "${TMPDIR:-/tmp}/orviwin-jvm-soak.XXXXXX")
trap 'rm -rf "$work"' EXIT
winpath() {
  local path
  path=$(readlink -f "$1")
  printf 'Z:%s' "${path//\//\\}"
}
echo "soak on HotSpot x64 with -Xcheck:jni, ${seconds} s, every family in each round${without[*]:+ but ${without[*]}} (default DLL):"
# The same start as the Java tier's (tests/jvm/jvm.sh): the processor count, and
# the test bed's SecureRandom in place of the one that needs what Wine lacks.
ORVIWIN_JVM_PROBE=probe-value wine "$java" -Xcheck:jni "-XX:ActiveProcessorCount=$(nproc)" \
  "-Xbootclasspath/a:$(winpath "$boot")" "-Djava.security.properties=$(winpath "$boot/java.security")" \
  "-Djava.library.path=$(winpath build/x64/bin)" "-Dorviwin.test.bits=64" \
  -cp "$(winpath build/x64/tests/jvm/classes);$(winpath dist/orviwin.jar)" orviwin.jvmtest.Soak "$seconds" \
  "$(winpath "$work")\\links" "${without[@]}" </dev/null 2>&1 |
  while IFS= read -r line; do
    line=${line%$'\r'}
    # Wine's own notice about drive Z:'s volume facts is not the JVM's output.
    [[ $line != "wine: "* ]] || continue
    # The JVM's resident memory as Linux counts it (its VmRSS), read as the
    # line arrives: a Windows program reading /proc under Wine sees the
    # wineserver's. The process is the one whose command line names this run.
    if [[ $line == "soak "*" rounds "* ]]; then
      rss=0
      for pid in $(pgrep -f "orviwin.jvmtest.Soak $seconds .*${work##*/}"); do
        kib=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null)
        [ "${kib:-0}" -le "$rss" ] || rss=$kib
      done
      line="$line  resident $rss KiB"
    fi
    echo "$line"
  done | tee "$work/output.txt"
checks=$(LC_ALL=C grep -acE '^(WARNING|FATAL ERROR) in native method' "$work/output.txt")
echo "soak: $checks lines of -Xcheck:jni"
