# The build: the architectures chosen, the build trees, the arm64 chroot and
# the release in dist/.
#   ORVIWIN_ARCHES   the architectures the build and the tests cover, e.g. "x64"
#                    or "x64 x86" (commas will do); all of cmake/dlls.list by default
#   ORVIWIN_JOBS     the build's parallel jobs (default: the cores)

# orviwin_dll_rows: the rows of cmake/dlls.list, "ARCH FOLDER DLL UNICODE_DLL".
orviwin_dll_rows() {
  grep -E '^[a-z0-9]' "$orviwin_repo/cmake/dlls.list"
}

orviwin_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
orviwin_all_arches=($(orviwin_dll_rows | awk '{ print $1 }'))
orviwin_arches=(${ORVIWIN_ARCHES:-})
orviwin_arches=(${orviwin_arches[@]//,/ })
[ ${#orviwin_arches[@]} -gt 0 ] || orviwin_arches=("${orviwin_all_arches[@]}")
for orviwin_arch in "${orviwin_arches[@]}"; do
  if [[ " ${orviwin_all_arches[*]} " != *" $orviwin_arch "* ]]; then
    echo "ORVIWIN_ARCHES: no architecture $orviwin_arch (there are: ${orviwin_all_arches[*]})" >&2
    exit 2
  fi
done
unset orviwin_arch

# orviwin_arch_chosen ARCH: whether ORVIWIN_ARCHES covers ARCH.
orviwin_arch_chosen() {
  [[ " ${orviwin_arches[*]} " == *" $1 "* ]]
}

# Builds each chosen tree: its two DLLs, its jar, its tests and the demo. The
# ARM64 tree first needs its sysroot, built once into build/arm64-sysroot.
orviwin_build() {
  local arch
  if orviwin_arch_chosen arm64; then
    bash scripts/arm64-sysroot.sh
  fi
  for arch in "${orviwin_arches[@]}"; do
    cmake --preset "$arch" >/dev/null
    cmake --build --preset "$arch" -j "${ORVIWIN_JOBS:-$(nproc)}"
  done
  orviwin_release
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

# The release: dist/ from the built trees, the DLLs and their debug files, then
# the jar with every DLL inside and the Maven repository (cmake/package.cmake,
# which also runs alone on DLLs signed in dist/). It needs every architecture;
# with fewer chosen, build/release.notrun says why there is none, and the
# release's tests say "Not run" with it.
orviwin_release() {
  local arch folder dll unicode missing=()
  rm -f build/release.notrun
  for arch in "${orviwin_all_arches[@]}"; do
    orviwin_arch_chosen "$arch" || missing+=("$arch")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "the release needs the DLLs of every architecture; ORVIWIN_ARCHES=${orviwin_arches[*]} leaves out ${missing[*]}" \
      >build/release.notrun
    echo "No release in dist/: $(cat build/release.notrun)"
    return 0
  fi
  mkdir -p dist
  # What ships carries no symbols: each DLL has its debug file beside it.
  while read -r arch folder dll unicode; do
    cp "build/$arch/bin/dist/$dll.dll" "build/$arch/bin/dist/$dll.dll.debug" \
       "build/$arch/bin/dist/$unicode.dll" "build/$arch/bin/dist/$unicode.dll.debug" dist/
  done < <(orviwin_dll_rows)
  cmake -DBUILD=build/x64 -DDIST=dist -P cmake/package.cmake
}
