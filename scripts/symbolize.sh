#!/usr/bin/env bash
# Turns frames of a JVM crash log (orviwin64.dll+0x1a2b, or a whole line such
# as "C  [orviwin32.dll+0x1a2b]"; the ARM64 DLL orviwinarm64 and the Unicode
# DLLs orviwin64u, orviwin32u and orviwinarm64u too) into function, file and
# line, read from the
# DLL's debug file. Frames come from the arguments, or from standard input
# when there are none (scripts/symbolize.sh < hs_err_pid1234.log, where an
# address the log gives as "0x... orviwin64.dll" is placed by the log's list of
# dynamic libraries); frames of other DLLs are passed by. A copy extracted from
# the jar (orviwin64-CRC-LENGTH.dll) is named by the DLL it copies.
# ORVIWIN_SYMBOLS names the directory that holds the DLLs and their .debug
# files (default: dist/ of this checkout).
set -euo pipefail
symbols=${ORVIWIN_SYMBOLS:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/dist}
# Our DLLs, from cmake/dlls.list: ours names one of them, named_ours one or a
# copy the jar extracted from it (orviwin64-CRC-LENGTH.dll).
mapfile -t dll_names < <(awk '/^[a-z0-9]/ { print $3 ".dll"; print $4 ".dll" }' "$(dirname "${BASH_SOURCE[0]}")/../cmake/dlls.list")
ours() {
  local name
  for name in "${dll_names[@]}"; do [ "$1" = "$name" ] && return 0; done
  return 1
}
named_ours() {
  local name
  for name in "${dll_names[@]}"; do [[ $1 == "${name%.dll}"*.dll ]] && return 0; done
  return 1
}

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

# The DLL whose debug file names a loaded copy: the copy extracted from the jar
# (orviwin64-CRC-LENGTH.dll) is named by its content, which must be that of the
# DLL in the symbols directory.
shipped_name() {
  local name=$1
  if [[ $name =~ ^(orviwin(64|32|arm64)u?)-([0-9a-f]{8})-([0-9]+)\.dll$ ]]; then
    local shipped=${BASH_REMATCH[1]}.dll crc=${BASH_REMATCH[3]} length=${BASH_REMATCH[4]} have
    if [ -f "$symbols/$shipped" ]; then
      # file_crc gives the CRC's bytes little-endian; the name holds it as a number.
      have=$(file_crc "$symbols/$shipped" | sed -E 's/(..)(..)(..)(..)/\4\3\2\1/')
      if [ "$have" != "$crc" ] || [ "$(stat -c %s "$symbols/$shipped")" != "$length" ]; then
        echo "symbolize: $name is not a copy of $symbols/$shipped (another build)" >&2
        return 1
      fi
    fi
    name=$shipped
  fi
  echo "$name"
}

# symbolize_frame DLL OFFSET [NAME]: NAME is how the log named the DLL (default DLL).
symbolize_frame() {
  local dll=$1 offset=$2 shown=${3:-$1} objdump addr2line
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
    sed -e 's| /orviwin/| |g' -e "1s|^|$shown+$(printf '0x%x' "$offset"): |"
}

frame_pattern='([A-Za-z0-9_.-]+\.[Dd][Ll][Ll])\+(0[xX][0-9a-fA-F]+)'
status=0
found=0
# Frames of the JVM and of Windows in the same log have no debug file here:
# they are passed by, and only a frame of ours that cannot be named fails.
symbolize_text() {
  local text=$1 dll seen offset
  while [[ $text =~ $frame_pattern ]]; do
    found=1
    dll=$(tr '[:upper:]' '[:lower:]' <<<"${BASH_REMATCH[1]}")
    offset=$((BASH_REMATCH[2]))
    seen=$dll
    if named_ours "$dll"; then
      if dll=$(shipped_name "$dll"); then
        ! ours "$dll" || symbolize_frame "$dll" "$offset" "$seen" || status=1
      else
        status=1
      fi
    fi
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
  mapfile -t lines
  # A JVM's crash log also gives bare addresses in a DLL among its stack slots
  # ("stack at sp + 3 slots: 0x00000002ce7e2beb orviwin64.dll"), with the DLL's
  # base in its list of dynamic libraries; such an address is the frame at
  # its offset from that base. HotSpot under Wine lists no native frame below
  # the first one of a DLL loaded after the JVM started: this is how ours show.
  declare -A bases=()
  library_pattern='^0x([0-9a-fA-F]+) - 0x[0-9a-fA-F]+[[:space:]]+(.*[\\/])?([A-Za-z0-9_.-]+\.[Dd][Ll][Ll])$'
  address_pattern='^stack at sp \+ [0-9]+ slots: 0x([0-9a-fA-F]+) ([A-Za-z0-9_.-]+\.[Dd][Ll][Ll])($|[^+A-Za-z0-9_.-])'
  for line in "${lines[@]}"; do
    line=${line%$'\r'}
    if [[ $line =~ $library_pattern ]]; then
      bases[$(tr '[:upper:]' '[:lower:]' <<<"${BASH_REMATCH[3]}")]=${BASH_REMATCH[1]}
    fi
  done
  for line in "${lines[@]}"; do
    line=${line%$'\r'}
    symbolize_text "$line"
    if [[ $line =~ $address_pattern ]]; then
      dll=$(tr '[:upper:]' '[:lower:]' <<<"${BASH_REMATCH[2]}")
      address=${BASH_REMATCH[1]}
      # A slot may also hold a pointer to the DLL's data, which names no function
      # (llvm-addr2line, for the ARM64 DLLs, names the symbol there but no line).
      if named_ours "$dll" && [ -n "${bases[$dll]:-}" ] &&
         [ $((16#$address)) -ge $((16#${bases[$dll]})) ] &&
         shipped=$(shipped_name "$dll" 2>/dev/null) &&
         named=$(symbolize_frame "$shipped" $((16#$address - 16#${bases[$dll]})) "$dll" 2>/dev/null) &&
         [[ $named != *": ?? at "* && $named != *" at ??:"* ]]; then
        found=1
        echo "$named"
      fi
    fi
  done
fi
[ $found = 1 ] || usage
exit $status
