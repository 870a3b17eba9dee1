#!/usr/bin/env bash
# Starts a Windows program (the HotSpot java.exe) under Wine with its
# arguments, as a command that timeout and the tier's launch array can run
# (orviwin_java of scripts/lib/jvm.sh).
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/jvm.sh"
orviwin_java "$@"
