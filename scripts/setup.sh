#!/usr/bin/env bash
# Sourced by prelude.sh and wine-run: installs what the build and the tests
# need on Debian 12, or, when not root, prints the command that would; builds;
# and sets up the Wine environment the tests run in.
orviwin_packages=(
  cmake make
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
  clang-16 lld-16 llvm-16 dpkg-dev
  mmdebstrap arch-test qemu-user-static binfmt-support
  osslsigncode openssl
  wine wine64 wine32:i386
  xvfb xauth
  python3-pip
  openjdk-17-jdk-headless
  googletest
  liblnk-utils
  libz-mingw-w64-dev
  maven libmaven-compiler-plugin-java libmaven-jar-plugin-java libmaven-resources-plugin-java junit5
)

orviwin_missing_packages() {
  local missing=() package status
  for package in "${orviwin_packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    if [ "$status" != "install ok installed" ]; then
      missing+=("$package")
    fi
  done
  # A JDK from elsewhere will do, as long as javac, jar and java are on the PATH.
  if command -v javac >/dev/null && command -v jar >/dev/null && command -v java >/dev/null; then
    missing=("${missing[@]/openjdk-17-jdk-headless}")
  fi
  local out=()
  for package in "${missing[@]}"; do
    [ -n "$package" ] && out+=("$package")
  done
  echo "${out[@]}"
}

orviwin_setup() {
  local missing
  missing=$(orviwin_missing_packages)
  if [ -z "$missing" ]; then
    return 0
  fi
  local i386=""
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    i386="dpkg --add-architecture i386 && "
  fi
  local command="${i386}apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing"
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: $missing" >&2
    echo "Run as root, then run this command again:" >&2
    echo "  $command" >&2
    return 1
  fi
  echo "Installing: $missing"
  bash -c "$command" >"${TMPDIR:-/tmp}/orviwin-apt.log" 2>&1 || {
    tail -n 30 "${TMPDIR:-/tmp}/orviwin-apt.log" >&2
    echo "Installing the packages failed; the log is ${TMPDIR:-/tmp}/orviwin-apt.log" >&2
    return 1
  }
}

# Builds the six DLLs (the default and the Unicode one of each architecture),
# the jar, the tests and the demo. The ARM64 tree first needs its sysroot,
# built once into build/arm64-sysroot.
orviwin_build() {
  local preset
  bash scripts/arm64-sysroot.sh
  for preset in x64 x86 arm64; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "${ORVIWIN_JOBS:-$(nproc)}"
  done
  orviwin_dist
}

# Makes the arm64 chroot that the ARM64 tests run in (once); when it cannot be
# made, the reason goes to build/arm64-chroot.notrun, and the ARM64 tests say
# "Not run" with it.
orviwin_arm64_chroot() {
  local reason
  rm -f build/arm64-chroot.notrun
  # Its progress goes out as it comes; the last line of its errors is the reason.
  if ! { reason=$(bash scripts/arm64-chroot.sh 2>&1 1>&3 | tail -n 1; exit "${PIPESTATUS[0]}"); } 3>&1; then
    echo "${reason:-scripts/arm64-chroot.sh failed}" >build/arm64-chroot.notrun
    echo "The ARM64 tests will not run: $(cat build/arm64-chroot.notrun)" >&2
  fi
}

# Fills dist/ from the two built trees: the DLLs and their debug files, then
# the jar with the DLLs inside and the Maven repository (cmake/package.cmake,
# which also runs alone on DLLs signed in dist/).
orviwin_dist() {
  mkdir -p dist
  # What ships carries no symbols: each DLL has its debug file beside it.
  cp build/x64/bin/dist/orviwin64.dll build/x64/bin/dist/orviwin64.dll.debug \
     build/x64/bin/dist/orviwin64u.dll build/x64/bin/dist/orviwin64u.dll.debug \
     build/x86/bin/dist/orviwin32.dll build/x86/bin/dist/orviwin32.dll.debug \
     build/x86/bin/dist/orviwin32u.dll build/x86/bin/dist/orviwin32u.dll.debug \
     build/arm64/bin/dist/orviwinarm64.dll build/arm64/bin/dist/orviwinarm64.dll.debug \
     build/arm64/bin/dist/orviwinarm64u.dll build/arm64/bin/dist/orviwinarm64u.dll.debug dist/
  cmake -DBUILD=build/x64 -DDIST=dist -P cmake/package.cmake
}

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
    mkdir -p "$WINEPREFIX"
    wineboot -i </dev/null >/dev/null 2>&1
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
  orviwin_start_prefix "$PWD/build/x64/bin/orviwin_desktop_holder.exe"
  if [ -n "${orviwin_arm64_tests:-}" ]; then
    orviwin_arm64_chroot
    orviwin_start_arm64_environment
  fi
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
  scripts/arm64-wine-run --raw bash -c "source '$PWD/scripts/setup.sh' && orviwin_start_prefix '$PWD/build/arm64/bin/orviwin_desktop_holder.exe'" || {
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
