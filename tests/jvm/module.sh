#!/usr/bin/env bash
# orviwin's jar as the named module com.orvi.nalt.pemra.common, used by a
# module of an application (maven/module):
#   module.sh jdk       on the build machine's JDK: the application compiles
#                       against the jar on the module path; the jar describes
#                       the module (both packages exported, java.base and
#                       jdk.unsupported, which holds the copy, required); jlink
#                       builds an image holding both modules, jdk.unsupported
#                       and the jar's DLLs, in which NativeLibrary finds its DLL
#                       (this Linux JVM then cannot extract or load it)
#   module.sh hotspot   the application runs on HotSpot x64 under Wine from the
#                       module path, with nothing on java.library.path; a start
#                       while another process has the copy open for writing
#                       shows that the copy is held: it loads a fresh copy of its own
# Run by CTest (tests/jvm/CMakeLists.txt).
set -uo pipefail
: "${ORVIWIN_JVM_JAR:?run by CTest}"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mode=$1
module=com.orvi.nalt.pemra.common
jar=$ORVIWIN_JVM_JAR
dist=$(dirname "$jar")
work=$ORVIWIN_JVM_WORK
jdk_bin=$(dirname "$ORVIWIN_HOST_JAVAC")
if [ "$mode" = hotspot ]; then
  # HotSpot (ORVIWIN_JVM_KIND=hotspot), or "Not run" with the reason there is none.
  source "$here/jvm.sh"
  echo "JVM: $jvm"
fi
rm -rf "$work"
mkdir -p "$work/empty" "$work/classes"

failures=0
fail() {
  echo "FAILED $case: $*"
  failures=$((failures + 1))
}
# expect_one_copy DIRECTORY: it holds one copy of orviwin64, the DLL of dist/ byte for byte.
expect_one_copy() {
  local names
  names=$(ls -1 "$1" 2>/dev/null)
  [ "$(wc -l <<<"$names")" -eq 1 ] && [[ $names == orviwin64-*.dll ]] && cmp -s "$1/$names" "$dist/orviwin64.dll" ||
    fail "copies in $1: $(echo $names)"
}

case=compiles
"$ORVIWIN_HOST_JAVAC" --release 11 -encoding UTF-8 --module-path "$jar" -d "$work/classes" \
  "$here/maven/module/module-info.java" "$here/maven/module/example/modular/Main.java" ||
  { echo "FAILED $case: the application module does not compile against $jar"; exit 1; }

if [ "$mode" = jdk ]; then
  # Java 8 reads the jar as before: every class is Java 8's but the
  # descriptor, which only a multi-release reader sees.
  case=java8_jar
  mkdir -p "$work/unpacked"
  (cd "$work/unpacked" && unzip -q "$jar")
  newer=$(cd "$work/unpacked" && find . -name '*.class' ! -path './META-INF/versions/9/*' |
    while read -r class; do [ "$(od -An -tu1 -j7 -N1 "$class" | tr -d ' ')" -le 52 ] || echo "$class"; done)
  [ -z "$newer" ] || fail "classes newer than Java 8: $newer"
  [ -f "$work/unpacked/META-INF/versions/9/module-info.class" ] && [ ! -e "$work/unpacked/module-info.class" ] ||
    fail "the descriptor is not (only) in META-INF/versions/9"
  tr -d '\r' <"$work/unpacked/META-INF/MANIFEST.MF" | grep -qx 'Multi-Release: true' || fail "the jar is not multi-release"

  case=descriptor
  described=$("$jdk_bin/java" --module-path "$jar" --describe-module $module 2>&1)
  echo "$described"
  [[ ${described%%$'\n'*} == "$module@$ORVIWIN_VERSION "* ]] || fail "not the module $module@$ORVIWIN_VERSION"
  want="exports com.orvi.nalt.pemra.common.communication.win32
exports com.orvi.nalt.pemra.common.win32
requires java.base mandated
requires jdk.unsupported"
  [ "$(tail -n +2 <<<"$described" | sed '/^$/d' | sort)" = "$want" ] || fail "the descriptor is not: $want"

  case=jlink
  if ! "$jdk_bin/jlink" --module-path "$jar:$work/classes" --add-modules $module,example.modular \
       --output "$work/image" >"$work/jlink.log" 2>&1; then
    cat "$work/jlink.log"
    fail "jlink refused the modules"
  else
    modules=$("$work/image/bin/java" --list-modules)
    echo "$modules"
    grep -qx "$module@$ORVIWIN_VERSION" <<<"$modules" || fail "the image lacks $module@$ORVIWIN_VERSION"
    grep -qx "example.modular" <<<"$modules" || fail "the image lacks example.modular"
    grep -q "^jdk.unsupported@" <<<"$modules" || fail "the image lacks jdk.unsupported, which holds the copy"
    # The image holds each DLL of the jar, byte for byte.
    "$jdk_bin/jimage" extract --dir "$work/jimage" "$work/image/lib/modules" || fail "jimage cannot read the image"
    for dll in $(unzip -Z1 "$jar" '*.dll'); do
      unzip -p "$jar" "$dll" | cmp -s - "$work/jimage/$module/$dll" || fail "the image lacks the jar's $dll"
    done
    # NativeLibrary reads its DLL from the image and checks its header; only
    # then does this Linux JVM fail, at the directory it would extract into.
    output=$("$work/image/bin/java" "-Djava.library.path=$work/empty" "-Dorviwin.tmpdir=$work/extract" \
      -m example.modular/example.modular.Main 2>&1)
    status=$?
    echo "$output"
    grep -qx "module $module named" <<<"$output" || fail "the library's classes are not in the named module"
    [ $status -eq 3 ] || fail "status $status, not the UnsatisfiedLinkError of a DLL on Linux"
    grep -qF "the copy in the jar, extracted into $work/extract: " <<<"$output" ||
      fail "NativeLibrary did not come to extracting the image's DLL"
  fi
else
  case=module_path
  output=$("${launch[@]}" --module-path "$(winpath "$work/classes");$(winpath "$jar")" \
    "-Djava.library.path=$(winpath "$work/empty")" "-Dorviwin.tmpdir=$(winpath "$work")\\extract" \
    -m example.modular/example.modular.Main 2>&1 | tr -d '\r')
  status=${PIPESTATUS[0]}
  echo "$output"
  [ $status -eq 0 ] || fail "status $status"
  jni_check <(echo "$output") || fail "HotSpot's JNI checking warned"
  for line in "module $module named" "keyExists true" "createFile -1"; do
    grep -qxF "$line" <<<"$output" || fail "no line '$line'"
  done
  expect_one_copy "$work/extract"
  # Another process keeps the copy open for writing: a copy held against writers
  # cannot be opened then, so the start loads a fresh verified copy of its own
  # (a temporary file beside it); a copy read as any file would be loaded as it is.
  case=module_path_holds_the_copy
  copy=$(ls "$work/extract")
  rm -f "$work/hold.stop"
  "$ORVIWIN_WINE_RUN" "$ORVIWIN_JVM_LIBRARIES/orviwin_jvm_racer.exe" --hold "$(winpath "$work/extract")\\$copy" \
    "$(winpath "$work")\\hold.stop" >"$work/hold.txt" 2>&1 &
  holder=$!
  for ((i = 0; i < 200; i++)); do
    grep -q "racer: holding" "$work/hold.txt" 2>/dev/null && break
    sleep 0.1
  done
  output=$("${launch[@]}" --module-path "$(winpath "$work/classes");$(winpath "$jar")" \
    "-Djava.library.path=$(winpath "$work/empty")" "-Dorviwin.tmpdir=$(winpath "$work")\\extract" \
    -m example.modular/example.modular.Main 2>&1 | tr -d '\r')
  status=${PIPESTATUS[0]}
  touch "$work/hold.stop"
  wait $holder
  echo "$output"
  grep -q "racer: holding" "$work/hold.txt" || fail "the other process did not hold the copy: $(cat "$work/hold.txt")"
  [ $status -eq 0 ] && grep -qxF "keyExists true" <<<"$output" || fail "status $status"
  fresh=$(cd "$work/extract" && ls -1 | grep '^orviwin64-.*\.tmp$')
  [ -n "$fresh" ] && cmp -s "$work/extract/$fresh" "$dist/orviwin64.dll" ||
    fail "no fresh copy beside the one held open for writing: $(ls "$work/extract" | tr '\n' ' ')"
fi
echo "module $mode: $failures failed"
[ $failures -eq 0 ]
