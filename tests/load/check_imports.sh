#!/usr/bin/env bash
# Fails when the DLL imports anything but Windows system DLLs, or, on x86,
# when it is marked as having no structured exception handlers (the release
# guard's handler would then be refused); and when it lacks ASLR (a relocatable
# image, high-entropy on x86-64), DEP, or stack-protector checks in its code.
set -euo pipefail
objdump=$1 dll=$2 bits=$3
allowed='^(KERNEL32|ADVAPI32|USER32|SHLWAPI|OLE32|OLEAUT32|SHELL32|NTDLL|MSVCRT)\.DLL$'
imports=$("$objdump" -p "$dll" | sed -n 's/^\s*DLL Name: //p' | tr '[:lower:]' '[:upper:]' | sort -u)
[ -n "$imports" ] || { echo "no imports read from $dll"; exit 1; }
status=0
for name in $imports; do
  if [[ $name =~ $allowed ]]; then
    echo "ok: $name"
  else
    echo "not a system DLL: $name"
    status=1
  fi
done
characteristics=$("$objdump" -p "$dll" | sed -n 's/^DllCharacteristics\s*//p')
if [ "$bits" = 32 ] && (( (16#$characteristics & 0x400) != 0 )); then
  echo "IMAGE_DLLCHARACTERISTICS_NO_SEH is set"
  status=1
fi
required=(0x40:DYNAMIC_BASE 0x100:NX_COMPAT)
if [ "$bits" = 64 ]; then
  required+=(0x20:HIGH_ENTROPY_VA)
fi
for flag in "${required[@]}"; do
  if (( (16#$characteristics & ${flag%%:*}) != 0 )); then
    echo "ok: ${flag#*:}"
  else
    echo "IMAGE_DLLCHARACTERISTICS_${flag#*:} is not set"
    status=1
  fi
done
# Read whole before grep: grep -q would end the pipe early and pipefail report it.
headers=$("$objdump" -p "$dll")
if ! grep -q '^Entry 5 [0-9a-f]* [0-9a-f]*[1-9a-f][0-9a-f]* Base Relocation Directory' <<<"$headers"; then
  echo "no base relocations: the image cannot move"
  status=1
fi
# Frames with arrays or address-taken locals end with a canary check that calls
# __stack_chk_fail when the canary was overwritten.
disassembly=$("$objdump" -d "$dll")
checks=$(grep -Ec '(call|bl)[[:space:]].*<_*__stack_chk_fail>' <<<"$disassembly" || true)
if [ "$checks" -gt 0 ]; then
  echo "ok: $checks stack-protector checks"
else
  echo "no call of __stack_chk_fail: the code has no stack protection"
  status=1
fi
exit $status
