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
# Every load of the foreign DLL (tests/jvm/marker.c) appends a line here.
marker=$work/marker.txt
export ORVIWIN_JVM_MARKER
ORVIWIN_JVM_MARKER=$(winpath "$work")\\marker.txt
foreign=$ORVIWIN_JVM_LIBRARIES/orviwin_jvm_marker.dll
marker_runs() {
  if [ -f "$marker" ]; then grep -c ran "$marker"; else echo 0; fi
}

failures=0
fail() {
  echo "FAILED $case: $*"
  failures=$((failures + 1))
}

# probe [-DOPTION...] [--MODE ARGUMENT...] NAME=VALUE...: one start with an empty java.library.path (or $library_path when set), in the
# directory $in when set, with the environment variable $setenv (NAME=VALUE) when set; its output in
# $output, status in $status. HotSpot's complaints about what Wine lacks are left out of the output.
probe() {
  local prefix=("${launch[@]}") part options=() arguments=()
  # -D and -X options go to the JVM, the rest to LoadProbe.
  for part in "$@"; do
    case $part in
      -D* | -X*) options+=("$part") ;;
      *) arguments+=("$part") ;;
    esac
  done
  if [ -n "${setenv:-}" ]; then
    # The same start, with the JVM started by the tier's setenv.exe.
    prefix=()
    for part in "${launch[@]}"; do
      if [ "$part" = "$jvm" ]; then
        prefix+=("$ORVIWIN_JVM_LIBRARIES/orviwin_jvm_setenv.exe" "$setenv" "$(winpath "$jvm")")
      else
        prefix+=("$part")
      fi
    done
  fi
  output=$(cd "${in:-.}" && "${prefix[@]}" "${options[@]}" -Davian.jni.strict=true "-Djava.library.path=$(winpath "${library_path:-$work/empty}")" \
    -cp "$(winpath "$ORVIWIN_JVM_CLASSES");$(winpath "${probe_jar:-$jar}")" orviwin.jvmtest.LoadProbe "${arguments[@]}" 2>&1 | tr -d '\r' |
    grep -av '^OpenJDK .*VM warning: ' | grep -av '^WARNING: ')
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

# The directories and files some cases make are given away or opened to all; a later run removes them.
case=facts
probe --facts
facts=$output
nio=no
[[ $facts == *"java.nio.file=yes"* ]] && nio=yes
# Cases that set LOCALAPPDATA start the JVM through a Windows program of the tier.
can_setenv=no
[ $native -eq 0 ] && [[ ${jvm,,} == *.exe ]] && can_setenv=yes
not_run() {
  echo "  $case: not run: $*"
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
# The jar holds the DLL, so a directory it cannot be written to ends the search: nothing else is loaded.
case=unwritable_directory
touch "$work/file"
probe "orviwin.tmpdir=$(winpath "$work/file")\\sub"
expect_error "$(winpath "$work/file")\\sub" "orviwin.tmpdir"
[[ $output != *"java.library.path="* ]] || fail "System.loadLibrary was tried although the jar holds the DLL"

# A path is refused only for what the JVM cannot hand to the system: HotSpot
# gives System.load the path in its ANSI code page (sun.jnu.encoding), the
# built JVM only ASCII. A profile of José works out of the box.
if [ $nio = yes ]; then
  case=path_beyond_ascii_in_the_code_page
  probe "orviwin.tmpdir=$(winpath "$work")\\caf{u00e9}"
  expect_loaded
  expect_one_good_copy "$work/café"
  case=path_beyond_the_code_page
  probe "orviwin.tmpdir=$(winpath "$work")\\{u4e2d}"
  expect_error "(sun.jnu.encoding), which cannot carry all of its characters" "orviwin.tmpdir"
  [ ! -e "$work/中" ] || fail "the directory was made"
  case=profile_of_jose
  if [ $can_setenv = yes ]; then
    mkdir -p "$work/José/Local" "$work/José/Temp"
    setenv="LOCALAPPDATA=$(winpath "$work/José/Local")" probe "java.io.tmpdir=$(winpath "$work")\\Jos{u00e9}\\Temp"
    expect_loaded
    expect_one_good_copy "$work/José/Local/orviwin"
  else
    not_run "the JVM is not a Windows program that the tier can start with another LOCALAPPDATA"
  fi
else
  case=path_beyond_ascii
  probe "orviwin.tmpdir=$(winpath "$work")\\caf{u00e9}"
  expect_error "outside ASCII" "orviwin.tmpdir"
  [ ! -e "$work/café" ] || fail "the directory was made"
fi

# Relative overrides would resolve against the working directory: refused, and
# a DLL under them never runs.
mkdir -p "$work/relative-cwd/native"
cp "$foreign" "$work/relative-cwd/native/$library.dll"
case=relative_library_path_is_refused
before=$(marker_runs)
in=$work/relative-cwd probe orviwin.library.path=native
expect_error "orviwin.library.path=native is not an absolute path"
[ "$(marker_runs)" -eq "$before" ] || fail "the DLL under the relative path ran"
case=relative_tmpdir_is_refused
in=$work/relative-cwd probe orviwin.tmpdir=cache
expect_error "orviwin.tmpdir=cache: not an absolute path"
[ ! -e "$work/relative-cwd/cache" ] || fail "a directory was made in the working directory"

# A second class loader of the same JVM gets a working library (HotSpot loads
# one file into one class loader only: it gets a copy of its own).
case=two_class_loaders
mkdir -p "$work/loaders"
probe --two-loaders "orviwin.tmpdir=$(winpath "$work/loaders")"
[ "$status" -eq 0 ] && [[ $output == *"by each loader: true true" ]] || fail "status $status: $output"

# A class loader that merely claims to be an OSGi bundle's names the foreign
# DLL: it is not the jar's, so it never runs, and the jar's copy is loaded.
case=fake_bundle_loader
before=$(marker_runs)
mkdir -p "$work/fake-bundle"
probe --fake-bundle "$(winpath "$foreign")" "orviwin.tmpdir=$(winpath "$work/fake-bundle")"
[ "$status" -eq 0 ] && [[ $output == *"by each loader: true" ]] || fail "status $status: $output"
[ "$(marker_runs)" -eq "$before" ] || fail "the DLL the loader named ran"
expect_one_good_copy "$work/fake-bundle"

case=nounpack_lists_the_places
probe orviwin.nounpack=true
expect_error "Cannot load $library.dll (os.arch=" "sun.arch.data.model=" "java.library.path=$(winpath "$work/empty")" \
  "not extracted, since orviwin.nounpack=true"

# What a DLL of another machine is called, to this JVM.
if [ "$ORVIWIN_JVM_BITS" -eq 64 ]; then
  other_width="a 32-bit DLL, this JVM is 64-bit" arm64="an ARM64 DLL, this JVM is x86-64"
else
  other_width="a 64-bit DLL, this JVM is 32-bit" arm64="a 64-bit DLL, this JVM is 32-bit"
fi

# A JVM that says it is ARM64 gets the ARM64 DLL, which this JVM cannot load, by
# either way that loads a file: the header of its own launcher says what it is.
# The built JVM sets no java.home: it keeps the JVM's own reason, and is then
# given a java.home whose bin\java.exe is its own executable.
home=()
if [[ $facts != *"java.home=null"* ]]; then
  home=(none)
elif [[ ${jvm,,} == *.exe ]]; then
  case=arm64_claimed_without_java_home
  probe os.arch=aarch64 sun.arch.data.model=64
  expect_error "Cannot load orviwinarm64.dll (os.arch=aarch64, sun.arch.data.model=64)" "orviwinarm64-"
  [[ $output != *"this JVM is"* ]] || fail "a machine was named without a java.home to tell it"
  mkdir -p "$work/home/bin"
  cp "$jvm" "$work/home/bin/java.exe"
  home=("java.home=$(winpath "$work/home")")
fi
if [ ${#home[@]} -eq 0 ]; then
  case=arm64_claimed
  not_run "this JVM has no java.home, and no executable to give it one"
else
  [ "${home[0]}" = none ] && home=()
  says="$arm64 (by "
  case=arm64_claimed_takes_the_jar_copy
  probe os.arch=aarch64 sun.arch.data.model=64 "${home[@]}"
  expect_error "Cannot load orviwinarm64.dll (os.arch=aarch64, sun.arch.data.model=64)" "orviwinarm64-" \
    "extracted into " ": $says" "\\bin\\java.exe, whatever os.arch=aarch64 says): "
  case=arm64_claimed_takes_the_library_path
  probe os.arch=aarch64 sun.arch.data.model=64 "${home[@]}" "orviwin.library.path=$(winpath "$dist")"
  expect_error "Cannot load $(winpath "$dist")\\orviwinarm64.dll (orviwin.library.path=" ": $says" \
    "\\bin\\java.exe, whatever os.arch=aarch64 says): "
fi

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

# A DLL of the same name found first by the JVM's own search never runs: the
# jar's copy comes before System.loadLibrary, wherever the other one lies.
mkdir -p "$work/planted"
cp "$foreign" "$work/planted/$library.dll"
for way in java.library.path working_directory; do
  case=jar_copy_before_$way
  before=$(marker_runs)
  if [ $way = java.library.path ]; then
    library_path=$work/planted probe "orviwin.tmpdir=$(winpath "$work/cache")"
  else
    in=$work/planted probe "orviwin.tmpdir=$(winpath "$work/cache")"
  fi
  expect_loaded
  [ "$(marker_runs)" -eq "$before" ] || fail "the DLL on the $way ran"
done

# With the jar's copy turned off, java.library.path is searched as before.
case=nounpack_uses_the_library_path
library_path=$dist probe orviwin.nounpack=true "orviwin.tmpdir=$(winpath "$work")\\unused"
expect_loaded
[ ! -e "$work/unused" ] || fail "the jar's copy was extracted although orviwin.nounpack=true"

# A file in orviwin.library.path that is no DLL of this JVM says what it is.
mkdir -p "$work/pe"
fixture_pe() {
  local kind=$1 dir=$work/pe/$1
  mkdir -p "$dir"
  case $kind in
    other_width) cp "$dist/$other.dll" "$dir/$library.dll" ;;
    arm64)
      # The shipped ARM64 DLL of the same build, under this width's name.
      cp "$dist/orviwinarm64${library#orviwin[0-9][0-9]}.dll" "$dir/$library.dll" ;;
    text) echo "not a library" >"$dir/$library.dll" ;;
    empty) : >"$dir/$library.dll" ;;
    program) cp "$ORVIWIN_JVM_LIBRARIES/orviwin_jvm_racer.exe" "$dir/$library.dll" ;;
  esac
}
while IFS='|' read -r kind says; do
  case=library_path_holds_$kind
  fixture_pe "$kind"
  probe "orviwin.library.path=$(winpath "$work/pe/$kind")"
  expect_error "$(winpath "$work/pe/$kind")\\$library.dll" "orviwin.library.path" ": $says"
done <<EOF
other_width|$other_width
arm64|$arm64
text|not a DLL
empty|not a DLL
program|not a DLL
EOF

# Jars other than dist/'s: one whose DLL is the foreign one, one without the DLL.
entry=com/orvi/nalt/pemra/common/win32/native/windows-x86$([ "$ORVIWIN_JVM_BITS" -eq 64 ] && echo -64)/$library.dll
python3 - "$jar" "$work/foreign.jar" "$work/none.jar" "$entry" "$foreign" <<'EOF'
import sys, zipfile
source, foreign_jar, none_jar, entry, foreign = sys.argv[1:]
with zipfile.ZipFile(source) as jar, zipfile.ZipFile(foreign_jar, "w") as with_foreign, \
        zipfile.ZipFile(none_jar, "w") as without:
    for item in jar.infolist():
        data = jar.read(item)
        with_foreign.writestr(item, open(foreign, "rb").read() if item.filename == entry else data)
        if item.filename != entry:
            without.writestr(item, data)
EOF

# A verified copy that does not load is not written again into the next directory.
case=copy_that_fails_ends_the_search
if [ $can_setenv = yes ]; then
  mkdir -p "$work/fails/local" "$work/fails/tmp"
  before=$(marker_runs)
  ORVIWIN_JVM_MARKER_REFUSE=1 probe_jar=$work/foreign.jar setenv="LOCALAPPDATA=$(winpath "$work/fails/local")" \
    probe "java.io.tmpdir=$(winpath "$work/fails/tmp")"
  expect_error "extracted into $(winpath "$work/fails/local")\\orviwin"
  [ "$(marker_runs)" -eq $((before + 1)) ] || fail "the copy was loaded $(($(marker_runs) - before)) times, not once"
  [ -z "$(find "$work/fails/tmp" -name "$library-*")" ] || fail "the copy was written into java.io.tmpdir too"
  [[ $output != *"java.library.path="* ]] || fail "System.loadLibrary was tried although the jar holds the DLL"
else
  not_run "the JVM is not a Windows program that the tier can start with another LOCALAPPDATA"
fi

# A jar without the DLL names the whole entry, and leaves the DLL to java.library.path.
case=jar_without_the_dll
probe_jar=$work/none.jar probe "orviwin.tmpdir=$(winpath "$work")\\unused"
expect_error "the copy in the jar: the jar holds no $entry" "java.library.path=$(winpath "$work/empty")"
case=jar_without_the_dll_uses_the_library_path
probe_jar=$work/none.jar library_path=$dist probe "orviwin.tmpdir=$(winpath "$work")\\unused"
expect_loaded

# Empty properties count as unset: the default DLL, out of the jar, into %LOCALAPPDATA%\orviwin.
case=empty_properties_count_as_unset
if [ $can_setenv = yes ]; then
  mkdir -p "$work/empty-local"
  setenv="LOCALAPPDATA=$(winpath "$work/empty-local")" probe orviwin.library.path= orviwin.tmpdir= orviwin.text=
  expect_loaded
  expect_one_good_copy "$work/empty-local/orviwin"
else
  not_run "the JVM is not a Windows program that the tier can start with another LOCALAPPDATA"
fi

# A relative LOCALAPPDATA is ignored. What remains is java.io.tmpdir, used only
# where the JVM can check who may write there (java.nio.file).
case=relative_localappdata_is_ignored
if [ $can_setenv = yes ]; then
  mkdir -p "$work/relative/cwd" "$work/relative/tmp"
  in=$work/relative/cwd setenv=LOCALAPPDATA=relative probe "java.io.tmpdir=$(winpath "$work/relative/tmp")"
  [ ! -e "$work/relative/cwd/relative" ] || fail "a directory was made under the relative LOCALAPPDATA"
  if [ $nio = yes ]; then
    expect_loaded
    expect_one_good_copy "$work/relative/tmp/orviwin-$(id -un)"
  else
    expect_error "LOCALAPPDATA=relative: not an absolute path, ignored" "under java.io.tmpdir: not used" "orviwin.tmpdir"
    [ -z "$(ls -A "$work/relative/tmp")" ] || fail "java.io.tmpdir was used: $(ls "$work/relative/tmp")"
  fi
else
  not_run "the JVM is not a Windows program that the tier can start with another LOCALAPPDATA"
fi

# Another account made the predictable directory in a shared java.io.tmpdir
# first, holding its own DLL under the content name: that DLL never runs.
case=directory_made_in_advance_by_another_account
if [ $can_setenv = yes ]; then
  shared=$work/shared
  mkdir -p "$shared/orviwin-$(id -un)"
  cp "$foreign" "$shared/orviwin-$(id -un)/$name"
  chown -R 65534:65534 "$shared/orviwin-$(id -un)"
  chmod 1777 "$shared"
  before=$(marker_runs)
  mkdir -p "$work/shared-cwd"
  in=$work/shared-cwd setenv=LOCALAPPDATA=relative probe "java.io.tmpdir=$(winpath "$shared")"
  expect_error "orviwin.tmpdir"
  if [ $nio = yes ]; then
    expect_error "orviwin-$(id -un): owned by"
  fi
  [ "$(marker_runs)" -eq "$before" ] || fail "the other account's DLL ran"
  cmp -s "$shared/orviwin-$(id -un)/$name" "$foreign" || fail "the other account's file was changed"
else
  not_run "the JVM is not a Windows program that the tier can start with another LOCALAPPDATA"
fi

# Who may write to the directory (Wine shows a Unix owner other than the user
# as another account, and the mode bits as the access list: "other" is Everyone).
if [ $nio = yes ]; then
  mkdir -p "$work/foreign-owner" "$work/open" "$work/open-parent"
  chown 65534:65534 "$work/foreign-owner"
  chmod 777 "$work/open" "$work/open-parent"
  while IFS='|' read -r case dir says; do
    probe "orviwin.tmpdir=$(winpath "$dir")"
    expect_error "extracted into $(winpath "$dir"): " "$says" "set orviwin.tmpdir to a directory that only this user can write to"
    [ -z "$(find "$dir" -name "$library-*")" ] || fail "a copy was written there"
  done <<EOF
owned_by_another_account_is_refused|$work/foreign-owner|owned by
others_may_write_is_refused|$work/open|Everyone may write to it or delete from it
EOF
  # A directory the loader makes lets only this user write; under a parent that others may change it is not even made.
  case=new_directory_is_private
  mode=$(stat -c %a "$work/cache")
  [ $((0$mode & 002)) -eq 0 ] || fail "the new directory $work/cache has mode $mode"
  case=new_directory_under_an_open_parent
  probe "orviwin.tmpdir=$(winpath "$work/open-parent")\\new"
  expect_error "the directory $(winpath "$work/open-parent") above it: " "Everyone may rename or replace what it holds"
  [ -z "$(find "$work/open-parent" -name "$library-*")" ] || fail "a copy was written there"
  # The library's own directory, this user's but open to others (as an older release could leave it), is made private.
  case=own_directory_is_made_private
  if [ $can_setenv = yes ]; then
    mkdir -p "$work/own/orviwin"
    chmod 777 "$work/own/orviwin"
    setenv="LOCALAPPDATA=$(winpath "$work/own")" probe
    expect_loaded
    mode=$(stat -c %a "$work/own/orviwin")
    [ $((0$mode & 002)) -eq 0 ] || fail "the directory still has mode $mode"
  else
    not_run "the JVM is not a Windows program that the tier can start with another LOCALAPPDATA"
  fi
  # A directory above the copy that another account may change: it could re-point the path.
  case=directory_above_open_to_others
  mkdir -p "$work/open-above/cache"
  chmod 777 "$work/open-above"
  probe "orviwin.tmpdir=$(winpath "$work/open-above/cache")"
  expect_error "the directory $(winpath "$work/open-above") above it: " "Everyone may rename or replace what it holds"
  [ -z "$(find "$work/open-above" -name "$library-*")" ] || fail "a copy was written there"
  # The extraction directory's path through a link that another process keeps
  # re-pointing between a tree with the jar's copy and one with the foreign DLL
  # under the copy's name: a link anywhere on the path is refused, so the
  # foreign DLL never runs.
  case=repointed_directory
  mkdir -p "$work/flip/good/cache" "$work/flip/bad/cache"
  cp "$dist/$library.dll" "$work/flip/good/cache/$name"
  cp "$foreign" "$work/flip/bad/cache/$name"
  ln -sfn good "$work/flip/link"
  rm -f "$work/flip.stop"
  (while [ ! -e "$work/flip.stop" ]; do
     ln -sfn bad "$work/flip/link.new" && mv -T "$work/flip/link.new" "$work/flip/link"
     ln -sfn good "$work/flip/link.new" && mv -T "$work/flip/link.new" "$work/flip/link"
   done) &
  flipper=$!
  before=$(marker_runs) refused=0
  for ((i = 0; i < ${ORVIWIN_FLIP_STARTS:-8}; i++)); do
    # winpath would resolve the link on this side: the JVM is given the path through it.
    probe "orviwin.tmpdir=$(winpath "$work/flip")\\link\\cache" >/dev/null
    if [ "$status" -eq 3 ] && [[ $output == *"a link, junction or short name on the way"* ]]; then
      refused=$((refused + 1))
    else
      fail "start $i was not refused (status $status): $output"
    fi
  done
  touch "$work/flip.stop"
  wait $flipper
  ran=$(($(marker_runs) - before))
  echo "  $case: $refused of ${ORVIWIN_FLIP_STARTS:-8} starts refused the path, $ran ran the foreign DLL"
  [ $ran -eq 0 ] || fail "the foreign DLL ran in $ran starts"
  # A missing LOCALAPPDATA is skipped, not made; java.io.tmpdir serves.
  case=missing_localappdata_is_skipped
  if [ $can_setenv = yes ]; then
    mkdir -p "$work/missing-tmp"
    setenv="LOCALAPPDATA=$(winpath "$work")\\missing\\Local" probe "java.io.tmpdir=$(winpath "$work/missing-tmp")"
    expect_loaded
    [ ! -e "$work/missing" ] || fail "the missing LOCALAPPDATA was made: $(find "$work/missing")"
    expect_one_good_copy "$work/missing-tmp/orviwin-$(id -un)"
  else
    not_run "the JVM is not a Windows program that the tier can start with another LOCALAPPDATA"
  fi
else
  case=who_may_write
  not_run "this JVM has no java.nio.file to read a directory's owner and access list"
fi

# Under a security manager the load runs with the jar's own permissions: the
# grant the README lists is enough, whatever the caller has; without it the
# start says what is refused, and the DLL on java.library.path never runs.
if [ "${ORVIWIN_JVM_KIND:-}" = hotspot ]; then
  jar_url="file:/$(winpath "$jar" | tr '\\' /)"
  classes_url="file:/$(winpath "$ORVIWIN_JVM_CLASSES" | tr '\\' /)/-"
  readme=$(dirname "$0")/../../README.md
  # The README's grant, with its codeBase made the tier's jar.
  grant=$(sed -n '/^grant codeBase "file:\/C:\/Program Files\/Product\/lib\/orviwin.jar" {$/,/^};$/p' "$readme" |
    sed "s|file:/C:/Program Files/Product/lib/orviwin.jar|$jar_url|")
  [ -n "$grant" ] || fail "no grant for orviwin.jar in $readme"
  mkdir -p "$work/policy"
  printf '%s\ngrant codeBase "%s" { permission java.lang.RuntimePermission "exitVM.*"; };\n' "$grant" "$classes_url" \
    >"$work/policy/granted.policy"
  printf 'grant codeBase "%s" { permission java.lang.RuntimePermission "exitVM.*"; };\n' "$classes_url" \
    >"$work/policy/none.policy"
  # The grant lets it extract under the user's profile: %LOCALAPPDATA%\orviwin.
  case=security_manager_with_the_grant
  probe -Djava.security.manager=allow "-Djava.security.policy==$(winpath "$work/policy/granted.policy")" \
    --security-manager
  expect_loaded
  case=security_manager_without_the_grant
  before=$(marker_runs)
  library_path=$work/planted probe -Djava.security.manager=allow \
    "-Djava.security.policy==$(winpath "$work/policy/none.policy")" --security-manager
  expect_error "the security manager refuses" "grant orviwin's jar the permissions that its README lists"
  [ "$(marker_runs)" -eq "$before" ] || fail "the DLL on java.library.path ran"
else
  case=security_manager
  not_run "a security manager is shown on HotSpot"
fi

# Another process rewrites the copy all the time (the foreign DLL over it, then
# its own bytes back, every 150 us): the copy is held against writers from its
# check to its load, so the foreign DLL never runs.
case=copy_rewritten_while_loading
starts=${ORVIWIN_RACE_STARTS:-20}
if [ $nio = yes ]; then
  mkdir -p "$work/racing"
  probe "orviwin.tmpdir=$(winpath "$work/racing")"
  expect_loaded
  rm -f "$work/racing.stop"
  "$ORVIWIN_WINE_RUN" "$ORVIWIN_JVM_LIBRARIES/orviwin_jvm_racer.exe" "$(winpath "$work/racing")\\$name" \
    "$(winpath "$foreign")" "$(winpath "$work")\\racing.stop" >"$work/racer.txt" 2>&1 &
  racer=$!
  before=$(marker_runs) loads=0
  for ((i = 0; i < starts; i++)); do
    probe "orviwin.tmpdir=$(winpath "$work/racing")" >/dev/null
    if [ "$status" -eq 0 ] && [[ $output == "loaded in "* ]]; then
      loads=$((loads + 1))
    elif [ "$status" -ne 3 ]; then
      fail "start $i ended with status $status: $output"
    fi
  done
  touch "$work/racing.stop"
  wait $racer
  ran=$(($(marker_runs) - before))
  echo "  $case: $loads of $starts starts loaded the jar's copy, $ran ran the foreign DLL; $(tr -d '\r' <"$work/racer.txt")"
  [ $ran -eq 0 ] || fail "the foreign DLL ran in $ran of $starts starts"
  grep -q "racer: [1-9][0-9]* rewrites" "$work/racer.txt" || fail "the other process never rewrote the copy"
else
  not_run "this JVM has no java.nio.file to open the copy with writing refused; there only %LOCALAPPDATA% and orviwin.tmpdir, this user's own, are used"
fi

case=every_start
jni_check "$work/starts.txt" || failures=$((failures + 1))
echo "unpack $library: $failures failed"
[ $failures -eq 0 ]
