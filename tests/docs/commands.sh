#!/usr/bin/env bash
# The shell commands of the documents against the scripts: first the checker
# on a fixture, which must find exactly the faults its comments expect, then
# the documents themselves.
#   commands.sh JAVA REPO DOC...   (a directory among the DOCs: the checkout's documents)
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
java=$1 repo=$2
shift 2
status=0
fixture=$here/commands-fixture.md
expected=$(sed -n 's/^<!-- expect: \(.*\) -->$/FAILED commands-fixture.md \1/p' "$fixture" | sort)
found=$("$java" "$here/Docs.java" commands "$repo" "$fixture" | grep '^FAILED' | sort)
if [ "$found" = "$expected" ]; then
  echo "ok: the checker finds the $(wc -l <<<"$expected") faults of the fixture, and no other"
else
  echo "FAILED: the checker on the fixture:"
  diff <(echo "$expected") <(echo "$found") | sed 's/^</  expected, not found:/; s/^>/  found, not expected:/' | grep '^ '
  status=1
fi
"$java" "$here/Docs.java" commands "$repo" "$@" || status=1
exit $status
