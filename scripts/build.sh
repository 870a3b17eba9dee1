#!/usr/bin/env bash
# Command one: builds the DLLs of every architecture (those of ORVIWIN_ARCHES)
# and orviwin.jar into dist/, and runs the demo of each default DLL under Wine
# (ARM64 when its chroot is there).
source "$(dirname "${BASH_SOURCE[0]}")/prelude.sh"
status=0
while read -r arch _ dll _; do
  orviwin_arch_chosen "$arch" || continue
  if [ "$arch" != arm64 ]; then
    echo "== demo of $dll =="
    (cd "build/$arch/bin" && ../../../scripts/wine-run orviwin_demo.exe) || status=1
  # The ARM64 DLL's demo needs the arm64 chroot that scripts/test.sh makes.
  elif [ -f build/arm64-chroot/.orviwin-ready ]; then
    echo "== demo of $dll (emulated) =="
    (cd build/arm64/bin && ../../../scripts/arm64-wine-run orviwin_demo.exe) || status=1
  else
    echo "== no demo of $dll: the arm64 chroot is not made (scripts/arm64-chroot.sh) =="
  fi
done < <(orviwin_dll_rows)
ls -l dist/ 2>/dev/null || true
exit $status
