# The JVMs under Wine, for the Java tier and the benchmark: winpath, the one
# set of HotSpot options (with the one SecureRandom provider that Wine needs),
# the JNI-check scan and the filtered launch. The JVMs themselves are chosen
# by tests/jvm/jvm.sh (the tier) and read from a build tree's paths.sh (the
# benchmark); HotSpot is fetched by tests/jvm/hotspot.sh.

orviwin_jvm_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

case "$(uname -s)" in
  MINGW* | MSYS* | CYGWIN*) orviwin_native=1 ;;
  *) orviwin_native=0 ;;
esac

# winpath PATH: the path in the Windows form a JVM reads under Wine: Y: for
# the checkout, which the prefix has as a drive of its own
# (orviwin_checkout_drive), Z: for the rest of the Linux root.
winpath() {
  if [ $orviwin_native -eq 1 ]; then
    cygpath -w "$1"
  else
    local path tree
    path=$(readlink -f "$1")
    tree=$(readlink "${WINEPREFIX:-/nonexistent}/dosdevices/y:" 2>/dev/null) || tree=""
    if [ -n "$tree" ] && [[ $path == "$tree" || $path == "$tree"/* ]]; then
      path=${path#"$tree"}
      path=${path//\//\\}
      printf 'Y:%s' "${path:-\\}"
      return
    fi
    printf 'Z:%s' "${path//\//\\}"
  fi
}

# linuxpath WINDOWS_PATH: the file that a Y: or Z: path of Wine names.
linuxpath() {
  local path=$1 tree
  case $path in
    [Yy]:*) tree=$(readlink "${WINEPREFIX:-/nonexistent}/dosdevices/y:" 2>/dev/null) || tree=""
            path=$tree${path#[Yy]:} ;;
    [Zz]:*) path=${path#[Zz]:} ;;
  esac
  echo "${path//\\//}"
}

# orviwin_hotspot_options BOOT [FEATURE]: sets hotspot_options to what every
# start of HotSpot FEATURE (default 21) under Wine is given, BOOT being the x64
# tree's tests/jvm/hotspot-boot. Wine answers neither the job-object query nor
# the process group affinity, and HotSpot warns of both at every start unless
# it is given the count. Its own SecureRandom would die in a function that
# Wine lacks: the test bed's provider comes first
# (tests/jvm/hotspot/orviwin/hotspot/WineEntropy.java). Java 24 and later warn
# at the library's first System.load unless native access is enabled, as a
# product on the class path does (README); jvm_native_access=asis leaves it out.
orviwin_hotspot_options() {
  local feature=${2:-21}
  hotspot_options=("-XX:ActiveProcessorCount=$(nproc)"
    "-Xbootclasspath/a:$(winpath "$1")"
    "-Djava.security.properties=$(winpath "$1/java.security-$feature")")
  if [ "$feature" -ge 24 ] && [ "${jvm_native_access:-}" != asis ]; then
    hotspot_options+=(--enable-native-access=ALL-UNNAMED)
  fi
}

# The launch of a Windows java.exe: scripts/wine-run, dropping the one notice
# Wine itself prints when a program asks for the volume facts of drive Z:
# (the Linux root, whose device it may not read), which HotSpot does when it
# writes files there: the callers read the JVM's own output.
#   orviwin_java JAVA_EXE ARGUMENT...
orviwin_java() {
  "$orviwin_jvm_lib/../wine-run" "$@" \
    2> >(LC_ALL=C grep -a -v --line-buffered '^wine: Read access denied for device .*FS volume label and serial are not available' >&2)
}

# jni_check FILE...: each line of HotSpot's JNI checking in the output is a
# failure, shown as it stands; status 1 when there was one.
jni_check() {
  local lines
  lines=$(LC_ALL=C grep -ahE '^(\[[^]]*\] )?(WARNING|FATAL ERROR) in native method' "$@" 2>/dev/null) || return 0
  while IFS= read -r line; do
    echo "FAILED: -Xcheck:jni: $line"
  done <<<"$lines"
  return 1
}
