# Sourced by the tier's scripts: chooses the JVM of this width (status 77 when
# there is none) and sets `launch` to the command that starts it and `kind` to
# "built", "given" or "hotspot" (ORVIWIN_JVM_KIND=hotspot: the HotSpot JVM of
# tests/jvm/hotspot.sh, with -Xcheck:jni); winpath turns a path into the
# Windows form the JVM reads, and jni_check fails a run that HotSpot's JNI
# checking warned about.
jvm=${!ORVIWIN_JVM_VARIABLE:-}
kind=given
# ORVIWIN_JVM_KIND=hotspot is HotSpot 21, hotspotFEATURE that feature release
# (ORVIWIN_JVM_HOTSPOT_FEATURE); `feature` is the one chosen.
feature=""
if [[ ${ORVIWIN_JVM_KIND:-} =~ ^hotspot([0-9]*)$ ]]; then
  feature=${BASH_REMATCH[1]:-21}
  if [ "$feature" = 21 ]; then
    jvm=${ORVIWIN_JVM_HOTSPOT:-}
    refused=${ORVIWIN_JVM_HOTSPOT_REFUSED:-}
  else
    jvm_variable=ORVIWIN_JVM_HOTSPOT_$feature refused_variable=ORVIWIN_JVM_HOTSPOT_REFUSED_$feature
    jvm=${!jvm_variable:-}
    refused=${!refused_variable:-}
  fi
  kind=hotspot
  if [ -z "$jvm" ] || [ ! -f "$jvm" ]; then
    echo "Not run: no HotSpot $feature JVM for the Java tests: ${refused:-none was unpacked}." \
         "tests/jvm/hotspot.sh fetches it when the x64 tree is configured."
    exit 77
  fi
elif [ -z "$jvm" ]; then
  if [ -n "${ORVIWIN_JVM_NOT_BUILT:-}" ]; then
    echo "Not run: no ${ORVIWIN_JVM_BITS}-bit JVM for the Java tests: $ORVIWIN_JVM_NOT_BUILT. Set" \
         "$ORVIWIN_JVM_VARIABLE to a java.exe, or ORVIWIN_AVIAN_SOURCE to the JVM's source, and build again."
    exit 77
  fi
  if [ ! -f "$ORVIWIN_JVM_BUILT" ]; then
    echo "Not run: no ${ORVIWIN_JVM_BITS}-bit JVM for the Java tests. Set $ORVIWIN_JVM_VARIABLE to a java.exe, or" \
         "ORVIWIN_AVIAN_SOURCE to the JVM's source, and build again."
    exit 77
  fi
  jvm=$ORVIWIN_JVM_BUILT
  kind=built
fi

case "$(uname -s)" in
  MINGW* | MSYS* | CYGWIN*) native=1 ;;
  *) native=0 ;;
esac
winpath() {
  if [ $native -eq 1 ]; then
    cygpath -w "$1"
  else
    local path
    path=$(readlink -f "$1")
    printf 'Z:%s' "${path//\//\\}"
  fi
}
# jvm_runner starts a Windows program under Wine (for HotSpot, dropping Wine's
# notice that hotspot-launch.sh names); jvm_options go to every HotSpot start.
jvm_runner=$ORVIWIN_WINE_RUN
jvm_options=()
if [ $kind = hotspot ]; then
  jvm_runner=$(dirname "${BASH_SOURCE[0]}")/hotspot-launch.sh
  # Wine answers neither the job-object query nor the process group affinity,
  # and HotSpot warns of both at every start unless it is given the count.
  # Its own SecureRandom would die in a function that Wine lacks: the test
  # bed's provider comes first (tests/jvm/hotspot/orviwin/hotspot/WineEntropy.java).
  jvm_options=(-Xcheck:jni "-XX:ActiveProcessorCount=$(nproc)"
    "-Xbootclasspath/a:$(winpath "$ORVIWIN_JVM_HOTSPOT_BOOT")"
    "-Djava.security.properties=$(winpath "$ORVIWIN_JVM_HOTSPOT_BOOT/java.security-$feature")")
  # Java 24 and later warn at the library's first System.load unless native
  # access is enabled, as a product on the class path does (README); a script
  # that sets jvm_native_access=asis starts the JVM without it.
  if [ "$feature" -ge 24 ] && [ "${jvm_native_access:-}" != asis ]; then
    jvm_options+=(--enable-native-access=ALL-UNNAMED)
  fi
fi
if [ $native -eq 0 ] && [[ ${jvm,,} == *.exe ]]; then
  launch=("$jvm_runner" "$jvm" "${jvm_options[@]}")
else
  launch=("$jvm" "${jvm_options[@]}")
fi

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


# For the scripts that start the JVM on the jar of dist/ with nothing on
# java.library.path: an emptied work directory holding the empty directory
# they pass, `jar`, `dist`, and `library`, the DLL of this width that dist/
# must hold.
start_from_dist() {
  work=$ORVIWIN_JVM_WORK
  rm -rf "$work"
  mkdir -p "$work/empty"
  jar=$ORVIWIN_JVM_JAR
  dist=$(dirname "$jar")
  library=orviwin$ORVIWIN_JVM_BITS
  [ -f "$dist/$library.dll" ] || { echo "FAILED: no $dist/$library.dll: build with scripts/setup.sh's orviwin_build"; exit 1; }
  echo "JVM ($kind): $jvm"
}
