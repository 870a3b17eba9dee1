#!/usr/bin/env bash
# Command one: builds the DLLs of every architecture and orviwin.jar into
# dist/ and runs the demo of each default DLL under Wine (ARM64 when its
# chroot is there).
source "$(dirname "${BASH_SOURCE[0]}")/prelude.sh"
status=0
for width in x64 x86; do
  echo "== demo of $( [ $width = x64 ] && echo orviwin64 || echo orviwin32 ) =="
  (cd build/$width/bin && wine orviwin_demo.exe) || status=1
done
# The ARM64 DLL's demo needs the arm64 chroot that scripts/test.sh makes.
if [ -f build/arm64-chroot/.orviwin-ready ]; then
  echo "== demo of orviwinarm64 (emulated) =="
  (cd build/arm64/bin && ../../../scripts/arm64-wine-run orviwin_demo.exe) || status=1
else
  echo "== no demo of orviwinarm64: the arm64 chroot is not made (scripts/arm64-chroot.sh) =="
fi
ls -l dist/
exit $status
