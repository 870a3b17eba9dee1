#!/usr/bin/env bash
# The jar the tree's Java tests run is the tree's own build: the tree's jar,
# holding byte for byte the classes the tree compiled last and the two DLLs
# it linked last, and nothing else of orviwin. A class changed and rebuilt
# with `cmake --build` that did not reach the jar fails here.
#   tree_jar_test.sh CLASSES DIST   (the tree's java-classes and bin/dist)
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/report.sh"
classes=$1 dist=$2
: "${ORVIWIN_JVM_JAR:?run by CTest}" "${ORVIWIN_JVM_DLL:?run by CTest}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

[ "$ORVIWIN_JVM_JAR" = "$dist/orviwin.jar" ] && check ok "the Java tests run $dist/orviwin.jar" ||
  check failed "the Java tests run $ORVIWIN_JVM_JAR, not the tree's $dist/orviwin.jar"
(cd "$work" && unzip -q "$dist/orviwin.jar") || { check failed "$dist/orviwin.jar does not unpack"; exit 1; }
stale=0
# The jar tool writes the packages into the module descriptor it stores, so that one differs.
while IFS= read -r class; do
  [[ $class == */module-info.class ]] && continue
  cmp -s "$classes/$class" "$work/$class" || { check failed "$class in the jar is not the tree's compiled class"; stale=1; }
done < <(cd "$classes" && find . -name '*.class' | sed 's|^\./||' | sort)
extra=$(comm -13 <(cd "$classes" && find . -name '*.class' | sort) <(cd "$work" && find . -name '*.class' | sort))
[ -z "$extra" ] || { check failed "classes in the jar that the tree did not compile: $extra"; stale=1; }
[ $stale -eq 0 ] && check ok "every class of the jar is the tree's, as last compiled"
dlls=$(cd "$work" && find . -name '*.dll' | sort)
for name in "$ORVIWIN_JVM_DLL" "${ORVIWIN_JVM_DLL}u"; do
  entry=$(grep "/$name\.dll$" <<<"$dlls")
  [ -n "$entry" ] && cmp -s "$work/$entry" "$dist/$name.dll" && check ok "$name.dll in the jar is the one the tree linked" ||
    check failed "$name.dll in the jar is missing or not the one in $dist"
done
[ "$(wc -l <<<"$dlls")" -eq 2 ] && check ok "the jar holds the tree's two DLLs alone" ||
  check failed "the jar holds other DLLs than the tree's: $dlls"
exit $status
