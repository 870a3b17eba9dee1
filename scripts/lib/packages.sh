# The Debian packages the build and the tests need, and their installation:
# orviwin_setup installs what is missing when run as root, or prints the
# command that would.
orviwin_packages=(
  cmake make
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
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
# Only for ARM64: the toolchain of its sysroot and the arm64 chroot under emulation.
orviwin_arm64_packages=(
  clang-16 lld-16 llvm-16 dpkg-dev
  mmdebstrap arch-test qemu-user-static binfmt-support
)

orviwin_missing_packages() {
  local missing=() package status wanted=("${orviwin_packages[@]}")
  orviwin_arch_chosen arm64 && wanted+=("${orviwin_arm64_packages[@]}")
  for package in "${wanted[@]}"; do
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
