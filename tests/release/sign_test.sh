#!/usr/bin/env bash
# scripts/sign.sh with a throw-away self-signed certificate made here: a copy of
# the DLL is signed, verified by osslsigncode, loaded under Wine and called;
# every refusal is an error with a message, and leaves the DLL as it was.
# Arguments: source dir, the shipped DLL, call_export.exe, the Wine wrapper.
set -euo pipefail
source_dir=$1 dll=$2 caller=$3 wine=$4
sign=$source_dir/scripts/sign.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

export ORVIWIN_SIGN_PASSWORD
ORVIWIN_SIGN_PASSWORD=$(openssl rand -hex 16)
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
  -subj "/CN=orviwin throw-away test signer" -addext extendedKeyUsage=codeSigning 2>/dev/null
openssl pkcs12 -export -inkey key.pem -in cert.pem -out signer.pfx -passout env:ORVIWIN_SIGN_PASSWORD
rm key.pem
status=0
check() {
  if [ "$1" = ok ]; then echo "ok: $2"; else echo "FAILED: $2"; status=1; fi
}

name=$(basename "$dll")
cp "$dll" "$name"
if ORVIWIN_SIGN_PFX=signer.pfx bash "$sign" "$name"; then
  check ok "sign.sh signs $name"
else
  check failed "sign.sh signs $name"
fi
verified=$(osslsigncode verify -in "$name" -CAfile cert.pem 2>&1 || true)
if grep -q "^Signature verification: ok" <<<"$verified" && grep -q "CN=orviwin throw-away test signer" <<<"$verified"; then
  check ok "osslsigncode verifies the signature of the test signer"
else
  echo "$verified"
  check failed "osslsigncode verifies the signature of the test signer"
fi
if "$wine" "$caller" "Z:$(sed 's|/|\\|g' <<<"$work/$name")"; then
  check ok "the signed $name loads under Wine and answers a call"
else
  check failed "the signed $name loads under Wine and answers a call"
fi

# Refusals: each exits nonzero, says why, and leaves the DLL unsigned.
mkdir fake
cat >fake/osslsigncode <<EOF
#!/usr/bin/env bash
# A signer that reports success and writes the file unsigned.
if [ "\$1" = sign ]; then
  while [ \$# -gt 0 ]; do
    case \$1 in -in) in=\$2; shift ;; -out) out=\$2; shift ;; esac
    shift
  done
  cp "\$in" "\$out"
  exit 0
fi
exec $(command -v osslsigncode) "\$@"
EOF
chmod +x fake/osslsigncode
printf 'not a PE file\n' >text.dll
cases=(
  # expected message | environment | DLL
  "no PKCS#12 file|ORVIWIN_SIGN_PFX=$work/missing.pfx|fresh.dll"
  "wrong password|ORVIWIN_SIGN_PFX=signer.pfx ORVIWIN_SIGN_PASSWORD=wrong|fresh.dll"
  "ORVIWIN_SIGN_PFX is not set|ORVIWIN_SIGN_PFX=|fresh.dll"
  "ORVIWIN_SIGN_PASSWORD is not set|-u ORVIWIN_SIGN_PASSWORD ORVIWIN_SIGN_PFX=signer.pfx|fresh.dll"
  "not a readable PKCS#12 file|ORVIWIN_SIGN_PFX=cert.pem|fresh.dll"
  "no DLL at|ORVIWIN_SIGN_PFX=signer.pfx|missing.dll"
  "signing text.dll failed|ORVIWIN_SIGN_PFX=signer.pfx|text.dll"
  "not validly signed after signing|ORVIWIN_SIGN_PFX=signer.pfx PATH=$work/fake:$PATH|fresh.dll"
)
for row in "${cases[@]}"; do
  IFS='|' read -r message environment target <<<"$row"
  cp "$dll" fresh.dll
  before=$(sha256sum "$target" 2>/dev/null || true)
  set +e
  # shellcheck disable=SC2086
  output=$(env $environment bash "$sign" "$target" 2>&1)
  rc=$?
  set -e
  after=$(sha256sum "$target" 2>/dev/null || true)
  if [ $rc -ne 0 ] && grep -q "$message" <<<"$output" && [ "$before" = "$after" ] && [ ! -e "$target.signing" ]; then
    check ok "refused, unchanged: $message"
  else
    echo "exit $rc: $output"
    check failed "refused, unchanged: $message"
  fi
done

# The password reaches neither tool as an argument (what ps would show).
cat >fake/osslsigncode <<EOF
#!/usr/bin/env bash
echo "\$*" >>"$work/arguments"
exec $(command -v osslsigncode) "\$@"
EOF
cat >fake/openssl <<EOF
#!/usr/bin/env bash
echo "\$*" >>"$work/arguments"
exec $(command -v openssl) "\$@"
EOF
chmod +x fake/openssl
cp "$dll" fresh.dll
PATH=$work/fake:$PATH ORVIWIN_SIGN_PFX=signer.pfx bash "$sign" fresh.dll >/dev/null
if [ -s arguments ] && ! grep -qF "$ORVIWIN_SIGN_PASSWORD" arguments; then
  check ok "the password is on no command line"
else
  check failed "the password is on no command line"
fi
exit $status
