#!/usr/bin/env bash
# Fetches the OSGi frameworks that the OSGi tests run, with mvn from Maven
# Central, into a local repository of the build tree, and checks each jar
# against its SHA-256 in frameworks.sha256 (one line each: digest, name,
# group:artifact:version). Nothing of them runs here. A jar already there with
# its digest is not fetched again. When Maven Central cannot be reached, the
# run is "Not run" (status 77) and the reason is left for the tests in
# REPOSITORY/status.
#   fetch.sh REPOSITORY
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../../scripts/lib/maven.sh"
repository=$1
mkdir -p "$repository"
status_file=$repository/status
rm -f "$status_file"
not_run() {
  echo "Not run: $*"
  echo "Not run: $*" >"$status_file"
  exit 77
}
command -v mvn >/dev/null || { echo "FAILED: no mvn (apt-get install maven)"; exit 1; }

# jar_of COORDINATES: the jar's path in the local repository.
jar_of() {
  local group artifact version
  IFS=: read -r group artifact version <<<"$1"
  echo "$repository/local/${group//.//}/$artifact/$version/$artifact-$version.jar"
}
pinned() {
  [ -f "$2" ] && [ "$(sha256sum "$2" | cut -c1-64)" = "$1" ]
}

missing=0
dependencies=""
while read -r digest name coordinates; do
  [ -n "$digest" ] || continue
  pinned "$digest" "$(jar_of "$coordinates")" && continue
  missing=1
  IFS=: read -r group artifact version <<<"$coordinates"
  # The jar alone: a framework needs nothing else on the class path.
  dependencies+="<dependency><groupId>$group</groupId><artifactId>$artifact</artifactId><version>$version</version>"
  dependencies+="<exclusions><exclusion><groupId>*</groupId><artifactId>*</artifactId></exclusion></exclusions></dependency>"
done <"$here/frameworks.sha256"

if [ $missing -eq 1 ]; then
  work=$repository/fetch
  rm -rf "$work"
  mkdir -p "$work"
  # Artifacts come from Maven Central, Maven's default repository; the one
  # plugin that runs (to resolve them) comes from Debian's repository, which
  # takes Central's place for plugins.
  orviwin_maven_settings "$work/settings.xml" "$repository/local" online
  cat >"$work/pom.xml" <<POM
<project xmlns="http://maven.apache.org/POM/4.0.0">
  <modelVersion>4.0.0</modelVersion>
  <groupId>orviwin.osgitest</groupId>
  <artifactId>frameworks</artifactId>
  <version>1</version>
  <dependencies>$dependencies</dependencies>
</project>
POM
  # The compiler resolves the dependencies before it finds nothing to compile.
  timeout 300 mvn -B -U -s "$work/settings.xml" -f "$work/pom.xml" \
    org.apache.maven.plugins:maven-compiler-plugin:3.10.1:compile >"$work/maven.log" 2>&1
  result=$?
  if [ $result -ne 0 ]; then
    if [ $result -eq 124 ]; then
      not_run "Maven Central did not answer within 300 s (the OSGi frameworks are fetched from it)"
    fi
    reason=$(grep -m1 -E 'Could not transfer|UnknownHost|Unknown host|Connection refused|timed out|Network is unreachable|No route to host' "$work/maven.log")
    if [ -n "$reason" ]; then
      not_run "Maven Central cannot be reached (the OSGi frameworks are fetched from it): ${reason#\[ERROR\] }"
    fi
    tail -n 30 "$work/maven.log"
    echo "FAILED: mvn could not fetch the OSGi frameworks (log: $work/maven.log)"
    exit 1
  fi
fi

status=0
while read -r digest name coordinates; do
  [ -n "$digest" ] || continue
  jar=$(jar_of "$coordinates")
  if pinned "$digest" "$jar"; then
    echo "ok: $name $coordinates, SHA-256 $digest"
  else
    echo "FAILED: $name: $jar is missing or its SHA-256 is not $digest; it is not run"
    status=1
  fi
done <"$here/frameworks.sha256"
[ $status -eq 0 ] && echo ok >"$status_file"
exit $status
