#!/usr/bin/env bash
# Signs what ships with Authenticode, all or nothing.
#   scripts/sign.sh [DIST]   every orviwin*.dll of DIST (default: dist/ of this
#                            checkout), then orviwin.jar and the Maven repository
#                            DIST/maven, assembled again around the signed DLLs
#   scripts/sign.sh DLL...   those DLLs alone
#   ORVIWIN_SIGN_PFX            the PKCS#12 file with the key and its certificate chain
#   ORVIWIN_SIGN_PASSWORD       its password (may be empty, must be set)
#   ORVIWIN_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamp server, used when set
#   ORVIWIN_SIGN_BUILD          the build tree whose classes the jar holds
#                               (default: build/x64 of this checkout)
# Every DLL is signed into a copy and the copy's signature verified against the
# certificates of the PKCS#12 file. Only when all of them verify do they replace
# the originals, together: a directory is signed in a staged copy of itself that
# takes its place at the end, once its jar holds exactly the signed DLLs and
# differs from the unsigned jar in nothing else. A refusal leaves every file as
# it was.
# The password reaches openssl and osslsigncode through the environment and a
# pipe, never on a command line.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

fail() {
  echo "sign.sh: $*" >&2
  exit 1
}

dist=""
if [ $# = 0 ]; then
  dist=$repo/dist
  [ -d "$dist" ] || fail "no $dist to sign: build it with scripts/build.sh (usage: scripts/sign.sh [DIST] or scripts/sign.sh DLL...)"
elif [ $# = 1 ] && [ -d "$1" ]; then
  dist=$1
fi
for tool in osslsigncode openssl; do
  command -v "$tool" >/dev/null || fail "$tool is missing: apt-get install osslsigncode openssl"
done
[ -n "${ORVIWIN_SIGN_PFX:-}" ] || fail "ORVIWIN_SIGN_PFX is not set (the PKCS#12 file to sign with)"
[ -n "${ORVIWIN_SIGN_PASSWORD+set}" ] || fail "ORVIWIN_SIGN_PASSWORD is not set (the PKCS#12 file's password)"
[ -f "$ORVIWIN_SIGN_PFX" ] || fail "no PKCS#12 file at $ORVIWIN_SIGN_PFX"
[ -r "$ORVIWIN_SIGN_PFX" ] || fail "cannot read $ORVIWIN_SIGN_PFX"
if [ -n "$dist" ]; then
  dist=$(cd "$dist" && pwd)
  shopt -s nullglob
  shipped=("$dist"/orviwin*.dll)
  shopt -u nullglob
  [ ${#shipped[@]} -gt 0 ] || fail "no orviwin*.dll in $dist"
  build=${ORVIWIN_SIGN_BUILD:-$repo/build/x64}
  if [ -f "$dist/orviwin.jar" ]; then
    for tool in cmake jar; do
      command -v "$tool" >/dev/null || fail "$tool is missing, to assemble the jar again around the signed DLLs"
    done
    [ -f "$build/package-inputs.cmake" ] ||
      fail "no configured build tree at $build to assemble the jar from (ORVIWIN_SIGN_BUILD)"
  fi
else
  for dll in "$@"; do
    [ -f "$dll" ] || fail "no DLL at $dll"
  done
fi

work=$(mktemp -d)
stage=""
pending=()
cleanup() {
  rm -rf "$work"
  if [ -n "$stage" ]; then rm -rf "$stage"; fi
  if [ ${#pending[@]} -gt 0 ]; then rm -f "${pending[@]}"; fi
}
trap cleanup EXIT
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

# sign_into DLL SIGNED: signs DLL into the new file SIGNED and verifies it.
sign_into() {
  local dll=$1 signed=$2 name
  name=$(basename "$dll")
  # osslsigncode reads the password from a file: here a pipe that only it sees.
  if ! osslsigncode sign -pkcs12 "$ORVIWIN_SIGN_PFX" -readpass <(printf '%s' "$ORVIWIN_SIGN_PASSWORD") \
       -h sha256 -n "$name" "${timestamp[@]}" -in "$dll" -out "$signed" >"$work/sign.log" 2>&1; then
    fail "signing $name failed: $(grep -v '^$' "$work/sign.log" | tail -n 3 | tr '\n' ' ')"
  fi
  verify "$signed" "$name"
  chmod --reference="$dll" "$signed"
}

# verify FILE NAME: FILE carries a valid signature of our certificate chain.
verify() {
  local command=(osslsigncode verify -in "$1" -CAfile "$trusted")
  if [ ${#timestamp[@]} -gt 0 ]; then
    command+=(-TSA-CAfile "$trusted")
  fi
  if ! "${command[@]}" >"$work/verify.log" 2>&1; then
    fail "$2 is not validly signed after signing: $(grep -i 'fail\|error' "$work/verify.log" | head -n 3 | tr '\n' ' ')"
  fi
}

if [ -z "$dist" ]; then
  # Each DLL goes to a copy in the work directory; they replace the originals
  # only once every one is signed and verified.
  dlls=("$@")
  for i in "${!dlls[@]}"; do
    sign_into "${dlls[i]}" "$work/$i.dll"
  done
  # Beside each original first, so that the last step is a rename.
  for i in "${!dlls[@]}"; do
    pending+=("${dlls[i]}.signing")
    cp -p "$work/$i.dll" "${dlls[i]}.signing"
  done
  for dll in "${dlls[@]}"; do
    mv -f "$dll.signing" "$dll"
    echo "signed: $dll"
  done
  pending=()
  for dll in "$@"; do
    if [ -f "$(dirname "$dll")/orviwin.jar" ]; then
      echo "sign.sh: note: $(dirname "$dll")/orviwin.jar still carries the DLLs as they were;" \
           "scripts/sign.sh $(dirname "$dll") signs the DLLs and refreshes the jars together" >&2
      break
    fi
  done
  exit 0
fi

# A staged copy of the whole directory beside it, on the same file system, so
# that it takes the directory's place by a rename.
stage=$(mktemp -d "$(dirname "$dist")/.$(basename "$dist").signing.XXXXXX")
chmod --reference="$dist" "$stage"
cp -a "$dist/." "$stage/"
for dll in "${shipped[@]}"; do
  name=$(basename "$dll")
  sign_into "$stage/$name" "$work/$name"
  mv -f "$work/$name" "$stage/$name"
done

# jar_listing JAR: each entry's name and date in the jar's order, and its size
# unless it is a DLL.
jar_listing() {
  TZ=UTC jar tvf "$1" | awk '{ if ($NF !~ /\.dll$/) printf "%s ", $1; $1 = ""; print }'
}

# The jar, its Maven copy and their checksums may change, and only by the DLLs
# they carry; every other file of the directory stays as it was.
check_refreshed() {
  local file rel list_old list_new sum algorithm
  list_old=$(cd "$dist" && find . -type f | sort)
  list_new=$(cd "$stage" && find . -type f | sort)
  [ "$list_old" = "$list_new" ] ||
    fail "assembling the jar again added or removed files: $(diff <(echo "$list_old") <(echo "$list_new") | grep '^[<>]' | tr '\n' ' ')"
  while IFS= read -r rel; do
    rel=${rel#./}
    file=$stage/$rel
    cmp -s "$dist/$rel" "$file" && continue
    case $rel in
      orviwin*.dll | orviwin.jar) continue ;;
      maven/*.md5 | maven/*.sha1 | maven/*.sha256 | maven/*.sha512)
        cmp -s "${file%.*}" "$stage/orviwin.jar" && continue ;;
      maven/*) cmp -s "$file" "$stage/orviwin.jar" && continue ;;
    esac
    fail "assembling the jar again changed $rel as well: $dist and the build tree $build are not of one build"
  done <<<"$list_new"
  # Every checksum of the Maven repository is that of its file.
  while IFS= read -r -d '' file; do
    algorithm=${file##*.}
    sum=$("${algorithm}sum" "${file%.*}" | cut -d' ' -f1)
    [ "$(tr -d ' \n' <"$file")" = "$sum" ] || fail "the checksum ${file#"$stage"/} does not match its file"
  done < <(find "$stage" -path "$stage/maven/*" \( -name '*.md5' -o -name '*.sha1' -o -name '*.sha256' -o -name '*.sha512' \) -print0)
  # The same entries in the same order with the same dates; every entry but the
  # DLLs has the same bytes, and each DLL is the signed one beside the jar.
  [ "$(jar_listing "$dist/orviwin.jar")" = "$(jar_listing "$stage/orviwin.jar")" ] ||
    fail "the jar assembled again lists other entries, sizes or dates than $dist/orviwin.jar"
  mkdir "$work/unsigned-jar" "$work/signed-jar"
  (cd "$work/unsigned-jar" && jar xf "$dist/orviwin.jar")
  (cd "$work/signed-jar" && jar xf "$stage/orviwin.jar")
  diff -r -q -x '*.dll' "$work/unsigned-jar" "$work/signed-jar" >/dev/null ||
    fail "the jar assembled again differs from $dist/orviwin.jar beyond its DLLs"
  while IFS= read -r -d '' file; do
    cmp -s "$file" "$stage/$(basename "$file")" ||
      fail "the jar's ${file#"$work/signed-jar"/} is not the signed $(basename "$file")"
  done < <(find "$work/signed-jar" -name '*.dll' -print0)
}

if [ -f "$stage/orviwin.jar" ]; then
  # Dated as the unsigned build was (its Maven metadata carries the date to the
  # second), not at the commit checked out now.
  epoch=${SOURCE_DATE_EPOCH:-}
  metadata=$(find "$dist" -path "$dist/maven/*" -name maven-metadata.xml | head -n 1)
  if [ -z "$epoch" ] && [ -n "$metadata" ]; then
    updated=$(sed -n 's|.*<lastUpdated>\([0-9]\{14\}\)</lastUpdated>.*|\1|p' "$metadata")
    if [ -n "$updated" ]; then
      epoch=$(date -u -d "${updated:0:8} ${updated:8:2}:${updated:10:2}:${updated:12:2}" +%s)
    fi
  fi
  if ! (if [ -n "$epoch" ]; then export SOURCE_DATE_EPOCH=$epoch; fi
        cmake -DBUILD="$build" -DDIST="$stage" -DSTAGE="$work/jar-stage" -P "$repo/cmake/package.cmake") \
        >"$work/package.log" 2>&1; then
    fail "assembling the jar around the signed DLLs failed: $(grep -v '^$' "$work/package.log" | tail -n 3 | tr '\n' ' ')"
  fi
  check_refreshed
fi

old=$stage.old
mv "$dist" "$old"
if ! mv "$stage" "$dist"; then
  mv "$old" "$dist"
  fail "could not move the signed files into $dist; it is as it was"
fi
stage=$old
for dll in "${shipped[@]}"; do
  echo "signed: $dll"
done
if [ -f "$dist/orviwin.jar" ]; then
  echo "assembled again around the signed DLLs: $dist/orviwin.jar${metadata:+ and $dist/maven}"
fi
