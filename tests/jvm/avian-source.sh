#!/usr/bin/env bash
# The JVM of the Java tests is built from a source named by ORVIWIN_AVIAN_SOURCE.
# Nothing of that source runs unless every file its build uses matches the
# digests in avian.sha256 beside this script, and the build runs from a copy
# checked after copying, so the source cannot change between check and use.
#   avian-source.sh check SOURCE         exit 0, or why not on standard error and exit 1
#   avian-source.sh build SOURCE OUTDIR  the JVM into OUTDIR, from OUTDIR/source
set -euo pipefail
digests="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/avian.sha256"
mode=${1:?usage: avian-source.sh check SOURCE | build SOURCE OUTDIR}
source_dir=${2:?usage: avian-source.sh check SOURCE | build SOURCE OUTDIR}

mapfile -t files < <(awk '{ print $2 }' "$digests")

# Whether DIR holds exactly the pinned files (build.sh applies every
# patches/*.diff, so one more there would run unchecked) with their digests.
verify() {
  local dir=$1 file extra=()
  if [ ! -d "$dir" ]; then
    echo "the JVM source $dir does not exist" >&2
    return 1
  fi
  for file in "${files[@]}"; do
    if [ ! -f "$dir/$file" ]; then
      echo "the JVM source $dir lacks $file, which $digests pins" >&2
      return 1
    fi
  done
  for file in "$dir"/patches/*.diff; do
    [ -e "$file" ] || continue
    grep -qxF "patches/${file##*/}" < <(printf '%s\n' "${files[@]}") || extra+=("patches/${file##*/}")
  done
  if [ ${#extra[@]} -gt 0 ]; then
    echo "the JVM source $dir holds ${extra[*]}, which $digests does not pin" >&2
    return 1
  fi
  local failed
  failed=$(cd "$dir" && sha256sum --check --strict "$digests" 2>/dev/null | sed -n 's/: FAILED.*$//p') || true
  if [ -n "$failed" ]; then
    echo "the JVM source $dir does not match $digests:" $failed >&2
    return 1
  fi
  # Unreadable or malformed entries fail the check without a FAILED line.
  (cd "$dir" && sha256sum --check --strict --quiet "$digests" >/dev/null 2>&1) || {
    echo "the JVM source $dir could not be checked against $digests" >&2
    return 1
  }
}

case $mode in
  check)
    verify "$source_dir"
    ;;
  build)
    out=${3:?usage: avian-source.sh build SOURCE OUTDIR}
    mkdir -p "$out"
    copy="$out/source"
    rm -rf "$copy"
    mkdir -p "$copy/patches"
    for file in "${files[@]}"; do
      cp "$source_dir/$file" "$copy/$file"
    done
    verify "$copy" || { echo "avian-source.sh: refusing to build the JVM" >&2; exit 1; }
    bash "$copy/build.sh" "$out"
    ;;
  *)
    echo "usage: avian-source.sh check SOURCE | build SOURCE OUTDIR" >&2
    exit 2
    ;;
esac
