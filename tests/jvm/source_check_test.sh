#!/usr/bin/env bash
# The JVM source is refused, and nothing in it runs, unless it holds exactly
# the pinned files with their digests.
# Arguments: the checking script, the JVM source the build was given and accepted (may be empty).
set -uo pipefail
script=$1 real=${2:-}
status=0
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/report.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
digests="$(dirname "$script")/avian.sha256"

# Every pinned name present, each of them altered; build.sh leaves a trace if run.
fake=$work/fake
mkdir -p "$fake/patches"
while read -r _ file; do
  echo "altered" >"$fake/$file"
done <"$digests"
printf '#!/bin/sh\ntouch %q\n' "$work/ran" >"$fake/build.sh"
output=$(bash "$script" check "$fake" 2>&1) && rc=0 || rc=$?
[ $rc = 1 ] && grep -q "does not match.*build.sh" <<<"$output" && check ok "altered files refused: $output" ||
  check failed "altered files refused (exit $rc: $output)"
output=$(bash "$script" build "$fake" "$work/out" 2>&1) && rc=0 || rc=$?
[ $rc = 1 ] && [ ! -e "$work/ran" ] && check ok "nothing of an altered source runs" ||
  check failed "nothing of an altered source runs (exit $rc, ran: $([ -e "$work/ran" ] && echo yes || echo no): $output)"
output=$(bash "$script" check "$work/absent" 2>&1) && rc=0 || rc=$?
[ $rc = 1 ] && check ok "a missing source refused" || check failed "a missing source refused (exit $rc)"

# The real source passes; one file more or less in it does not.
if [ -n "$real" ] && [ -d "$real" ]; then
  cp -r "$real" "$work/real" && chmod -R u+w "$work/real"
  output=$(bash "$script" check "$work/real" 2>&1) && rc=0 || rc=$?
  [ $rc = 0 ] && check ok "the pinned source passes" || check failed "the pinned source passes (exit $rc: $output)"
  cp "$work/real/patches/0001-jni-getenv-accept-1_8.diff" "$work/real/patches/0004-unpinned.diff"
  output=$(bash "$script" check "$work/real" 2>&1) && rc=0 || rc=$?
  [ $rc = 1 ] && grep -q "0004-unpinned.diff" <<<"$output" && check ok "an unpinned patch refused" ||
    check failed "an unpinned patch refused (exit $rc: $output)"
  rm "$work/real/patches/0004-unpinned.diff" "$work/real/jni_md.h"
  output=$(bash "$script" check "$work/real" 2>&1) && rc=0 || rc=$?
  [ $rc = 1 ] && grep -q "lacks jni_md.h" <<<"$output" && check ok "a missing pinned file refused" ||
    check failed "a missing pinned file refused (exit $rc: $output)"
else
  echo "note: no accepted JVM source in this build; the pinned source itself was not checked"
fi
exit $status
