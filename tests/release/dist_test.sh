#!/usr/bin/env bash
# What dist/ receives from this build tree: the DLL without symbols, linked to
# its debug file; the jar whose manifest carries the DLL's version; the sources
# jar with every Java source; the Javadoc jar with a page for every class,
# the overview and the package descriptions.
# Arguments: the shipped DLL, the three jars, the java/ directory, windres
# (whose objdump beside it reads the headers).
set -euo pipefail
dll=$1 jar=$2 sources_jar=$3 javadoc_jar=$4 java_dir=$5 windres=$6
objdump=${windres%windres}objdump
status=0
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/report.sh"

sections=$("$objdump" -h "$dll" | awk '$1 ~ /^[0-9]+$/ { print $2 }')
symbols=$("$objdump" -t "$dll" | grep -c '^\[' || true)
if ! grep -q '^\.debug_' <<<"$sections" && [ "$symbols" = 0 ]; then
  check ok "$(basename "$dll") has no debug sections and no symbols"
else
  check failed "$(basename "$dll") has no debug sections and no symbols ($symbols symbols; sections: $(echo $sections))"
fi
link=$("$objdump" -s -j .gnu_debuglink "$dll" 2>/dev/null | sed -n 's/^ [0-9a-f]\+ .\{35\}  //p' | tr -d '\n')
debug=$(basename "$dll").debug
if [[ $link == "$debug"* ]] && [ -f "$(dirname "$dll")/$debug" ] &&
   grep -q ' \.debug_info ' <<<"$("$objdump" -h "$(dirname "$dll")/$debug")"; then
  check ok "$(basename "$dll") links to $debug, which holds the debug information"
else
  check failed "$(basename "$dll") links to $debug, which holds the debug information (link: '$link')"
fi

# The PE header's time stamp: 0 in the DLL and its debug file, as the link wrote it.
stamps=""
for file in "$dll" "$(dirname "$dll")/$debug"; do
  header=$(od -An -tu4 -j60 -N4 "$file" | tr -d ' ')
  stamps+=" $(od -An -tx4 -j$((header + 8)) -N4 "$file" | tr -d ' ')"
done
if [ "$stamps" = " 00000000 00000000" ]; then
  check ok "no time stamp in the PE headers"
else
  check failed "no time stamp in the PE headers (found$stamps)"
fi

# The version resource as read back from the DLL by a walk of its resource
# directory (llvm-windres, the ARM64 build's, cannot read an image).
dll_version=$(perl "$(dirname "${BASH_SOURCE[0]}")/pe_version.pl" "$dll" || true)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && jar xf "$jar" META-INF/MANIFEST.MF)
jar_version=$(tr -d '\r' <"$work/META-INF/MANIFEST.MF" | sed -n 's/^Implementation-Version: //p')
if [ -n "$dll_version" ] && [ "$dll_version" = "$jar_version" ]; then
  check ok "the jar's manifest and the DLL carry version $dll_version"
else
  check failed "the jar's manifest ($jar_version) and the DLL ($dll_version) carry one version"
fi

expected=$(cd "$java_dir" && find . -name '*.java' | sed 's|^\./||' | sort)
listed=$(jar tf "$sources_jar" | grep '\.java$' | sort)
if [ -n "$expected" ] && [ "$expected" = "$listed" ]; then
  check ok "the sources jar holds every Java source"
else
  check failed "the sources jar holds every Java source: $(diff <(echo "$expected") <(echo "$listed") | tr '\n' ' ')"
fi

# A page for each package and each public class; a class of the package alone
# has none, nor has the module descriptor (the Javadoc is of the Java 8 classes).
documented=$(cd "$java_dir" && for source in $expected; do
  case $source in */package-info.java) echo "$source" ;; *) ! grep -q '^public ' "$source" || echo "$source" ;; esac
done)
pages=$(sed 's/package-info\.java$/package-summary.html/; s/\.java$/.html/' <<<"$documented")
entries=$(jar tf "$javadoc_jar" | sort)
missing=$(comm -23 <(echo "$pages" | sort) <(echo "$entries"))
if [ -z "$missing" ] && grep -qx index.html <<<"$entries"; then
  check ok "the Javadoc jar has the index and a page for every class"
else
  check failed "the Javadoc jar has the index and a page for every class (missing: $(echo $missing))"
fi
# The overview page and each package's description, which -overview and
# package-info.java put there.
(cd "$work" && jar xf "$javadoc_jar" index.html $(grep 'package-summary\.html$' <<<"$pages"))
headings=$(sed -n 's/.*<h1>\(.*\)<\/h1>.*/\1/p' "$java_dir/overview.html")
absent=""
while IFS= read -r heading; do
  grep -qF "<h1>$heading</h1>" "$work/index.html" || absent+=" '$heading'"
done <<<"$headings"
if [ -n "$headings" ] && [ -z "$absent" ]; then
  check ok "the Javadoc's index is the overview page"
else
  check failed "the Javadoc's index is the overview page (missing:${absent:- any heading in overview.html})"
fi
undescribed=""
for page in $(grep 'package-summary\.html$' <<<"$pages"); do
  grep -A1 '<section class="package-description"' "$work/$page" | grep -q '<div class="block">' || undescribed+=" $page"
done
if [ -z "$undescribed" ]; then
  check ok "every package has its description"
else
  check failed "every package has its description (none in:$undescribed)"
fi
exit $status
