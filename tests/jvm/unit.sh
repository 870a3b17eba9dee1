#!/usr/bin/env bash
# unit.sh OUTPUT JAVAC JAVA CLASSPATH: compiles the loader's unit tests (unit/,
# in the loader's own package, beside the jar) and runs them on the build
# machine's JDK. Run by CTest (tests/jvm/CMakeLists.txt).
set -euo pipefail
output=$1 javac=$2 java=$3 classpath=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
rm -rf "$output"
mapfile -t sources < <(find "$here/unit" -name '*.java' | sort)
"$javac" --release 8 -Xlint:-options -encoding UTF-8 -d "$output" -cp "$classpath" "${sources[@]}"
exec "$java" -cp "$output:$classpath" orviwin.jvmtest.Runner com.orvi.nalt.pemra.common.win32.LoaderUnitTest
