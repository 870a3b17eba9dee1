#!/usr/bin/env bash
# Java 24 and later warn at a library's first System.load unless the product
# enables native access. On HotSpot 25 (ORVIWIN_JVM_KIND=hotspot25) under
# Wine, with nothing on java.library.path, a product's first call loads the
# jar's DLL:
#   from the class path and from the module path, the warning comes without
#   --enable-native-access and is gone with it (ALL-UNNAMED, or the module's
#   name), and the call works in both;
#   an executable jar whose manifest says Enable-Native-Access: ALL-UNNAMED
#   needs no option;
#   with --illegal-native-access=deny, the first call throws an
#   UnsatisfiedLinkError that says native access was refused and what to pass.
# Run by CTest (tests/jvm/CMakeLists.txt).
set -uo pipefail
: "${ORVIWIN_JVM_JAR:?run by CTest}"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
module=com.orvi.nalt.pemra.common
# The JVM as it starts, without the option the other tests of the tier pass.
jvm_native_access=asis
source "$here/jvm.sh"
start_from_dist

failures=0
fail() {
  echo "FAILED $case: $*"
  failures=$((failures + 1))
}
# The product: a class-path main (access/) and a module-path one (maven/module).
mkdir -p "$work/classpath" "$work/modular" "$work/app"
"$ORVIWIN_HOST_JAVAC" --release 8 -Xlint:-options -encoding UTF-8 -cp "$jar" -d "$work/classpath" \
  "$here/access/example/access/Main.java" || { echo "FAILED: the class-path product does not compile"; exit 1; }
"$ORVIWIN_HOST_JAVAC" --release 11 -encoding UTF-8 --module-path "$jar" -d "$work/modular" \
  "$here/maven/module/module-info.java" "$here/maven/module/example/modular/Main.java" ||
  { echo "FAILED: the module-path product does not compile"; exit 1; }
# The executable jar finds orviwin.jar beside it through its Class-Path.
cp "$jar" "$work/app/orviwin.jar"
printf 'Main-Class: example.access.Main\nClass-Path: orviwin.jar\nEnable-Native-Access: ALL-UNNAMED\n' >"$work/app.mf"
"$(dirname "$ORVIWIN_HOST_JAVAC")/jar" --create --file "$work/app/app.jar" --manifest "$work/app.mf" \
  -C "$work/classpath" . || { echo "FAILED: the executable jar cannot be made"; exit 1; }

classpath=(-cp "$(winpath "$work/classpath");$(winpath "$jar")" example.access.Main)
modulepath=(--module-path "$(winpath "$work/modular");$(winpath "$jar")" -m example.modular/example.modular.Main)
restricted='WARNING: A restricted method in java.lang.System has been called'

# run CASE OPTION... : the product's output in $output, its status in $status,
# each start with its own extraction directory.
run() {
  case=$1
  shift
  output=$("${launch[@]}" "-Djava.library.path=$(winpath "$work/empty")" \
    "-Dorviwin.tmpdir=$(winpath "$work")\\extract-$case" "$@" 2>&1 | tr -d '\r')
  status=${PIPESTATUS[0]}
  echo "== $case"
  echo "$output"
  jni_check <(echo "$output") || fail "HotSpot's JNI checking warned"
}
works() {
  [ "$status" -eq 0 ] && grep -qx 'keyExists true' <<<"$output" || fail "the call did not work (status $status)"
}
warns() {
  grep -qxF "$restricted" <<<"$output" || fail "no warning '$restricted'"
  grep -qF -- "--enable-native-access=$1" <<<"$output" || fail "the warning does not name --enable-native-access=$1"
}
quiet() {
  ! grep -q '^WARNING' <<<"$output" || fail "a warning: $(grep '^WARNING' <<<"$output" | head -n 1)"
}

# Each case: its name, what the product is given, and what must come out.
run class_path_warns "${classpath[@]}"
works
warns ALL-UNNAMED
run class_path_enabled --enable-native-access=ALL-UNNAMED "${classpath[@]}"
works
quiet
run module_path_warns "${modulepath[@]}"
works
warns $module
run module_path_enabled --enable-native-access=$module "${modulepath[@]}"
works
quiet
run manifest_enabled -jar "$(winpath "$work/app/app.jar")"
works
quiet
# denied: the first call throws UnsatisfiedLinkError naming the option to pass.
denied() {
  [ "$status" -eq 3 ] || fail "status $status, not the product's 3 for a thrown error"
  grep -Eq "^(thrown java.lang.)?UnsatisfiedLinkError: Cannot load orviwin64(u)?\.dll: the JVM refuses native access \(Illegal native access from .*\); start it with --enable-native-access=$1\$" <<<"$output" ||
    fail "no UnsatisfiedLinkError that says native access was refused and names --enable-native-access=$1"
}
run class_path_denied --illegal-native-access=deny "${classpath[@]}"
denied ALL-UNNAMED
run module_path_denied --illegal-native-access=deny "${modulepath[@]}"
denied $module

echo "native access: $failures failed"
[ $failures -eq 0 ]
