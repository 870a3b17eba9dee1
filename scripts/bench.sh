#!/usr/bin/env bash
# Builds both widths and runs the benchmark program of each under Wine: prints
# the table and writes dist/bench-x64.json and dist/bench-x86.json. Figures
# only; it never fails on a clock. ORVIWIN_BENCH_SECONDS sets the time per row.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/setup.sh
orviwin_setup
orviwin_build
orviwin_start_environment
trap orviwin_stop_environment EXIT
mkdir -p dist
status=0
for width in x64 x86; do
  wine build/$width/bin/orviwin_bench.exe "dist/bench-$width.json" || status=1
done
exit $status
