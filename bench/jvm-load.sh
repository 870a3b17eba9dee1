#!/usr/bin/env bash
# Load times on the Java tier's JVMs (the one built from source, both widths,
# and HotSpot x64): how long the first Registry call takes
# (class initialisation, which loads the DLL) when the DLL is on
# java.library.path, on a first start that extracts it from the jar, and on a
# later start that compares the copy already there, for the default and the
# Unicode DLL of each width. Figures only.
#   run by scripts/bench.sh, in its Wine environment; ORVIWIN_BENCH_STARTS starts per row (default 7)
set -uo pipefail
starts=${ORVIWIN_BENCH_STARTS:-7}
# Under build/, not /tmp: Wine shows the sticky /tmp as a directory Everyone may change, above the copy.
mkdir -p build
work=$(mktemp -d "$PWD/build/jvm-load.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/empty"
winpath() {
  local path
  path=$(readlink -f "$1")
  printf 'Z:%s' "${path//\//\\}"
}
# median of the numbers on standard input
median() {
  sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}
# The JVM built from source on both widths, then HotSpot on x64 (tests/jvm/hotspot.sh),
# started as a product starts it: no -Xcheck:jni, only the processor count that
# keeps its warnings about what Wine lacks out of the output.
hotspot=$(bash tests/jvm/hotspot.sh 2>"$work/hotspot-why") || hotspot=""
printf '%-7s %-6s %-8s %-34s %12s %12s\n' jvm width text way "load (ms)" "start (ms)"
for run in built:x64 built:x86 hotspot:x64; do
  kind=${run%%:*} width=${run#*:}
  options=()
  if [ $kind = built ]; then
    jvm=build/avian/avian-$([ $width = x64 ] && echo x86_64 || echo i386).exe
    [ -f "$jvm" ] || { echo "$kind $width: no JVM at $jvm"; continue; }
  else
    jvm=$hotspot
    [ -n "$jvm" ] || { echo "hotspot x64: not run: $(cat "$work/hotspot-why")"; continue; }
    options=("-XX:ActiveProcessorCount=$(nproc)")
  fi
  classpath="$(winpath build/$width/tests/jvm/classes);$(winpath dist/orviwin.jar)"
  # The default DLL of the width, then the Unicode one that orviwin.text chooses.
  for text in ansi unicode; do
    for way in library-path first-start later-start; do
      : >"$work/load" ; : >"$work/wall"
      # One extraction before the later starts, which then find the copy.
      [ $way = later-start ] && wine "$jvm" "${options[@]}" "-Dorviwin.text=$text" "-Djava.library.path=$(winpath "$work/empty")" \
        -cp "$classpath" orviwin.jvmtest.LoadProbe "orviwin.tmpdir=$(winpath "$work")\\later-$width-$text" \
        </dev/null >/dev/null 2>&1
      for ((i = 0; i < starts; i++)); do
        case $way in
          # The jar's copy comes first: java.library.path is used only with it turned off.
          library-path) path=$(winpath dist) args=(orviwin.nounpack=true) ;;
          first-start) path=$(winpath "$work/empty") args=("orviwin.tmpdir=$(winpath "$work")\\first-$width-$text-$i") ;;
          later-start) path=$(winpath "$work/empty") args=("orviwin.tmpdir=$(winpath "$work")\\later-$width-$text") ;;
        esac
        begin=$(date +%s%N)
        # Wine's own notice about drive Z:'s volume facts is not the JVM's output.
        out=$(wine "$jvm" "${options[@]}" "-Dorviwin.text=$text" "-Djava.library.path=$path" -cp "$classpath" \
          orviwin.jvmtest.LoadProbe "${args[@]}" </dev/null 2>&1 | tr -d '\r' | LC_ALL=C grep -av '^wine: ')
        end=$(date +%s%N)
        [[ $out == "loaded in "* ]] || { echo "$kind $width $text $way: $out"; continue 2; }
        micros=${out#loaded in }
        echo $((${micros% us} / 1000)) >>"$work/load"
        echo $(((end - begin) / 1000000)) >>"$work/wall"
      done
      printf '%-7s %-6s %-8s %-34s %12s %12s\n' $kind $width $text \
        "$(case $way in library-path) echo "java.library.path";; first-start) echo "from the jar, first start";; later-start) echo "from the jar, later start";; esac)" \
        "$(median <"$work/load")" "$(median <"$work/wall")"
    done
  done
done
echo "(medians of $starts starts; load: the first Registry call inside the JVM; start: the whole process;"
echo " text: the orviwin.text property, ansi for the default DLL, unicode for the Unicode DLL;"
echo " jvm: built, the Java tier's JVM built from source; hotspot, the HotSpot of tests/jvm/hotspot.sh)"
