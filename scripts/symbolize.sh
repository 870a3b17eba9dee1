#!/usr/bin/env bash
# Turns frames of a JVM crash log (orviwin64.dll+0x1a2b, or a whole line such
# as "C  [orviwin32.dll+0x1a2b]"; the ARM64 DLL orviwinarm64 and the Unicode
# DLLs orviwin64u, orviwin32u and orviwinarm64u too) into function, file and
# line, read from the
# DLL's debug file. Frames come from the arguments, or from standard input
# when there are none (scripts/symbolize.sh < hs_err_pid1234.log); frames of
# other DLLs are passed by.
# ORVIWIN_SYMBOLS names the directory that holds the DLLs and their .debug
# files (default: dist/ of this checkout).
set -euo pipefail
symbols=${ORVIWIN_SYMBOLS:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/dist}

# Lowercase hex of the CRC-32 that --add-gnu-debuglink stores, as its bytes
# lie in the file: gzip's trailer holds the same CRC, also little-endian.
file_crc() {
  gzip -c "$1" | tail -c 8 | od -An -tx1 -N4 | tr -d ' \n'
}

linked_crc() {
  # objdump -s prints an address, four groups of up to 8 hex digits, then text.
  "$1" -s -j .gnu_debuglink "$2" 2>/dev/null |
    awk '/^ [0-9a-f]+ / { sub(/^ [0-9a-f]+ /, ""); hex = substr($0, 1, 35); gsub(/ /, "", hex); printf "%s", hex }' |
    tail -c 8
}

declare -A checked=()
# Prints the debug file for a DLL name, after checking that it belongs to the
# DLL beside it; a debug file of another build would name the wrong lines.
debug_file_for() {
  local dll=$1 debug="$symbols/$1.debug" objdump=$2
  if [ ! -f "$debug" ]; then
    echo "symbolize: no debug file $debug" >&2
    return 1
  fi
  if [ -z "${checked[$dll]:-}" ]; then
    if [ -f "$symbols/$dll" ]; then
      local want have
      want=$(linked_crc "$objdump" "$symbols/$dll")
      have=$(file_crc "$debug")
      if [ -z "$want" ]; then
        echo "symbolize: $symbols/$dll has no debug link" >&2
        return 1
      fi
      if [ "$want" != "$have" ]; then
        echo "symbolize: $debug does not match $symbols/$dll (another build)" >&2
        return 1
      fi
    fi
    checked[$dll]=1
  fi
  echo "$debug"
}

symbolize_frame() {
  local dll=$1 offset=$2 objdump addr2line
  # The ARM64 DLLs are clang's, whose debug files GNU addr2line cannot read.
  case $dll in
    *32.dll | *32u.dll) objdump=i686-w64-mingw32-objdump addr2line=i686-w64-mingw32-addr2line ;;
    *arm64.dll | *arm64u.dll) objdump=/usr/lib/llvm-16/bin/llvm-objdump addr2line=/usr/lib/llvm-16/bin/llvm-addr2line ;;
    *) objdump=x86_64-w64-mingw32-objdump addr2line=x86_64-w64-mingw32-addr2line ;;
  esac
  local debug base address
  debug=$(debug_file_for "$dll" "$objdump") || return 1
  base=$("$objdump" -p "$debug" | sed -n 's/^ImageBase\s\+//p')
  # A crash log gives the offset from the module's base, wherever it loaded.
  address=$(printf '0x%x' $((16#$base + offset)))
  "$addr2line" -f -C -i -p -e "$debug" "$address" |
    sed -e 's| /orviwin/| |g' -e "1s|^|$dll+$(printf '0x%x' "$offset"): |"
}

frame_pattern='([A-Za-z0-9_.-]+\.[Dd][Ll][Ll])\+(0[xX][0-9a-fA-F]+)'
status=0
found=0
# Frames of the JVM and of Windows in the same log have no debug file here:
# they are passed by, and only a frame of ours that cannot be named fails.
symbolize_text() {
  local text=$1 dll
  while [[ $text =~ $frame_pattern ]]; do
    found=1
    dll=$(tr '[:upper:]' '[:lower:]' <<<"${BASH_REMATCH[1]}")
    case $dll in
      orviwin64.dll | orviwin32.dll | orviwin64u.dll | orviwin32u.dll | orviwinarm64.dll | orviwinarm64u.dll)
        symbolize_frame "$dll" "$((BASH_REMATCH[2]))" || status=1 ;;
    esac
    text=${text#*"${BASH_REMATCH[0]}"}
  done
}

usage() {
  echo "usage: scripts/symbolize.sh FRAME... (a frame looks like orviwin64.dll+0x1a2b)" >&2
  exit 2
}
[ $# -gt 0 ] || [ ! -t 0 ] || usage
if [ $# -gt 0 ]; then
  for argument in "$@"; do
    symbolize_text "$argument"
  done
else
  while IFS= read -r line; do
    symbolize_text "$line"
  done
fi
[ $found = 1 ] || usage
exit $status
