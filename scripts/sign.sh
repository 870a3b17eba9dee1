#!/usr/bin/env bash
# Signs DLLs in place with Authenticode: scripts/sign.sh dist/orviwin64.dll dist/orviwin32.dll
#   ORVIWIN_SIGN_PFX            the PKCS#12 file with the key and its certificate chain
#   ORVIWIN_SIGN_PASSWORD       its password (may be empty, must be set)
#   ORVIWIN_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamp server, used when set
# Each DLL is signed into a copy, the copy's signature is verified against the
# certificates of the PKCS#12 file, and only then does it replace the DLL.
# The password reaches openssl and osslsigncode through the environment and a
# pipe, never on a command line.
set -euo pipefail

fail() {
  echo "sign.sh: $*" >&2
  exit 1
}

[ $# -gt 0 ] || fail "usage: scripts/sign.sh DLL..."
for tool in osslsigncode openssl; do
  command -v "$tool" >/dev/null || fail "$tool is missing: apt-get install osslsigncode openssl"
done
[ -n "${ORVIWIN_SIGN_PFX:-}" ] || fail "ORVIWIN_SIGN_PFX is not set (the PKCS#12 file to sign with)"
[ -n "${ORVIWIN_SIGN_PASSWORD+set}" ] || fail "ORVIWIN_SIGN_PASSWORD is not set (the PKCS#12 file's password)"
[ -f "$ORVIWIN_SIGN_PFX" ] || fail "no PKCS#12 file at $ORVIWIN_SIGN_PFX"
[ -r "$ORVIWIN_SIGN_PFX" ] || fail "cannot read $ORVIWIN_SIGN_PFX"
for dll in "$@"; do
  [ -f "$dll" ] || fail "no DLL at $dll"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The certificates, to verify each signature against; this also tells a wrong
# password from a bad file before anything is signed.
openssl_log=$work/openssl.log
if ! openssl pkcs12 -in "$ORVIWIN_SIGN_PFX" -nokeys -passin env:ORVIWIN_SIGN_PASSWORD \
     -out "$work/chain.pem" 2>"$openssl_log"; then
  # PKCS#12 files from older tools use ciphers that OpenSSL 3 keeps apart.
  if ! openssl pkcs12 -legacy -in "$ORVIWIN_SIGN_PFX" -nokeys -passin env:ORVIWIN_SIGN_PASSWORD \
       -out "$work/chain.pem" 2>>"$openssl_log"; then
    if grep -qi "mac verify failure\|invalid password" "$openssl_log"; then
      fail "wrong password for $ORVIWIN_SIGN_PFX (ORVIWIN_SIGN_PASSWORD)"
    fi
    fail "$ORVIWIN_SIGN_PFX is not a readable PKCS#12 file: $(head -n 1 "$openssl_log")"
  fi
fi
grep -q "BEGIN CERTIFICATE" "$work/chain.pem" || fail "$ORVIWIN_SIGN_PFX holds no certificate"
# A certificate from a public authority chains up to a root of the system's store.
trusted=$work/trusted.pem
cp "$work/chain.pem" "$trusted"
if [ -f /etc/ssl/certs/ca-certificates.crt ]; then
  cat /etc/ssl/certs/ca-certificates.crt >>"$trusted"
fi

timestamp=()
if [ -n "${ORVIWIN_SIGN_TIMESTAMP_URL:-}" ]; then
  timestamp=(-ts "$ORVIWIN_SIGN_TIMESTAMP_URL")
fi

for dll in "$@"; do
  signed="$dll.signing"
  rm -f "$signed"
  # osslsigncode reads the password from a file: here a pipe that only it sees.
  if ! osslsigncode sign -pkcs12 "$ORVIWIN_SIGN_PFX" -readpass <(printf '%s' "$ORVIWIN_SIGN_PASSWORD") \
       -h sha256 -n "$(basename "$dll")" "${timestamp[@]}" -in "$dll" -out "$signed" >"$work/sign.log" 2>&1; then
    rm -f "$signed"
    fail "signing $dll failed: $(grep -v '^$' "$work/sign.log" | tail -n 3 | tr '\n' ' ')"
  fi
  verify=(osslsigncode verify -in "$signed" -CAfile "$trusted")
  if [ ${#timestamp[@]} -gt 0 ]; then
    verify+=(-TSA-CAfile "$trusted")
  fi
  if ! "${verify[@]}" >"$work/verify.log" 2>&1; then
    rm -f "$signed"
    fail "$dll is not validly signed after signing: $(grep -i 'fail\|error' "$work/verify.log" | head -n 3 | tr '\n' ' ')"
  fi
  chmod --reference="$dll" "$signed"
  mv -f "$signed" "$dll"
  echo "signed: $dll"
done
