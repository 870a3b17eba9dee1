#!/usr/bin/env bash
# scripts/sign.sh with a throw-away self-signed certificate made here: a copy of
# the DLL is signed, verified by osslsigncode, loaded under Wine and called, and
# differs from the unsigned DLL only where Authenticode writes; every refusal is
# an error with a message, and leaves every DLL given as it was.
# Arguments: source dir, the shipped DLL, call_export.exe, signature_diff.exe,
# the Wine wrapper.
set -euo pipefail
source_dir=$1 dll=$2 caller=$3 differ=$4 wine=$5
sign=$source_dir/scripts/sign.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

source "$source_dir/tests/release/signer.sh"
status=0
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/report.sh"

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

# Signing changed the checksum, the certificate-table entry, the padding and the
# table it appended, and nothing else. The comparison notices a change anywhere
# else: each row changes one thing in a copy of the signed DLL and names the
# fault that must be reported.
windows() { echo "Z:$(sed 's|/|\\|g' <<<"$work/$1")"; }
compare() { "$wine" "$differ" "$(windows "$1")" "$(windows "$2")"; }
u16() { od -An -tu2 -j"$2" -N2 "$1" | tr -d ' '; }
u32() { od -An -tu4 -j"$2" -N4 "$1" | tr -d ' '; }
# flip FILE OFFSET: inverts the byte at OFFSET.
flip() {
  local byte
  byte=$(od -An -tu1 -j"$2" -N1 "$1" | tr -d ' ')
  printf "\\x$(printf %02x $((byte ^ 0xff)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
cp "$dll" unsigned.dll
if output=$(compare unsigned.dll "$name") && grep -q "^certificate entries: 1" <<<"$output"; then
  check ok "the signed $name differs from the unsigned one only where Authenticode writes"
else
  echo "$output"
  check failed "the signed $name differs from the unsigned one only where Authenticode writes"
fi
pe=$(u32 "$name" 60)
directories=$((pe + 24 + ($(u16 "$name" $((pe + 24))) == 0x20b ? 112 : 96)))
first_section=$((pe + 24 + $(u16 "$name" $((pe + 20)))))
code=$(($(u32 "$name" $((first_section + 20))) + 16))
table=$(u32 "$name" $((directories + 32)))
size=$(stat -c %s unsigned.dll)
tampered=(
  # what is changed | offset, or "append" | the fault reported
  "a byte of the first section|$code|bytes differ outside the checksum"
  "the header's time stamp|$((pe + 8))|bytes differ outside the checksum"
  "a byte of the padding|$size|padding bytes are not zero"
  "the checksum|$((pe + 24 + 64))|is not the file's"
  "the type of the certificate entry|$((table + 6))|malformed certificate entry"
  "a byte after the certificate table|append|does not run to the end of the file"
)
if [ "$table" = "$size" ]; then
  echo "note: $name needs no padding, so the padding row cannot change one"
fi
for row in "${tampered[@]}"; do
  IFS='|' read -r what offset fault <<<"$row"
  if [ "$offset" = "$size" ] && [ "$table" = "$size" ]; then continue; fi
  cp "$name" tampered.dll
  if [ "$offset" = append ]; then printf '\0' >>tampered.dll; else flip tampered.dll "$offset"; fi
  if ! output=$(compare unsigned.dll tampered.dll) && grep -q "$fault" <<<"$output"; then
    check ok "a change to $what is reported: $fault"
  else
    echo "$output"
    check failed "a change to $what is reported: $fault"
  fi
done

# Refusals: each exits nonzero, says why, and leaves every DLL given unsigned.
mkdir fake
write_unsigning_signer fake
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
  # All or nothing: the good DLL before the bad one stays unsigned too.
  "signing text.dll failed|ORVIWIN_SIGN_PFX=signer.pfx|fresh.dll other.dll text.dll"
)
for row in "${cases[@]}"; do
  IFS='|' read -r message environment target <<<"$row"
  cp "$dll" fresh.dll
  cp "$dll" other.dll
  # shellcheck disable=SC2086
  before=$(sha256sum $target 2>/dev/null || true)
  set +e
  # shellcheck disable=SC2086
  output=$(env $environment bash "$sign" $target 2>&1)
  rc=$?
  set -e
  # shellcheck disable=SC2086
  after=$(sha256sum $target 2>/dev/null || true)
  if [ $rc -ne 0 ] && grep -q "$message" <<<"$output" && [ "$before" = "$after" ] &&
     [ -z "$(find . -maxdepth 1 -name '*.signing')" ]; then
    check ok "refused, unchanged: $message ($target)"
  else
    echo "exit $rc: $output"
    check failed "refused, unchanged: $message ($target)"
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
