#!/usr/bin/env bash
# Load times on the Java tier's JVMs (the one built from source, both architectures,
# and HotSpot x64): how long the first Registry call takes
# (class initialisation, which loads the DLL) when the DLL is on
# java.library.path, on a first start that extracts it from the jar, and on a
# later start that compares the copy already there, for the default and the
# Unicode DLL of each architecture. Figures only.
#   run by scripts/bench.sh, in its Wine environment; ORVIWIN_BENCH_STARTS starts per row (default 7)
set -uo pipefail
starts=${ORVIWIN_BENCH_STARTS:-7}
# Under build/, not /tmp: Wine shows the sticky /tmp as a directory Everyone may change, above the copy.
mkdir -p build
work=$(mktemp -d "$PWD/build/jvm-load.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/empty"
source scripts/lib/jvm.sh
# median of the numbers on standard input
median() {
  sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}
# The JVM built from source on both architectures, then HotSpot on x64,
# started as a product starts it under Wine: no -Xcheck:jni, only the options
# every HotSpot start here is given. Each loads from its tree's own jar.
printf '%-7s %-6s %-8s %-34s %12s %12s\n' jvm arch text way "load (ms)" "start (ms)"
for run in built:x64 built:x86 hotspot:x64; do
  kind=${run%%:*} arch=${run#*:}
  [ -f "build/$arch/paths.sh" ] || { echo "$kind $arch: the $arch tree is not built"; continue; }
  source "build/$arch/paths.sh"
  options=()
  if [ $kind = built ]; then
    jvm=$tree_jvm
    [ -n "$jvm" ] && [ -f "$jvm" ] || { echo "$kind $arch: no JVM built from source"; continue; }
  else
    jvm=$tree_hotspot
    [ -n "$jvm" ] || { echo "hotspot x64: not run: $tree_hotspot_refused"; continue; }
    orviwin_hotspot_options "$tree_hotspot_boot"
    options=("${hotspot_options[@]}")
  fi
  classpath="$(winpath "$tree_test_classes");$(winpath "$tree_jar")"
  # The default DLL of the architecture, then the Unicode one that orviwin.text chooses.
  for text in ansi unicode; do
    for way in library-path first-start later-start; do
      : >"$work/load" ; : >"$work/wall"
      # One extraction before the later starts, which then find the copy.
      [ $way = later-start ] && orviwin_java "$jvm" "${options[@]}" "-Dorviwin.text=$text" "-Djava.library.path=$(winpath "$work/empty")" \
        -cp "$classpath" orviwin.jvmtest.LoadProbe "orviwin.tmpdir=$(winpath "$work")\\later-$arch-$text" \
        </dev/null >/dev/null 2>&1
      for ((i = 0; i < starts; i++)); do
        case $way in
          # The jar's copy comes first: java.library.path is used only with it turned off.
          library-path) path=$(winpath "$tree_dist") args=(orviwin.nounpack=true) ;;
          first-start) path=$(winpath "$work/empty") args=("orviwin.tmpdir=$(winpath "$work")\\first-$arch-$text-$i") ;;
          later-start) path=$(winpath "$work/empty") args=("orviwin.tmpdir=$(winpath "$work")\\later-$arch-$text") ;;
        esac
        begin=$(date +%s%N)
        # Wine's own notice about drive Z:'s volume facts is not the JVM's output.
        out=$(orviwin_java "$jvm" "${options[@]}" "-Dorviwin.text=$text" "-Djava.library.path=$path" -cp "$classpath" \
          orviwin.jvmtest.LoadProbe "${args[@]}" </dev/null 2>&1 | tr -d '\r' | LC_ALL=C grep -av '^wine: ')
        end=$(date +%s%N)
        [[ $out == "loaded in "* ]] || { echo "$kind $arch $text $way: $out"; continue 2; }
        micros=${out#loaded in }
        echo $((${micros% us} / 1000)) >>"$work/load"
        echo $(((end - begin) / 1000000)) >>"$work/wall"
      done
      printf '%-7s %-6s %-8s %-34s %12s %12s\n' $kind $arch $text \
        "$(case $way in library-path) echo "java.library.path";; first-start) echo "from the jar, first start";; later-start) echo "from the jar, later start";; esac)" \
        "$(median <"$work/load")" "$(median <"$work/wall")"
    done
  done
done
echo "(medians of $starts starts; load: the first Registry call inside the JVM; start: the whole process;"
echo " text: the orviwin.text property, ansi for the default DLL, unicode for the Unicode DLL;"
echo " jvm: built, the Java tier's JVM built from source; hotspot, the HotSpot of tests/jvm/hotspot.sh)"
