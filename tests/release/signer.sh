# Sourced by the signing tests: makes a throw-away self-signed code-signing
# certificate in the current directory, signer.pfx with its certificate in
# cert.pem, and exports its random password as ORVIWIN_SIGN_PASSWORD.
export ORVIWIN_SIGN_PASSWORD
ORVIWIN_SIGN_PASSWORD=$(openssl rand -hex 16)
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
  -subj "/CN=orviwin throw-away test signer" -addext extendedKeyUsage=codeSigning 2>/dev/null
openssl pkcs12 -export -inkey key.pem -in cert.pem -out signer.pfx -passout env:ORVIWIN_SIGN_PASSWORD
rm key.pem

# Writes DIR/osslsigncode: a signer that reports success and writes the file
# unsigned, for the refusal of a result that does not verify.
write_unsigning_signer() {
  mkdir -p "$1"
  cat >"$1/osslsigncode" <<EOF
#!/usr/bin/env bash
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
  chmod +x "$1/osslsigncode"
}
