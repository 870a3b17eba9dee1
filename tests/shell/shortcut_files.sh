#!/usr/bin/env bash
# Writes shortcut files through the DLL under Wine (shortcut_files.exe) and
# reads each back with lnkinfo, a reader from outside the project. The show
# command is read from the file header itself (offset 0x3C), which this
# lnkinfo does not print correctly; a "utf16" line is text whose UTF-16LE must
# be in the file (this lnkinfo decodes a surrogate pair wrongly).
set -euo pipefail
wine_run=$1 writer=$2 directory=$3
rm -rf "$directory"
mkdir -p "$directory"
windows_directory="Z:${directory//\//\\}"
"$wine_run" "$writer" "$windows_directory"

status=0
count=0
for expect in "$directory"/*.expect; do
  name=$(basename "$expect" .expect)
  file="$directory/$(sed -n 's/^file\t//p' "$expect")"
  count=$((count + 1))
  if [ ! -f "$file" ]; then
    echo "FAILED $name: no file $file"
    status=1
    continue
  fi
  info=$(lnkinfo "$file")
  before=$status
  status=0
  while IFS= read -r line; do
    case "$line" in
      file$'\t'*) ;;
      show$'\t'*)
        want=${line#show$'\t'}
        got=$(od -An -t u4 -j 60 -N 4 "$file" | tr -d ' ')
        if [ "$got" != "$want" ]; then
          echo "FAILED $name: show command $got, expected $want"
          status=1
        fi
        ;;
      utf16$'\t'*)
        want=$(printf '%s' "${line#utf16$'\t'}" | iconv -f UTF-8 -t UTF-16LE | od -An -tx1 | tr -d ' \n')
        if ! od -An -tx1 "$file" | tr -d ' \n' | grep -q "$want"; then
          echo "FAILED $name: the UTF-16 of '${line#utf16$'\t'}' is not in the file"
          status=1
        fi
        ;;
      '!'*)
        key=${line#!}
        if grep -q "^	$key	*: " <<<"$info"; then
          echo "FAILED $name: $key is there: $(grep "^	$key	*: " <<<"$info")"
          status=1
        fi
        ;;
      *)
        key=${line%%$'\t'*}
        want=${line#*$'\t'}
        got=$(sed -n "s/^	$key	*: //p" <<<"$info")
        if [ "$got" != "$want" ]; then
          echo "FAILED $name: $key '$got', expected '$want'"
          status=1
        fi
        ;;
    esac
  done <"$expect"
  [ $status -eq 0 ] && echo "ok $name"
  [ $before -eq 0 ] || status=$before
done
if [ $count -eq 0 ]; then
  echo "FAILED: no shortcut was described"
  status=1
fi
exit $status
