#!/usr/bin/env bash
# A user's Maven project (maven/consumer) that declares orviwin as its one
# dependency: Debian's Maven resolves it from dist/maven as a file repository,
# with its plugins from Debian's own repository and offline, so that nothing
# is downloaded; then the jar it built runs on this architecture's JVM with no
# java.library.path at all, and the DLL comes out of orviwin's jar.
set -uo pipefail
: "${ORVIWIN_JVM_BITS:?run by CTest}"
source "$(dirname "${BASH_SOURCE[0]}")/jvm.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/maven.sh"
command -v mvn >/dev/null || { echo "FAILED: no mvn (apt-get install maven)"; exit 1; }

work=$ORVIWIN_JVM_WORK
rm -rf "$work"
mkdir -p "$work"
repository=$(dirname "$ORVIWIN_JVM_JAR")/maven
[ -d "$repository" ] || { echo "FAILED: no $repository: build with scripts/build.sh"; exit 1; }
cp -r "$(dirname "${BASH_SOURCE[0]}")/maven/consumer" "$work/consumer"
orviwin_maven_settings "$work/settings.xml" "$work/local" offline
# Offline, but file repositories stay readable; the jar goal alone, since
# the test phase of the lifecycle would need a plugin that Debian lacks.
if ! mvn -o -B -s "$work/settings.xml" -Daether.offline.protocols=file \
     "-Dorviwin.repository=file://$repository" "-Dorviwin.version=$ORVIWIN_VERSION" \
     -f "$work/consumer/pom.xml" compile jar:jar >"$work/maven.log" 2>&1; then
  tail -n 40 "$work/maven.log"
  echo "FAILED: the Maven build of the consumer"
  exit 1
fi
resolved=$work/local/com/orvi/nalt/pemra/common/orviwin/$ORVIWIN_VERSION/orviwin-$ORVIWIN_VERSION.jar
[ -f "$resolved" ] || { echo "FAILED: Maven did not resolve $resolved"; exit 1; }
cmp -s "$resolved" "$ORVIWIN_JVM_JAR" || { echo "FAILED: the resolved jar is not dist/orviwin.jar"; exit 1; }
echo "JVM ($kind): $jvm"
output=$("${launch[@]}" -Davian.jni.strict=true \
  -cp "$(winpath "$work/consumer/target/consumer-1.jar");$(winpath "$resolved")" example.consumer.Main 2>&1 | tr -d '\r')
status=${PIPESTATUS[0]}
echo "$output"
jni_check <<<"$output" || exit 1
[ "$status" -eq 0 ] && [ "$output" = "consumer read: hello" ] || { echo "FAILED: the consumer's run (status $status)"; exit 1; }
echo "consumer ok"
