#!/usr/bin/env bash
# Runs test classes of the Java tier in a real JVM of one architecture under Wine:
#   run.sh CLASS[#CASE]... [--beside CLASS#CASE] [--links]
# The JVM is the one named by $ORVIWIN_JVM_VARIABLE (ORVIWIN_JAVA_X64 or
# ORVIWIN_JAVA_X86) when that is set, else the one built from source; with
# neither the run is reported as skipped (status 77); ORVIWIN_JVM_KIND=hotspot
# runs them on the HotSpot JVM, where a line of -Xcheck:jni fails the run. A .exe runs under Wine
# (directly on Windows); any other command is a launcher that gets java's
# arguments. --beside runs that case in a second JVM process at the same time;
# --links reads the shortcut files the classes wrote back with lnkinfo.
# ORVIWIN_JVM_CASES="CLASS#CASE ..." runs those cases in place of the test's own.
set -uo pipefail
: "${ORVIWIN_JVM_BITS:?run by CTest}"
selectors=() beside="" links=0
while [ $# -gt 0 ]; do
  case $1 in
    --beside) beside=$2; shift 2 ;;
    --links) links=1; shift ;;
    *) selectors+=("$1"); shift ;;
  esac
done

[ -z "${ORVIWIN_JVM_CASES:-}" ] || read -ra selectors <<<"$ORVIWIN_JVM_CASES"
source "$(dirname "${BASH_SOURCE[0]}")/jvm.sh"

work=$ORVIWIN_JVM_WORK
rm -rf "$work"
mkdir -p "$work"
# What the environment and registry cases expect to find; the second is longer than a first read takes.
export ORVIWIN_JVM_PROBE=probe-value
ORVIWIN_JVM_LONG=$(printf 'v%.0s' $(seq 5000))
export ORVIWIN_JVM_LONG
# No sun.arch.data.model: the classes choose their DLL themselves.
options=(
  -Davian.jni.strict=true
  "-Djava.library.path=$(winpath "$ORVIWIN_JVM_LIBRARIES")"
  "-Dorviwin.test.bits=$ORVIWIN_JVM_BITS"
  "-Dorviwin.test.jvm=$kind"
  "-Dorviwin.test.work=$(winpath "$work")"
  "-Dorviwin.test.pipe=\\\\.\\pipe\\orviwin-jvm-peer-$ORVIWIN_JVM_BITS-$$"
  # The build under test: ORVIWIN_JVM_TEXT=unicode runs the tier on the Unicode DLLs.
  ${ORVIWIN_JVM_TEXT:+"-Dorviwin.text=$ORVIWIN_JVM_TEXT"}
  -cp "$(winpath "$ORVIWIN_JVM_CLASSES");$(winpath "$ORVIWIN_JVM_JAR")"
  orviwin.jvmtest.Runner
)
echo "JVM ($kind): $jvm"

peer=""
if [ -n "$beside" ]; then
  # A case that waits for the other process; bounded so that a failed partner ends it.
  (timeout 180 "${launch[@]}" "${options[@]}" "$beside" 2>&1 | tr -d '\r' | tee "$work/second.txt" | sed 's/^/[second process] /') &
  peer=$!
fi
"${launch[@]}" "${options[@]}" "${selectors[@]}" 2>&1 | tr -d '\r' | tee "$work/output.txt"
status=${PIPESTATUS[0]}
if [ -n "$peer" ]; then
  wait "$peer" || { echo "FAILED: the second process ($beside)"; status=1; }
fi
jni_check "$work/output.txt" ${peer:+"$work/second.txt"} || status=1
# A JVM that ends early may still exit 0: the summary line must be there.
if ! grep -Eq '^jvm [^:]*: [0-9]+ cases, [0-9]+ passed, 0 failed' "$work/output.txt"; then
  [ "$status" -ne 0 ] || { echo "FAILED: no summary line from the JVM"; status=1; }
fi

# Each shortcut a class wrote has an .expect file: "Label<TAB>value" as lnkinfo
# prints it, "!Label" for a field that must be absent, "show<TAB>n" for the
# header's show command (offset 0x3C, which this lnkinfo misreads).
if [ $links -eq 1 ]; then
  count=0
  for expect in "$work"/links/*.expect; do
    [ -f "$expect" ] || continue
    count=$((count + 1))
    name=$(basename "$expect" .expect)
    file="$work/links/$(sed -n 's/^file\t//p' "$expect")"
    info=$(lnkinfo "$file" 2>&1) || { echo "FAILED $name: lnkinfo: $info"; status=1; continue; }
    while IFS= read -r line; do
      case "$line" in
        file$'\t'*) ;;
        show$'\t'*)
          got=$(od -An -t u4 -j 60 -N 4 "$file" | tr -d ' ')
          [ "$got" = "${line#show$'\t'}" ] || { echo "FAILED $name: show command $got, not ${line#show$'\t'}"; status=1; } ;;
        '!'*)
          if grep -q "^	${line#!}	*: " <<<"$info"; then echo "FAILED $name: ${line#!} is there"; status=1; fi ;;
        *)
          key=${line%%$'\t'*} want=${line#*$'\t'}
          got=$(sed -n "s/^	$key	*: //p" <<<"$info")
          [ "$got" = "$want" ] || { echo "FAILED $name: $key '$got', not '$want'"; status=1; } ;;
      esac
    done <"$expect"
    echo "lnkinfo read $name.lnk"
  done
  [ $count -gt 0 ] || { echo "FAILED: no shortcut was written"; status=1; }
fi
exit "$status"
