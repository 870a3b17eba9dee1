#!/usr/bin/env bash
# orviwin as an OSGi bundle in a real framework on HotSpot x64 under Wine:
#   osgi.sh FRAMEWORK   (felix or equinox, a name of osgi/frameworks.sha256)
# The framework jar comes from osgi/fetch.sh and runs only with its pinned
# SHA-256. Each case starts the framework with orviwin's jar, a bundle whose
# Bundle-NativeCode names only an ARM64 DLL, and (unless the case only
# resolves) a test bundle that imports both packages and calls each; then it
# checks the bundles' states, which DLLs the framework hands orviwin's bundle,
# and that the DLL loaded is the framework's copy of the jar's bytes, with
# nothing extracted by orviwin itself. Run by CTest (tests/jvm/CMakeLists.txt).
set -uo pipefail
: "${ORVIWIN_OSGI_REPOSITORY:?run by CTest}"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
framework=$1
# HotSpot (ORVIWIN_JVM_KIND=hotspot), or "Not run" with the reason there is none.
source "$here/jvm.sh"
fetched=$(cat "$ORVIWIN_OSGI_REPOSITORY/status" 2>/dev/null || echo "FAILED: osgi/fetch.sh did not run")
case $fetched in
  ok) ;;
  "Not run: "*) echo "$fetched"; exit 77 ;;
  *) echo "FAILED: the frameworks were not fetched: $fetched"; exit 1 ;;
esac
read -r digest coordinates < <(awk -v n="$framework" '$2 == n { print $1, $3 }' "$here/osgi/frameworks.sha256")
[ -n "${digest:-}" ] || { echo "FAILED: no framework $framework in osgi/frameworks.sha256"; exit 1; }
IFS=: read -r group artifact version <<<"$coordinates"
framework_jar=$ORVIWIN_OSGI_REPOSITORY/local/${group//.//}/$artifact/$version/$artifact-$version.jar
# Checked again right before it runs.
[ "$(sha256sum "$framework_jar" 2>/dev/null | cut -c1-64)" = "$digest" ] ||
  { echo "FAILED: $framework_jar is not the pinned jar (SHA-256 $digest); not run"; exit 1; }

work=$ORVIWIN_JVM_WORK
rm -rf "$work"
mkdir -p "$work/empty" "$work/classes" "$work/bundle" "$work/fixture/native"
jar=$ORVIWIN_JVM_JAR
dist=$(dirname "$jar")
jdk_bin=$(dirname "$ORVIWIN_HOST_JAVAC")
echo "JVM: $jvm"
echo "framework: $coordinates"

# The launcher, the test bundle and the fixture bundle, compiled against the
# framework's OSGi API (annotation processors off: nothing of the jar runs here).
"$ORVIWIN_HOST_JAVAC" --release 11 -proc:none -encoding UTF-8 -cp "$framework_jar" -d "$work/classes" \
  "$here/osgi/launcher/orviwin/osgitest/Launcher.java" || { echo "FAILED: the launcher does not compile"; exit 1; }
"$ORVIWIN_HOST_JAVAC" --release 8 -Xlint:-options -proc:none -encoding UTF-8 -cp "$framework_jar:$jar" \
  -d "$work/bundle" "$here/osgi/bundle/orviwin/osgitest/bundle/Activator.java" ||
  { echo "FAILED: the test bundle does not compile"; exit 1; }
# The test bundle asks for orviwin's packages at exactly the library's version.
range="version=\"[$ORVIWIN_VERSION,$ORVIWIN_VERSION]\""
cat >"$work/bundle.mf" <<MANIFEST
Bundle-ManifestVersion: 2
Bundle-SymbolicName: orviwin.osgitest
Bundle-Version: 1.0.0
Bundle-Activator: orviwin.osgitest.bundle.Activator
Import-Package: com.orvi.nalt.pemra.common.communication.win32;$range,
 com.orvi.nalt.pemra.common.win32;$range,org.osgi.framework
MANIFEST
"$jdk_bin/jar" --create --file "$work/test-bundle.jar" --manifest "$work/bundle.mf" -C "$work/bundle" . || exit 1
# A bundle whose only clause is an ARM64 DLL: it resolves only where the
# framework takes "aarch64" for the JVM's processor.
printf 'not a DLL\n' >"$work/fixture/native/fixture.dll"
cat >"$work/fixture.mf" <<MANIFEST
Bundle-ManifestVersion: 2
Bundle-SymbolicName: orviwin.osgitest.arm64
Bundle-Version: 1.0.0
Bundle-NativeCode: native/fixture.dll;osname=Win32;processor=aarch64
MANIFEST
"$jdk_bin/jar" --create --file "$work/fixture.jar" --manifest "$work/fixture.mf" -C "$work/fixture" . || exit 1

export ORVIWIN_OSGI_PROBE=osgi-probe-value
library_path=$work/empty
failures=0
# start [--bundle] JVM_OPTION...: one start of the framework; output in $output.
start() {
  local bundle=()
  if [ "$1" = --bundle ]; then
    bundle=("$(winpath "$work/test-bundle.jar")")
    shift
  fi
  rm -rf "$work/storage" "$work/extract"
  output=$("${launch[@]}" "$@" "-Djava.library.path=$(winpath "$library_path")" \
    "-Dorviwin.tmpdir=$(winpath "$work")\\extract" -cp "$(winpath "$work/classes");$(winpath "$framework_jar")" \
    orviwin.osgitest.Launcher "$(winpath "$work")\\storage" "$(winpath "$jar")" "$(winpath "$work/fixture.jar")" \
    "${bundle[@]}" 2>&1 | tr -d '\r')
  status=${PIPESTATUS[0]}
  sed "s/^/  $case: /" <<<"$output"
  [ "$status" -eq 0 ] || fail "the launcher ended with status $status"
  jni_check <(echo "$output") || fail "HotSpot's JNI checking warned"
}
expect_line() {
  grep -qxF "$1" <<<"$output" || fail "no line '$1'"
}
# expect_natives PROCESSOR: the framework hands orviwin exactly the DLLs of the
# clause for PROCESSOR (the folder windows-PROCESSOR), each the jar's bytes.
expect_natives() {
  local path file folder count=0
  while read -r path file; do
    count=$((count + 1))
    folder=$(basename "$(dirname "$path")")
    if [ "$folder" = "windows-$1" ]; then
      if [ "$file" = none ]; then
        fail "the framework gives no file for $path"
      elif ! unzip -p "$jar" "$path" | cmp -s - "$(linuxpath "$file")"; then
        fail "$file is not the jar's $path"
      fi
    elif [ "$file" != none ]; then
      fail "the framework gives $file for $path, of another processor than $1"
    fi
  done < <(sed -n 's/^native //p' <<<"$output")
  [ $count -gt 0 ] || fail "no DLL listed in Bundle-NativeCode"
}
# expect_loaded LIBRARY: the DLL loaded is the framework's copy, in its storage, and orviwin extracted nothing.
expect_loaded() {
  local file
  file=$(sed -n "s/^loaded $1 //p" <<<"$output")
  if [ -z "$file" ] || [ "$file" = none ]; then
    fail "the framework has no $1 for orviwin's bundle"
  else
    [[ $(linuxpath "$file") == "$work/storage/"* ]] || fail "$file is not in the framework's storage"
    cmp -s "$(linuxpath "$file")" "$dist/$1.dll" || fail "$file is not $dist/$1.dll"
  fi
  [ ! -e "$work/extract" ] || fail "orviwin extracted a copy of its own: $(ls "$work/extract" | tr '\n' ' ')"
}
expect_calls() {
  expect_line "call keyExists true"
  expect_line "call getEnvironmentVariable $ORVIWIN_OSGI_PROBE"
  expect_line "call createFile -1"
  expect_line "classes from com.orvi.nalt.pemra.common"
  expect_line "state com.orvi.nalt.pemra.common ACTIVE"
  expect_line "state orviwin.osgitest ACTIVE"
}

case=${framework}_default
start --bundle
expect_calls
expect_line "state orviwin.osgitest.arm64 INSTALLED"
expect_natives x86-64
expect_loaded orviwin64

case=${framework}_unicode
start --bundle -Dorviwin.text=unicode
expect_calls
expect_loaded orviwin64u

# A framework that matches no clause (it takes the OS for another) names no
# DLL: the jar's copy is extracted and loaded, and a DLL of the same name on
# java.library.path (the tier's helper, which binds no native of orviwin) is
# not searched for.
case=${framework}_no_clause
mkdir -p "$work/decoy"
cp "$ORVIWIN_JVM_LIBRARIES/orviwin_jvm_helper.dll" "$work/decoy/orviwin64.dll"
library_path=$work/decoy
start --bundle -Dorviwin.osgitest.config.org.osgi.framework.os.name=Plan9
library_path=$work/empty
expect_calls
expect_line "loaded orviwin64 none"
copies=$(ls "$work/extract" 2>/dev/null | grep '^orviwin64-.*\.dll$')
[ "$(wc -l <<<"$copies")" -eq 1 ] && [ -n "$copies" ] && cmp -s "$work/extract/$copies" "$dist/orviwin64.dll" ||
  fail "no one copy of $dist/orviwin64.dll extracted: $(ls "$work/extract" 2>/dev/null | tr '\n' ' ')"

# As on an ARM64 JVM: the framework takes the processor from os.arch. orviwin
# still resolves (a clause of its own when the jar ships an ARM64 DLL, else
# the closing *), and the ARM64-only fixture resolves too.
case=${framework}_arm64
start -Dos.arch=aarch64
expect_line "state com.orvi.nalt.pemra.common RESOLVED"
expect_line "state orviwin.osgitest.arm64 RESOLVED"
expect_natives aarch64

echo "osgi $framework: $failures failed"
[ $failures -eq 0 ]
