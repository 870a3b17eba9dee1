#!/usr/bin/env bash
# scripts/symbolize.sh on frames at the export keyExists, found in the shipped
# DLL's export table the way a crash log would show them; and its refusals of a
# debug file that is missing or belongs to another build.
# Arguments: source dir, the directory with the DLL and its debug file, the DLL's name, objdump.
set -euo pipefail
source_dir=$1 dist=$2 dll=$3 objdump=$4
symbolize=$source_dir/scripts/symbolize.sh
status=0
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/report.sh"

export_name=Java_com_orvi_nalt_pemra_common_win32_Registry_keyExists
# The export's index in the name table, then its address in the address table.
table=$("$objdump" -p "$dist/$dll")
index=$(sed -n "s/^\s*\[\s*\([0-9]\+\)\] _\?$export_name\(@[0-9]\+\)\?$/\1/p" <<<"$table")
rva=$(sed -n "s/^\s*\[\s*$index\] +base\[\s*[0-9]\+\] \([0-9a-f]\+\) Export RVA$/\1/p" <<<"$table")
# llvm-objdump (the ARM64 DLLs) gives ordinal, address and name on one line.
[ -n "$rva" ] || rva=$(sed -n "s/^\s*[0-9]\+\s\+0x\([0-9a-f]\+\)\s\+_\?$export_name\(@[0-9]\+\)\?$/\1/p" <<<"$table")
[ -n "$rva" ] || { echo "no export $export_name in $dll"; exit 1; }
# Where the function is defined in the sources: its line or the next (the brace).
definition=$(cd "$source_dir" && grep -H -n -m 1 "$export_name(" registry/*.cpp)
file=${definition%%:*}
line=${definition#*:}
line=${line%%:*}
at="$export_name(@[0-9]+)? at $file:($line|$((line + 1)))\$"
upper=$(tr '[:lower:]' '[:upper:]' <<<"$dll")
# The name of the copy that the jar's loader extracts: CRC-32 and length of the DLL.
crc=$(gzip -c "$dist/$dll" | tail -c 8 | od -An -tx1 -N4 | tr -d ' \n' | sed -E 's/(..)(..)(..)(..)/\4\3\2\1/')
copy=${dll%.dll}-$crc-$(stat -c %s "$dist/$dll").dll

cases=(
  # frame text | what the output's first line must match
  "$dll+0x$rva|^$dll\\+0x$rva: $at"
  "C  [$upper+0x$rva]  $export_name+0x0|^$dll\\+0x$rva: $at"
  "$dll+0x$(printf '%x' $((16#$rva + 4)))|: $export_name(@[0-9]+)? at $file:[0-9]+\$"
  "C  [$copy+0x$rva]|^$copy\\+0x$rva: $at"
)
for row in "${cases[@]}"; do
  IFS='|' read -r frame pattern <<<"$row"
  if output=$(ORVIWIN_SYMBOLS=$dist bash "$symbolize" "$frame" 2>&1) && head -n 1 <<<"$output" | grep -Eq "$pattern"; then
    check ok "'$frame' -> $(head -n 1 <<<"$output")"
  else
    echo "$output"
    check failed "'$frame' names $export_name in $file"
  fi
done
if output=$(echo "  C  [$dll+0x$rva]" | ORVIWIN_SYMBOLS=$dist bash "$symbolize" 2>&1) && grep -Eq "$at" <<<"$output"; then
  check ok "a crash-log line on standard input"
else
  echo "$output"
  check failed "a crash-log line on standard input"
fi

# A whole crash log: frames of the JVM and of Windows are passed by, ours are named.
crash_log=$(printf '%s\n' \
  'Native frames: (J=compiled Java code, j=interpreted, Vv=VM code, C=native code)' \
  "C  [$upper+0x$rva]  $export_name+0x0" \
  'V  [jvm.dll+0x3a1b2c]' \
  'C  [ntdll.dll+0x9d8f4]' \
  'C  [KERNEL32.DLL+0x1234]')
set +e
output=$(ORVIWIN_SYMBOLS=$dist bash "$symbolize" <<<"$crash_log" 2>&1)
rc=$?
set -e
if [ $rc = 0 ] && grep -Eq "$at" <<<"$output" && ! grep -Eqi 'jvm|ntdll|kernel32' <<<"$output"; then
  check ok "a crash log with frames of $dll, jvm.dll and ntdll.dll"
else
  echo "exit $rc: $output"
  check failed "a crash log with frames of $dll, jvm.dll and ntdll.dll: only ours named, exit 0"
fi

# HotSpot under Wine lists no native frame below the first one of a DLL loaded
# late; ours then shows as a return address among the stack slots, placed by
# the log's list of dynamic libraries (a copy from the jar by its own name).
# A slot that points at the DLL's data names no function and is left out.
base=$((16#1cd170000))
data=$("$objdump" -h "$dist/$dll" | awk '$2 == ".data" { print $4 }')
slot_log=$(printf '%s\n' \
  "stack at sp + 3 slots: 0x$(printf '%x' $((base + 16#$rva))) $copy" \
  "stack at sp + 6 slots: 0x$(printf '%x' $((base + 16#${data:-0} - 16#$("$objdump" -p "$dist/$dll" | sed -n 's/^ImageBase\s\+//p')))) $copy" \
  'Dynamic libraries:' \
  "0x$(printf '%x' $base) - 0x$(printf '%x' $((base + 16#100000))) "$'\t'"Z:\\work\\copy\\$copy")
set +e
output=$(ORVIWIN_SYMBOLS=$dist bash "$symbolize" <<<"$slot_log" 2>&1)
rc=$?
set -e
if [ $rc = 0 ] && [ "$(grep -c "^$copy+" <<<"$output")" = 1 ] && grep -Eq "^$copy\+0x$rva: $at" <<<"$output"; then
  check ok "a stack slot in a crash log: $(head -n 1 <<<"$output")"
else
  echo "exit $rc: $output"
  check failed "a stack slot in a crash log names the export, and the data pointer nothing"
fi

# Refusals: exit status and message.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/other" "$work/none"
cp "$dist/$dll" "$dist/$dll.debug" "$work/other/"
printf 'x' >>"$work/other/$dll.debug"
cp "$dist/$dll" "$work/none/"
refusals=(
  # symbols directory | argument | exit status | message
  "$work/other|$dll+0x$rva|1|does not match"
  "$work/none|$dll+0x$rva|1|no debug file"
  "$dist|orviwin64.dll|2|usage"
  "$dist|${dll%.dll}-0badc0de-4096.dll+0x$rva|1|is not a copy of"
)
for row in "${refusals[@]}"; do
  IFS='|' read -r symbols frame want message <<<"$row"
  set +e
  output=$(ORVIWIN_SYMBOLS=$symbols bash "$symbolize" "$frame" 2>&1 </dev/null)
  rc=$?
  set -e
  if [ $rc = "$want" ] && grep -q "$message" <<<"$output"; then
    check ok "refused with $rc: $message"
  else
    echo "exit $rc: $output"
    check failed "refused with $want: $message"
  fi
done
exit $status
