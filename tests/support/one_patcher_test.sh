#!/usr/bin/env bash
# The tests, the benchmark and the demo patch imports through one walk of an
# import table, tests/support/import_slot.c (support::ImportPatch in C++):
# no other source walks one of its own.
# Argument: the source tree.
set -uo pipefail
cd "$1" || exit 1
walkers=$(grep -rlE 'IMAGE_DIRECTORY_ENTRY_IMPORT|IMAGE_IMPORT_DESCRIPTOR|OriginalFirstThunk' \
  --include='*.c' --include='*.cpp' --include='*.h' tests bench demo testhost 2>/dev/null |
  grep -vx 'tests/support/import_slot.c')
if [ -n "$walkers" ]; then
  echo "FAILED: these walk an import table of their own; use support::ImportPatch, or supportImportSlot in C:"
  echo "$walkers"
  exit 1
fi
echo "ok: tests/support/import_slot.c is the one walk of an import table"
