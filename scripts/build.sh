#!/usr/bin/env bash
# Command one: builds orviwin64.dll, orviwin32.dll and orviwin.jar into dist/
# and runs the demo of each DLL under Wine.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/setup.sh
orviwin_setup
orviwin_build
orviwin_start_environment
trap orviwin_stop_environment EXIT
status=0
for width in x64 x86; do
  echo "== demo of $( [ $width = x64 ] && echo orviwin64 || echo orviwin32 ) =="
  (cd build/$width/bin && wine orviwin_demo.exe) || status=1
done
ls -l dist/
exit $status
