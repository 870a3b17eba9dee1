#!/usr/bin/env bash
# A signed release as a JVM of one architecture meets it: a copy of dist/ is signed
# with the throw-away certificate of the signing tests, the JVM starts with only
# the signed jar (and the tier's classes) on the class path and nothing on
# java.library.path, loads the DLL out of the jar and calls it; the copy it
# extracted is the signed DLL and still verifies. Run by CTest, like run.sh.
set -uo pipefail
: "${ORVIWIN_JVM_BITS:?run by CTest}"
source "$(dirname "${BASH_SOURCE[0]}")/jvm.sh"
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

start_from_dist

failures=0

cp -a "$dist" "$work/dist"
(cd "$work" && source "$source_dir/tests/release/signer.sh" && ORVIWIN_SIGN_PFX=signer.pfx bash "$source_dir/scripts/sign.sh" "$work/dist") ||
  { echo "FAILED: sign.sh did not sign the copy of dist/"; exit 1; }
osslsigncode verify -in "$work/dist/$library.dll" -CAfile "$work/cert.pem" >/dev/null 2>&1 ||
  fail "the signed $library.dll does not verify"

output=$("${launch[@]}" -Davian.jni.strict=true "-Djava.library.path=$(winpath "$work/empty")" \
  "-Dorviwin.tmpdir=$(winpath "$work/cache")" \
  -cp "$(winpath "$ORVIWIN_JVM_CLASSES");$(winpath "$work/dist/orviwin.jar")" orviwin.jvmtest.LoadProbe 2>&1 | tr -d '\r')
status=${PIPESTATUS[0]}
echo "  $output"
jni_check <<<"$output" || failures=$((failures + 1))
[ "$status" -eq 0 ] && [[ $output == "loaded in "* ]] || fail "the signed jar's $library did not load (status $status): $output"

copies=$(cd "$work/cache" 2>/dev/null && ls -1 | grep "^$library-.*\.dll$" || true)
if [ "$(grep -c . <<<"$copies")" -ne 1 ]; then
  fail "not one extracted copy of $library in $work/cache: $(echo $copies)"
else
  cmp -s "$work/cache/$copies" "$work/dist/$library.dll" || fail "the extracted $copies is not the signed $library.dll"
  verified=$(osslsigncode verify -in "$work/cache/$copies" -CAfile "$work/cert.pem" 2>&1)
  grep -q "^Signature verification: ok" <<<"$verified" ||
    fail "the extracted $copies does not verify: $(grep -i 'fail\|error' <<<"$verified" | head -n 3 | tr '\n' ' ')"
  echo "  extracted $copies verifies"
fi

echo "signed $library: $failures failed"
[ $failures -eq 0 ]
