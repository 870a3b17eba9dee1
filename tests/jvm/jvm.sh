# Sourced by the tier's scripts: chooses the JVM of this architecture (status 77 when
# there is none) and sets `launch` to the command that starts it and `kind` to
# "built", "given" or "hotspot" (ORVIWIN_JVM_KIND=hotspot: the HotSpot JVM of
# tests/jvm/hotspot.sh, with -Xcheck:jni). winpath and jni_check come from
# scripts/lib/jvm.sh.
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

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/jvm.sh"
# 1 on Windows itself, where nothing runs under Wine.
native=$orviwin_native
# jvm_runner starts a Windows program under Wine (for HotSpot, dropping Wine's
# notice that orviwin_java names); jvm_options go to every HotSpot start.
jvm_runner=$ORVIWIN_WINE_RUN
jvm_options=()
if [ $kind = hotspot ]; then
  jvm_runner=$(dirname "${BASH_SOURCE[0]}")/hotspot-launch.sh
  orviwin_hotspot_options "$ORVIWIN_JVM_HOTSPOT_BOOT" "$feature"
  jvm_options=(-Xcheck:jni "${hotspot_options[@]}")
fi
if [ $orviwin_native -eq 0 ] && [[ ${jvm,,} == *.exe ]]; then
  launch=("$jvm_runner" "$jvm" "${jvm_options[@]}")
else
  launch=("$jvm" "${jvm_options[@]}")
fi

# The tests of the release (ORVIWIN_JVM_RELEASE=1) run on dist/, and only on
# the release of the trees as built now.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/report.sh"
[ -z "${ORVIWIN_JVM_RELEASE:-}" ] || release_ready "$(dirname "$ORVIWIN_JVM_JAR")"

# For the scripts that start the JVM on a jar with the DLLs beside it (the
# tree's bin/dist, or dist/) with nothing on java.library.path: an emptied work
# directory holding the empty directory they pass, `jar`, `dist`, and
# `library`, the default DLL of this architecture that dist must hold.
start_from_dist() {
  work=$ORVIWIN_JVM_WORK
  rm -rf "$work"
  mkdir -p "$work/empty"
  jar=$ORVIWIN_JVM_JAR
  dist=$(dirname "$jar")
  library=$ORVIWIN_JVM_DLL
  [ -f "$dist/$library.dll" ] || { echo "FAILED: no $dist/$library.dll: build with scripts/build.sh"; exit 1; }
  echo "JVM ($kind): $jvm"
}
