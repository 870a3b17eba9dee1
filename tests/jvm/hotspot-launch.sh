#!/usr/bin/env bash
# Starts a Windows program (the HotSpot java.exe) under Wine with its
# arguments, as scripts/wine-run does, and drops the one notice Wine itself
# prints when a program asks for the volume facts of drive Z: (the Linux
# root, whose device it may not read), which HotSpot does when it writes
# files there: the tier's scripts read the JVM's own output.
set -uo pipefail
"$ORVIWIN_WINE_RUN" "$@" 2> >(LC_ALL=C grep -a -v --line-buffered '^wine: Read access denied for device .*FS volume label and serial are not available' >&2)
