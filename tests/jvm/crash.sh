#!/usr/bin/env bash
# HotSpot's crash path under Wine: a test-only DLL faults on purpose inside a
# native call (CrashProbe), once in a call of its own and once below one of
# our exports; each start must leave an hs_err_pid*.log that names the fault,
# and scripts/symbolize.sh must name our frames in it as function, file and
# line. The DLL comes from dist/ (stripped, as it ships), whose debug files
# symbolize.sh reads. Last, a JNI rule broken on purpose shows that the
# tier's check of -Xcheck:jni's output catches it. Run by CTest, like run.sh.
set -uo pipefail
: "${ORVIWIN_JVM_BITS:?run by CTest}"
source "$(dirname "${BASH_SOURCE[0]}")/jvm.sh"
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

start_from_dist
[ -n "${ORVIWIN_JVM_TEXT:-}" ] && library=${library}u
cp "$ORVIWIN_JVM_LIBRARIES/orviwin_jvm_crash.dll" "$work/empty/"

failures=0

# crash WHERE [PROPERTY...]: one start of CrashProbe that must crash; its log in $log.
crash() {
  local where=$1
  shift
  mkdir -p "$work/$case"
  # No minidump beside the log: only the log is read.
  output=$("${launch[@]}" -XX:-CreateCoredumpOnCrash "-XX:ErrorFile=$(winpath "$work/$case")\\hs_err_pid%p.log" \
    ${ORVIWIN_JVM_TEXT:+"-Dorviwin.text=$ORVIWIN_JVM_TEXT"} "$@" \
    -cp "$(winpath "$ORVIWIN_JVM_CLASSES");$(winpath "$jar")" orviwin.jvmtest.CrashProbe "$where" 2>&1 | tr -d '\r')
  status=${PIPESTATUS[0]}
  echo "  $case: exit status $status; $(grep -m1 -E 'EXCEPTION_|no fault|no import' <<<"$output")"
  [ "$status" -ne 0 ] || fail "the JVM exited with 0: $output"
  [[ $output != *"no fault"* && $output != *"no import"* ]] || fail "CrashProbe could not fault: $output"
  log=$(ls "$work/$case"/hs_err_pid*.log 2>/dev/null | head -n 1)
  if [ -z "$log" ]; then
    fail "no hs_err_pid*.log in $work/$case: $output"
    return 1
  fi
  grep -q 'EXCEPTION_ACCESS_VIOLATION' "$log" || fail "the log names no access violation"
  grep -qE '^# C  \[orviwin_jvm_crash\.dll\+0x[0-9a-f]+\]' "$log" ||
    fail "the problematic frame is not in orviwin_jvm_crash.dll: $(grep -A1 'Problematic frame' "$log" | tail -n 1)"
  echo "  $case: $(grep -cE '^C  \[' "$log") native frames in $(basename "$log")"
}

# A fault in the test DLL's own call: the log holds no frame of ours, and
# symbolize.sh passes the others by.
case=fault_in_a_call
if crash here "-Djava.library.path=$(winpath "$work/empty");$(winpath "$dist")"; then
  ! grep -qE "\[$library\.dll\+" "$log" || fail "a frame of $library.dll in the log: $(grep -m1 "$library.dll" "$log")"
  named=$(ORVIWIN_SYMBOLS=$dist bash "$source_dir/scripts/symbolize.sh" <"$log" 2>&1) || fail "symbolize.sh failed: $named"
  [ -z "$named" ] || fail "symbolize.sh named frames that are not ours: $named"
fi

# A fault in the Win32 call that getEnvironmentVariable makes, with the DLL
# loaded as products load it, from the jar: symbolize.sh names the export's
# frame at that call, through the copy's name and the log's list of libraries.
case=fault_below_an_export
call=$(grep -n -m 1 'GetEnvironmentVariable(name, shortValue' "$source_dir/session/environment.cpp" | cut -d: -f1)
if crash below "-Djava.library.path=$(winpath "$work/empty")" "-Dorviwin.tmpdir=$(winpath "$work/copy")"; then
  grep -E "$library-[0-9a-f]{8}-[0-9]+\.dll" "$log" | grep -vE '^Event:' | sed 's/^/    /'
  named=$(ORVIWIN_SYMBOLS=$dist bash "$source_dir/scripts/symbolize.sh" <"$log" 2>&1) ||
    fail "symbolize.sh could not name a frame of ours: $named"
  echo "$named" | sed 's/^/    /'
  grep -q "^$library-[0-9a-f]*-[0-9]*\.dll+0x[0-9a-f]*: .* at session/environment.cpp:$call\$" <<<"$named" ||
    fail "symbolize.sh did not name the call at session/environment.cpp:$call"
  grep -q 'Java_com_orvi_nalt_pemra_common_win32_Environment_getEnvironmentVariable at session/environment.cpp:[0-9]' <<<"$named" ||
    fail "symbolize.sh did not name the export getEnvironmentVariable"
fi

# The check that every HotSpot run of the tier makes: a JNI rule broken
# (a JNI call with an exception pending) fails it, with HotSpot's line shown.
case=jni_check_fails_a_warning
output=$("${launch[@]}" "-Djava.library.path=$(winpath "$work/empty")" \
  -cp "$(winpath "$ORVIWIN_JVM_CLASSES");$(winpath "$jar")" orviwin.jvmtest.CrashProbe jni 2>&1 | tr -d '\r')
shown=$(jni_check <<<"$output") && fail "jni_check passed: $output"
grep -q '^FAILED: -Xcheck:jni: WARNING in native method: JNI call made with exception pending' <<<"$shown" &&
  echo "  $case: $shown" || fail "jni_check did not show HotSpot's line: $shown ($output)"
[[ $output == *"caught pending on purpose"* ]] || fail "the exception did not reach Java: $output"

case=every_start
jni_check "$work"/*/hs_err_pid*.log || failures=$((failures + 1))
echo "crash $library: $failures failed"
[ $failures -eq 0 ]
