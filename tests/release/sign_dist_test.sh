#!/usr/bin/env bash
# scripts/sign.sh on a copy of dist/, with the throw-away certificate of the
# signing tests: every DLL of the copy and every DLL inside its jar verifies,
# the jar's DLLs are those beside it, the jar differs from the unsigned one only
# in the DLL bytes, and the Maven checksums match their files. Every refusal,
# before or after the DLLs are signed, leaves the whole copy as it was.
# Arguments: source dir, the dist/ directory the build filled, the build tree.
set -euo pipefail
source_dir=$1 dist=$2 build=$3
sign=$source_dir/scripts/sign.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
source "$source_dir/tests/release/signer.sh"
export ORVIWIN_SIGN_BUILD=$build
status=0
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/report.sh"
ORVIWIN_BUILD_ROOT=$(dirname "$build") release_ready "$dist"

# Every file of a directory tree with its SHA-256 and mode.
snapshot() {
  (cd "$1" && find . -type f -print0 | sort -z | xargs -0 stat -c '%a %n' && find . -type f -print0 | sort -z | xargs -0 sha256sum)
}
# The jar's entries in order, with their dates, and sizes but for the DLLs.
listing() {
  TZ=UTC jar tvf "$1" | awk '{ if ($NF !~ /\.dll$/) printf "%s ", $1; $1 = ""; print }'
}
verifies() {
  osslsigncode verify -in "$1" -CAfile cert.pem 2>&1 | grep -q "^Signature verification: ok"
}

cp -a "$dist" unsigned
cp -a "$dist" signed
if ORVIWIN_SIGN_PFX=signer.pfx bash "$sign" "$work/signed"; then
  check ok "sign.sh signs a copy of dist/"
else
  check failed "sign.sh signs a copy of dist/"
fi

mkdir in-unsigned in-signed
(cd in-unsigned && jar xf "$work/unsigned/orviwin.jar")
(cd in-signed && jar xf "$work/signed/orviwin.jar")
carried=$(cd in-unsigned && find . -name '*.dll' | sort)
bad=""
for dll in signed/orviwin*.dll; do
  verifies "$dll" || bad+=" $dll"
done
for entry in $carried; do
  name=$(basename "$entry")
  { verifies "in-signed/$entry" && cmp -s "in-signed/$entry" "signed/$name" &&
    cmp -s "in-unsigned/$entry" "unsigned/$name"; } || bad+=" $entry"
done
if [ -n "$carried" ] && [ "$carried" = "$(cd in-signed && find . -name '*.dll' | sort)" ] && [ -z "$bad" ]; then
  check ok "every DLL of dist/ verifies, and so does each in the jar, byte for byte the one beside it: $(echo $carried)"
else
  check failed "every DLL verifies and the jar carries the signed ones (carried: $(echo $carried); wrong:$bad)"
fi

if [ "$(listing unsigned/orviwin.jar)" = "$(listing signed/orviwin.jar)" ] &&
   diff -r -x '*.dll' in-unsigned in-signed >/dev/null; then
  check ok "the signed jar has the unsigned jar's entries, order and dates, and differs only in the DLL bytes"
else
  diff <(listing unsigned/orviwin.jar) <(listing signed/orviwin.jar) || true
  check failed "the signed jar has the unsigned jar's entries, order and dates, and differs only in the DLL bytes"
fi

sums=0 wrong=""
while IFS= read -r -d '' file; do
  algorithm=${file##*.}
  [ "$(cat "$file")" = "$("${algorithm}sum" "${file%.*}" | cut -d' ' -f1)" ] || wrong+=" ${file#signed/}"
  sums=$((sums + 1))
done < <(find signed/maven \( -name '*.md5' -o -name '*.sha1' -o -name '*.sha256' -o -name '*.sha512' \) -print0)
maven_jar=$(find signed/maven -name 'orviwin-*.jar' ! -name '*-sources.jar' ! -name '*-javadoc.jar')
if [ $sums -gt 0 ] && [ -z "$wrong" ] && [ -n "$maven_jar" ] && cmp -s "$maven_jar" signed/orviwin.jar; then
  check ok "the Maven jar is the signed jar and its $sums checksums match their files"
else
  check failed "the Maven jar is the signed jar and its checksums match their files ($sums checked; wrong:$wrong)"
fi

# Apart from the DLLs, the jar, and the Maven jar with its checksums, no file changed.
changed=$(diff <(cd unsigned && find . -type f | sort | xargs sha256sum) <(cd signed && find . -type f | sort | xargs sha256sum) |
  sed -n 's/^> [0-9a-f]*  \.\///p' | grep -v "^orviwin[^/]*\.dll$\|^orviwin\.jar$\|^${maven_jar#signed/}" || true)
if [ -z "$changed" ] && [ "$(ls -a "$work" | grep -c signing)" = 0 ]; then
  check ok "no other file of dist/ changed, and nothing staged is left beside it"
else
  check failed "no other file of dist/ changed, and nothing staged is left beside it: $(echo $changed)"
fi

# Refusals, each on a fresh copy: exit nonzero, say why, and leave every file
# of the copy, jar and Maven repository included, as it was.
mkdir fake fake-cmake
write_unsigning_signer fake
# A packaging step that fails once every DLL is signed.
cat >fake-cmake/cmake <<'EOF'
#!/usr/bin/env bash
echo "CMake Error: disk full" >&2
exit 1
EOF
chmod +x fake-cmake/cmake
cases=(
  # expected message | environment | what is done to the copy first
  "wrong password|ORVIWIN_SIGN_PFX=signer.pfx ORVIWIN_SIGN_PASSWORD=wrong|"
  "ORVIWIN_SIGN_PASSWORD is not set|-u ORVIWIN_SIGN_PASSWORD ORVIWIN_SIGN_PFX=signer.pfx|"
  "no PKCS#12 file|ORVIWIN_SIGN_PFX=$work/missing.pfx|"
  "not validly signed after signing|ORVIWIN_SIGN_PFX=signer.pfx PATH=$work/fake:$PATH|"
  "signing orviwin99.dll failed|ORVIWIN_SIGN_PFX=signer.pfx|printf 'not a PE file' >orviwin99.dll"
  "no configured build tree|ORVIWIN_SIGN_PFX=signer.pfx ORVIWIN_SIGN_BUILD=$work/fake|"
  "assembling the jar around the signed DLLs failed|ORVIWIN_SIGN_PFX=signer.pfx PATH=$work/fake-cmake:$PATH|"
  "changed orviwin-sources.jar as well|ORVIWIN_SIGN_PFX=signer.pfx|printf x >>orviwin-sources.jar"
)
for row in "${cases[@]}"; do
  IFS='|' read -r message environment prepare <<<"$row"
  rm -rf refused
  cp -a "$dist" refused
  (cd refused && eval "$prepare")
  before=$(snapshot refused)
  set +e
  # shellcheck disable=SC2086
  output=$(env $environment bash "$sign" "$work/refused" 2>&1)
  rc=$?
  set -e
  after=$(snapshot refused)
  if [ $rc -ne 0 ] && grep -q "$message" <<<"$output" && [ "$before" = "$after" ] &&
     [ "$(ls -a "$work" | grep -c signing)" = 0 ]; then
    check ok "refused, dist/ unchanged: $message"
  else
    echo "exit $rc: $output"
    diff <(echo "$before") <(echo "$after") || true
    check failed "refused, dist/ unchanged: $message"
  fi
done
exit $status
