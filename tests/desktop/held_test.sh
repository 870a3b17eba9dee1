#!/usr/bin/env bash
# The prefix's desktop is held for the whole run: a program that touches
# user32 and ends leaves no process behind that holds its output open (the
# desktop process that Wine starts for a closed desktop would inherit it, and
# CTest would wait for it).
#   held_test.sh RUNNER HOLDER   (RUNNER: scripts/wine-run or scripts/arm64-wine-run)
set -uo pipefail
runner=$1 holder=$2
work=$(mktemp -d)
reader=""
trap '[ -z "$reader" ] || kill "$reader" 2>/dev/null; rm -rf "$work"' EXIT
mkfifo "$work/output"
cat "$work/output" >"$work/seen" &
reader=$!
"$runner" "$holder" --touch >"$work/output" 2>&1
status=$?
if [ $status -eq 77 ]; then
  cat "$work/seen"
  exit 77
fi
[ $status -eq 0 ] || { echo "FAILED: $holder --touch ended with status $status: $(cat "$work/seen")"; exit 1; }
# Every process but the reader that still has the program's output open. The
# directory's unique name is in the link whatever mount the process sees it by.
holders=()
while IFS= read -r fd; do
  pid=${fd#/proc/}
  pid=${pid%%/*}
  [ "$pid" != "$reader" ] || continue
  holders+=("$pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)")
done < <(find /proc/[0-9]*/fd -maxdepth 1 -lname "*${work##*/}/output" 2>/dev/null)
if [ ${#holders[@]} -gt 0 ]; then
  echo "FAILED: after the program ended, its output is still held open by:"
  printf '  %s\n' "${holders[@]}" | sort -u
  echo "the prefix's desktop was not held: scripts/setup.sh's orviwin_hold_desktop"
  exit 1
fi
echo "ok: nothing holds the output of a program that touched user32 once it ended"
