#!/usr/bin/env bash
# Command one: builds orviwin64.dll, orviwin32.dll and orviwin.jar into dist/
# and runs the demo of each DLL under Wine.
source "$(dirname "${BASH_SOURCE[0]}")/prelude.sh"
status=0
for width in x64 x86; do
  echo "== demo of $( [ $width = x64 ] && echo orviwin64 || echo orviwin32 ) =="
  (cd build/$width/bin && wine orviwin_demo.exe) || status=1
done
ls -l dist/
exit $status
