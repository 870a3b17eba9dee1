#!/usr/bin/env bash
# Fails when the DLL imports anything but Windows system DLLs, or, on x86,
# when it is marked as having no structured exception handlers (the release
# guard's handler would then be refused).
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
exit $status
