# The Wine environment of the project, and the one way to start a Windows
# program: the prefix, the X display, the wineserver kept up for a run, their
# start and stop, and orviwin_wine, which every script reaches through
# scripts/wine-run (ARM64: scripts/arm64-wine-run, which runs wine-run inside
# the arm64 chroot).

# What every Wine program of the project runs with: the prefix given, no debug
# output unless WINEDEBUG asks, and the DLL overrides below followed by those a
# test adds in ORVIWIN_DLLOVERRIDES.
orviwin_wine_environment() {
  export WINEPREFIX="$1"
  export WINEDEBUG="${WINEDEBUG:--all}"
  # No Mono or Gecko installers, no menu builder behind every saved shortcut,
  # and no debugger: a program that crashes ends instead of waiting for one.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d${ORVIWIN_DLLOVERRIDES:+;$ORVIWIN_DLLOVERRIDES}"
}


# orviwin_wine PROGRAM [ARGUMENT...]: runs PROGRAM under Wine in the prefix of
# WINEPREFIX, with standard input passed on, and exits with its status. The
# last step of a script (scripts/wine-run): it sets the EXIT and TERM traps.
# A test program creates the file TEST_PREMATURE_EXIT_FILE names when its
# tests start and removes it when they end; one that vanishes in between
# (under Wine often with exit code 0) leaves it behind and is a failure.
# Programs of other kinds never create it. The name lies in a directory of our
# own, so that no one else can have put a file or a link there before.
orviwin_wine() {
  orviwin_make_prefix || true
  local marker status=0
  orviwin_wine_marks=$(mktemp -d "${TMPDIR:-/tmp}/orviwin-running.XXXXXXXX")
  trap 'rm -rf "$orviwin_wine_marks"' EXIT
  marker=$orviwin_wine_marks/running
  export TEST_PREMATURE_EXIT_FILE="Z:${marker//\//\\}"
  # A program that has not ended after ORVIWIN_RUN_LIMIT seconds (default 240,
  # below CTest's limit) is ended, with a message that says what it was doing,
  # rather than left to CTest's silent limit.
  local limit=${ORVIWIN_RUN_LIMIT:-240} doing
  # CTest stops a test that runs out of time by signalling the script.
  orviwin_wine_program=""
  trap '[ -z "$orviwin_wine_program" ] || kill "$orviwin_wine_program" 2>/dev/null' TERM INT HUP
  timeout "$limit" wine "$@" <&0 &
  orviwin_wine_program=$!
  wait "$orviwin_wine_program" || status=$?
  if [ "$status" -eq 124 ]; then
    if [ -e "$marker" ]; then
      doing="its tests were still running"
    else
      doing="no tests of it were running: it was starting, ending, or no test program"
    fi
    echo "wine-run: $1 had not ended after $limit s (ORVIWIN_RUN_LIMIT), so it was ended; $doing" >&2
    exit 1
  fi
  if [ -e "$marker" ]; then
    echo "wine-run: $1 ended before its tests had finished (exit code $status)" >&2
    [ "$status" -ne 0 ] || status=1
  fi
  exit "$status"
}

# The prefix of WINEPREFIX, made when it is not there yet.
orviwin_make_prefix() {
  [ ! -f "$WINEPREFIX/system.reg" ] || return 0
  mkdir -p "$WINEPREFIX"
  wineboot -i </dev/null >/dev/null 2>&1
}

# The process id of the prefix's wineserver, if one is up: the one working in
# the server directory that Wine derives from the prefix's device and inode
# (under /tmp/.wine-UID, or the directory the prefix's "wineserver" file names).
orviwin_server_pid() {
  local name dir pid
  name=server-$(printf '%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
  for dir in "/tmp/.wine-$(id -u)/$name" "/tmp/$(cat "$WINEPREFIX/wineserver" 2>/dev/null)/$name"; do
    for pid in $(pgrep wineserver); do
      if [ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" = "$dir" ]; then
        echo "$pid"
        return
      fi
    done
  done
}

# Starts an Xvfb of its own: its display number in orviwin_display, its pid in
# orviwin_display_pid. Xvfb picks a free display itself and names it once it
# accepts clients, so that runs started at the same moment never share one.
orviwin_new_display() {
  local display_file tries=0
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  orviwin_display_pid=$!
  while [ ! -s "$display_file" ] && kill -0 "$orviwin_display_pid" 2>/dev/null && [ $tries -lt 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  orviwin_display=$(tr -d '[:space:]' <"$display_file")
  rm -f "$display_file"
  if [ -z "$orviwin_display" ]; then
    echo "Xvfb did not start: no X display for the windows" >&2
    return 1
  fi
}

# The prefix of WINEPREFIX (made once), one wineserver kept up, and the
# prefix's services and desktop started, the desktop held by HOLDER (the
# build's orviwin_desktop_holder.exe) for as long as the server lives.
orviwin_start_prefix() {
  local holder=$1
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Creating the Wine prefix $WINEPREFIX (once)"
    orviwin_make_prefix
    # wineboot may return while its server still writes the new prefix.
    wineserver -w
  fi
  # A server left over from an earlier run would refuse to become persistent.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w
  wineserver -p
  # The services live as long as the server: started now, outside any test,
  # they inherit no test's output.
  wineboot </dev/null >/dev/null 2>&1
  orviwin_hold_desktop "$holder"
}

# Starts HOLDER, which keeps the prefix's desktop in use until the server is
# ended (orviwin_stop_environment), and waits until the desktop is up. Wine
# closes a desktop a second after its last user leaves; the next program to
# touch user32 then starts the desktop process from its own thread, and that
# process inherits the program's output and holds it open until a second after
# the prefix's last other desktop user ends, so CTest, waiting for the end of a
# test's output, would wait that long. The holder's output goes to /dev/null.
orviwin_hold_desktop() {
  local holder=$1 ready tries=0
  if [ ! -f "$holder" ]; then
    echo "No desktop holder $holder: tests that make windows may wait for the desktop's end" >&2
    return 0
  fi
  ready=$WINEPREFIX/.orviwin-desktop-held
  rm -f "$ready"
  setsid wine "$holder" "Z:${ready//\//\\}" </dev/null >/dev/null 2>&1 &
  # Under emulation the desktop takes a while to come up.
  while [ ! -f "$ready" ] && [ $tries -lt 1200 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  if [ ! -f "$ready" ]; then
    echo "The desktop holder did not report the desktop within 120 s: tests that make windows may wait for the desktop's end" >&2
  fi
}

# A private Wine prefix in the build tree, one wineserver kept up for the run,
# and an X display for the windows; all stopped by orviwin_stop_environment.
orviwin_start_environment() {
  orviwin_wine_environment "$PWD/build/wineprefix"
  # The display comes first: the desktop process that the first Wine program
  # starts keeps the display it found, and without one no window can be made.
  orviwin_new_display || return 1
  ORVIWIN_XVFB_PID=$orviwin_display_pid
  export DISPLAY=":$orviwin_display"
  # The desktop holder of the first chosen architecture that runs on the host.
  local arch holder=""
  for arch in "${orviwin_arches[@]:-x64}"; do
    [ "$arch" = arm64 ] || { holder=$PWD/build/$arch/bin/orviwin_desktop_holder.exe; break; }
  done
  orviwin_start_prefix "$holder"
  orviwin_checkout_drive
  if [ -n "${orviwin_arm64_tests:-}" ] && orviwin_arch_chosen arm64; then
    orviwin_arm64_chroot
    orviwin_start_arm64_environment
  fi
}

# Drive Y: of the prefix is the checkout, so that the Windows side sees its
# files (the build trees, dist/) with the checkout as their drive's root.
# Through drive Z: (the Linux root) their path would pass every directory above
# the checkout, and Wine shows a sticky /tmp as a directory that everyone may
# change: the loader would rightly refuse to load a DLL from below it. Wine
# names a file by the deepest drive root above it, so these files are Y:\...
# to every program.
orviwin_checkout_drive() {
  ln -sfn "$(pwd -P)" "$WINEPREFIX/dosdevices/y:"
}

# The same for the ARM64 tests, in the arm64 chroot: its own prefix
# (build/arm64-wineprefix, made once), server, services and desktop, on an X
# display of its own, apart from the other prefix's desktop. Nothing when the
# chroot could not be made.
orviwin_start_arm64_environment() {
  [ -f build/arm64-chroot/.orviwin-ready ] || return 0
  orviwin_new_display || return 1
  ORVIWIN_ARM64_XVFB_PID=$orviwin_display_pid
  export ORVIWIN_ARM64_DISPLAY=":$orviwin_display"
  scripts/arm64-wine-run --raw bash -c "source '$PWD/scripts/lib/wine.sh' && orviwin_start_prefix '$PWD/build/arm64/bin/orviwin_desktop_holder.exe'" || {
    echo "The ARM64 Wine environment did not start" >&2
    return 1
  }
  ORVIWIN_ARM64_STARTED=1
}

# The process id of the arm64 chroot's wineserver, if one is up.
orviwin_arm64_server_pid() {
  local pid root
  root=$(readlink -f build/arm64-chroot)
  for pid in $(pgrep -f 'wineserver' || true); do
    if [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ]; then
      echo "$pid"
      return
    fi
  done
}

orviwin_stop_environment() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "${ORVIWIN_ARM64_STARTED:-}" ]; then
    scripts/arm64-wine-run --raw wineserver -k >/dev/null 2>&1 || true
  fi
  local pid
  for pid in ${ORVIWIN_XVFB_PID:-} ${ORVIWIN_ARM64_XVFB_PID:-}; do
    kill "$pid" >/dev/null 2>&1 || true
    wait "$pid" 2>/dev/null || true
  done
}
