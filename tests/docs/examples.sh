#!/usr/bin/env bash
# The Java examples of the documents: every ```java block compiles against the
# built jar (host JDK, --release 8), and every block not marked compile-only
# runs on the Java tier's JVM of this architecture, through the tier's run.sh.
#   examples.sh OUTDIR DOC|REPO...   (environment: that of the tier's tests, and
#                                        ORVIWIN_HOST_JAVA, ORVIWIN_HOST_JAVAC, ORVIWIN_JVM_TEST_CLASSES)
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=$1
shift
rm -rf "$out"
mkdir -p "$out/src" "$out/classes"
"$ORVIWIN_HOST_JAVA" "$here/Docs.java" examples "$out/src" "$@" || exit 1
# The tier's runner and its Case annotation run the examples; they go beside them.
cp -r "$ORVIWIN_JVM_TEST_CLASSES/orviwin" "$out/classes/"
mapfile -t sources < <(find "$out/src" -name '*.java' | sort)
"$ORVIWIN_HOST_JAVAC" --release 8 -Xlint:-options -encoding UTF-8 -cp "$ORVIWIN_JVM_JAR:$out/classes" \
    -d "$out/classes" "${sources[@]}" || { echo "FAILED: an example does not compile (the line numbers are the document's)"; exit 1; }
echo "every example compiles"
if [ "$(cat "$out/src/runnable.txt")" = 0 ]; then
  echo "no example to run"
  exit 0
fi
ORVIWIN_JVM_CLASSES=$out/classes exec bash "$ORVIWIN_JVM_RUN" docs.Examples
