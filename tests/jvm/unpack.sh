#!/usr/bin/env bash
# How a JVM of one width finds the DLL when no one placed it: each case starts
# the JVM with LoadProbe (one Registry call) under its own properties, then
# checks the start's answer and what it left in the extraction directory.
# Prints the load time of each start. Run by CTest, like run.sh.
set -uo pipefail
: "${ORVIWIN_JVM_BITS:?run by CTest}"
source "$(dirname "${BASH_SOURCE[0]}")/jvm.sh"

start_from_dist
other=orviwin$((96 - ORVIWIN_JVM_BITS))

failures=0
fail() {
  echo "FAILED $case: $*"
  failures=$((failures + 1))
}

# probe NAME=VALUE...: one start with an empty java.library.path; its output in $output, status in $status.
probe() {
  output=$("${launch[@]}" -Davian.jni.strict=true "-Djava.library.path=$(winpath "$work/empty")" \
    -cp "$(winpath "$ORVIWIN_JVM_CLASSES");$(winpath "$jar")" orviwin.jvmtest.LoadProbe "$@" 2>&1 | tr -d '\r')
  status=${PIPESTATUS[0]}
  printf '%s\n' "$output" >>"$work/starts.txt"
  echo "  $case: ${output%%$'\n'*}"
}
expect_loaded() {
  [ "$status" -eq 0 ] && [[ $output == "loaded in "* ]] || fail "not loaded (status $status): $output"
}
expect_error() {
  local part
  [ "$status" -eq 3 ] || fail "no UnsatisfiedLinkError (status $status): $output"
  for part in "$@"; do
    [[ $output == *"$part"* ]] || fail "the message lacks '$part': $output"
  done
}
# The copies of this width in DIRECTORY, one name a line.
copies() {
  (cd "$1" && ls -1 2>/dev/null | grep "^$library-" || true)
}
# DIRECTORY holds exactly one copy, the DLL of dist/ byte for byte, and no temporary file.
expect_one_good_copy() {
  local names
  copy=""
  names=$(copies "$1")
  [ "$(wc -l <<<"$names")" -eq 1 ] && [[ $names == *.dll ]] || { fail "copies in $1: $(echo $names)"; return; }
  cmp -s "$1/$names" "$dist/$library.dll" || fail "$names differs from $dist/$library.dll"
  copy=$names
}

case=first_start_extracts
dir=$work/cache
probe "orviwin.tmpdir=$(winpath "$work")\\cache"
expect_loaded
expect_one_good_copy "$dir"
name=$copy

case=later_start_compares
probe "orviwin.tmpdir=$(winpath "$dir")"
expect_loaded
expect_one_good_copy "$dir"

# A copy of the right name holding other bytes (the tier's helper DLL, which
# binds none of Registry's natives) is replaced, never loaded.
case=changed_copy_is_replaced
mkdir -p "$work/changed"
cp "$ORVIWIN_JVM_LIBRARIES/orviwin_jvm_helper.dll" "$work/changed/$name"
probe "orviwin.tmpdir=$(winpath "$work/changed")"
expect_loaded
expect_one_good_copy "$work/changed"

# A copy of an older build and a temporary file an ended process left are
# removed; the other width's copy is that width's to manage.
case=older_build_is_removed
mkdir -p "$work/older"
cp "$ORVIWIN_JVM_LIBRARIES/orviwin_jvm_helper.dll" "$work/older/$library-0badc0de-4096.dll"
cp "$ORVIWIN_JVM_LIBRARIES/orviwin_jvm_helper.dll" "$work/older/$other-0badc0de-4096.dll"
touch -d '1 hour ago' "$work/older/$library-123.tmp"
touch "$work/older/$library-456.tmp"
probe "orviwin.tmpdir=$(winpath "$work/older")"
expect_loaded
[ ! -e "$work/older/$library-0badc0de-4096.dll" ] || fail "the older build's copy is still there"
[ ! -e "$work/older/$library-123.tmp" ] || fail "the old temporary file is still there"
[ -e "$work/older/$library-456.tmp" ] || fail "a fresh temporary file (another process's, mid-write) was removed"
[ -e "$work/older/$other-0badc0de-4096.dll" ] || fail "the other width's copy was removed"

# Two processes at the same moment on one empty directory.
case=two_processes_at_once
mkdir -p "$work/race"
for i in 1 2; do
  (probe "orviwin.tmpdir=$(winpath "$work/race")"; echo "$status" >"$work/race-$i.status"; echo "$output" >"$work/race-$i.output") &
done
wait
for i in 1 2; do
  status=$(cat "$work/race-$i.status") output=$(cat "$work/race-$i.output")
  expect_loaded
done
expect_one_good_copy "$work/race"

case=library_path_right
probe "orviwin.library.path=$(winpath "$dist")" "orviwin.tmpdir=$(winpath "$work")\\unused"
expect_loaded
[ ! -e "$work/unused" ] || fail "the jar's copy was extracted as well"

case=library_path_wrong
probe "orviwin.library.path=$(winpath "$work/empty")" "orviwin.tmpdir=$(winpath "$work")\\unused"
expect_error "$(winpath "$work/empty")\\$library.dll" orviwin.library.path
[ ! -e "$work/unused" ] || fail "the jar's copy was tried after orviwin.library.path"

# A regular file where the directory should be: nothing can be written there.
case=unwritable_directory
touch "$work/file"
probe "orviwin.tmpdir=$(winpath "$work/file")\\sub"
expect_error "$(winpath "$work/file")\\sub" "orviwin.tmpdir" "java.library.path="

case=path_beyond_ascii
probe "orviwin.tmpdir=$(winpath "$work")\\caf{u00e9}"
expect_error "outside ASCII" "orviwin.tmpdir"
[ ! -e "$work/café" ] || fail "the directory was made"

case=nounpack_lists_the_places
probe orviwin.nounpack=true
expect_error "Cannot load $library.dll (os.arch=" "sun.arch.data.model=" "java.library.path=$(winpath "$work/empty")" \
  "not extracted, since orviwin.nounpack=true"

case=arm64_is_refused
probe os.arch=aarch64 sun.arch.data.model=64
expect_error "orviwin ships no DLL for the architecture windows-aarch64: os.arch=aarch64, sun.arch.data.model=64"

# The Unicode build comes out of the jar under its own name, beside the default one.
case=unicode_build_is_extracted
mkdir -p "$work/unicode"
probe "orviwin.text=unicode" "orviwin.tmpdir=$(winpath "$work/unicode")"
expect_loaded
names=$(cd "$work/unicode" && ls -1 | grep "^${library}u-" || true)
[ "$(wc -l <<<"$names")" -eq 1 ] && [[ $names == *.dll ]] && cmp -s "$work/unicode/$names" "$dist/${library}u.dll" ||
  fail "copies in $work/unicode: $(ls "$work/unicode" | tr '\n' ' ')"

case=unknown_text_is_refused
probe "orviwin.text=utf8" "orviwin.tmpdir=$(winpath "$work/unicode")"
expect_error "orviwin.text=utf8 is not one of ansi and unicode"

case=every_start
jni_check "$work/starts.txt" || failures=$((failures + 1))
echo "unpack $library: $failures failed"
[ $failures -eq 0 ]
