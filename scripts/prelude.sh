#!/usr/bin/env bash
# Sourced first by build.sh, test.sh and bench.sh: from the repository's root,
# installs what is missing, builds the architectures of ORVIWIN_ARCHES and
# starts the Wine environment, which is stopped when the script exits. A
# script with more to undo at exit names it with orviwin_at_exit.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/lib/build.sh
source scripts/lib/packages.sh
source scripts/lib/wine.sh
orviwin_setup
orviwin_build

orviwin_exit_steps=()
orviwin_at_exit() {
  orviwin_exit_steps+=("$1")
}
orviwin_exit() {
  local step
  # Newest first, so that the environment the steps need is still up.
  for ((step = ${#orviwin_exit_steps[@]} - 1; step >= 0; step--)); do
    "${orviwin_exit_steps[step]}" || true
  done
  orviwin_stop_environment
}
trap orviwin_exit EXIT
orviwin_start_environment
