#!/usr/bin/env bash
# The soak on HotSpot x64 (the x64 tree's), for the benchmark, not the
# tests: orviwin.jvmtest.Soak calls every family in a loop with -Xcheck:jni
# and prints the process's live handles, GDI and USER objects and windows,
# and its resident memory, after its first round, at 20 s and at the end, with the
# number of wrong answers; then the lines of -Xcheck:jni, if any. Figures only.
#   run by scripts/bench.sh, in its Wine environment; ORVIWIN_BENCH_SOAK_SECONDS sets the length (default 60)
set -uo pipefail
seconds=${ORVIWIN_BENCH_SOAK_SECONDS:-60}
# Families left out, to tell whose figures grow (window shortcut pipe registry environment session).
read -ra without <<<"${ORVIWIN_BENCH_SOAK_WITHOUT:-}"
source scripts/lib/jvm.sh
[ -f build/x64/paths.sh ] || { echo "soak on HotSpot: not run: the x64 tree is not built"; exit 0; }
source build/x64/paths.sh
java=$tree_hotspot
[ -n "$java" ] || { echo "soak on HotSpot: not run: $tree_hotspot_refused"; exit 0; }
orviwin_hotspot_options "$tree_hotspot_boot"
work=$(mktemp -d "${TMPDIR:-/tmp}/orviwin-jvm-soak.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "soak on HotSpot x64 with -Xcheck:jni, ${seconds} s, every family in each round${without[*]:+ but ${without[*]}} (default DLL):"
# The same start as the Java tier's HotSpot runs (scripts/lib/jvm.sh).
ORVIWIN_JVM_PROBE=probe-value orviwin_java "$java" -Xcheck:jni "${hotspot_options[@]}" \
  "-Djava.library.path=$(winpath "$tree_bin")" "-Dorviwin.test.bits=64" \
  -cp "$(winpath "$tree_test_classes");$(winpath "$tree_jar")" orviwin.jvmtest.Soak "$seconds" \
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
