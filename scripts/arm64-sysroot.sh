#!/usr/bin/env bash
# Builds what Debian 12 lacks for clang-16 to link Windows ARM64 programs, from
# Debian's own source packages: the mingw-w64 headers and C runtime (for
# msvcrt.dll, as the GCC builds use), compiler-rt's builtins, and libunwind,
# libc++abi and libc++ (static). Built once into build/arm64-sysroot (about
# 100 MB); a later run that finds it ready, for the same pins and the same
# script, does nothing. The sources come through a deb-src index of the
# archive that the host's apt uses, kept in a private apt directory, and must
# match the SHA-256 digests of cmake/arm64/sources.sha256 before any of them is
# unpacked. On failure the reason is the last line on standard error.
#   scripts/arm64-sysroot.sh [DIR]   (default build/arm64-sysroot)
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$repo/scripts/arm64-sources.sh"
target=${1:-$repo/build/arm64-sysroot}
pins=$repo/cmake/arm64/sources.sha256
mingw_version=10.0.0-3
llvm_version=1:16.0.6-15~deb12u1
triple=aarch64-w64-mingw32
llvm=/usr/lib/llvm-16/bin
jobs=${ORVIWIN_JOBS:-$(nproc)}

# What the sysroot is made from: the pins and this recipe's number, raised with
# any change below to what goes into the sysroot, which then builds it again.
recipe=1
identity=$(orviwin_identity "$recipe" "$pins")
if [ -f "$target/.orviwin-ready" ] && [ "$(cat "$target/.orviwin-ready")" = "$identity" ]; then
  exit 0
fi
for tool in clang clang++ ld.lld llvm-ar llvm-ranlib llvm-dlltool; do
  [ -x "$llvm/$tool" ] || fail "the ARM64 sysroot needs $llvm/$tool (apt-get install clang-16 lld-16 llvm-16)"
done
command -v dpkg-source >/dev/null || fail "the ARM64 sysroot needs dpkg-source (apt-get install dpkg-dev)"

work=$target.work
rm -rf "$target" "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/sources"
trap 'rm -rf "$work"' EXIT
log=$work/log
echo "Building the ARM64 sysroot $target (once, some minutes)"
step() {
  if ! "$@" >>"$log" 2>&1; then
    tail -n 30 "$log" >&2
    fail "building the ARM64 sysroot failed at: $*"
  fi
}

# 1. The source packages, through a private deb-src index of the host's archive.
orviwin_debian_sources deb-src >"$work/apt/sources.list"
[ -s "$work/apt/sources.list" ] || fail "the host's apt sources list no bookworm suite to fetch the ARM64 sources from"
apt=(-o Dir::Etc::SourceList="$work/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
     -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache"
     -o Dir::State::status=/dev/null -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
step apt-get "${apt[@]}" update
(cd "$work/sources" && step apt-get "${apt[@]}" source --download-only \
  "mingw-w64=$mingw_version" "llvm-toolchain-16=$llvm_version")
(cd "$work/sources" && sha256sum --strict -c "$pins" >>"$log" 2>&1) ||
  fail "the ARM64 sources do not match cmake/arm64/sources.sha256: $(cd "$work/sources" && sha256sum -c --quiet "$pins" 2>&1 | tr '\n' ' ')"

# 2. Unpacked: mingw-w64 with Debian's patches; of LLVM only the runtimes'
# directories (Debian's patches there are for its Linux packages).
(cd "$work" && step dpkg-source -x sources/mingw-w64_${mingw_version}.dsc mingw)
llvm_dirs=(runtimes libunwind libcxxabi libcxx compiler-rt cmake llvm/cmake llvm/utils/llvm-lit third-party)
(cd "$work" && step tar -xJf sources/llvm-toolchain-16_16.0.6.orig.tar.xz "${llvm_dirs[@]/#/llvm-toolchain-16_16.0.6/}")
src=$work/llvm-toolchain-16_16.0.6

staged=$target.partial
rm -rf "$staged"
prefix=$staged/$triple
# No path of this machine in what the DLLs link, so that builds in other
# directories give the same bytes.
map="-ffile-prefix-map=$work=/orviwin-sysroot -ffile-prefix-map=$staged=/orviwin-sysroot"
flags="--target=$triple --sysroot=$staged -resource-dir=$staged/clang $map"

# 3. Headers and C runtime (msvcrt.dll, the default of Debian's mingw-w64).
mkdir -p "$work/headers" "$work/crt" "$staged/clang"
(cd "$work/headers" && step ../mingw/mingw-w64-headers/configure --host=$triple --prefix="$prefix" &&
  step make install)
# Clang's own headers in a resource directory of the sysroot, beside the builtins.
cp -r /usr/lib/llvm-16/lib/clang/16/include "$staged/clang/"
(cd "$work/crt" && step ../mingw/mingw-w64-crt/configure --host=$triple --prefix="$prefix" \
  --disable-lib32 --disable-lib64 --enable-libarm64 --with-default-msvcrt=msvcrt \
  CC="$llvm/clang $flags" CFLAGS="-O2" AR=$llvm/llvm-ar RANLIB=$llvm/llvm-ranlib DLLTOOL=$llvm/llvm-dlltool AS=: &&
  step make -j"$jobs" && step make install)

# 4. compiler-rt's builtins, then libunwind, libc++abi and libc++, static.
cmake_common=(-G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release -DCMAKE_SYSTEM_NAME=Windows
  -DCMAKE_SYSTEM_PROCESSOR=aarch64
  -DCMAKE_C_COMPILER=$llvm/clang -DCMAKE_CXX_COMPILER=$llvm/clang++ -DCMAKE_ASM_COMPILER=$llvm/clang
  -DCMAKE_C_COMPILER_TARGET=$triple -DCMAKE_CXX_COMPILER_TARGET=$triple -DCMAKE_ASM_COMPILER_TARGET=$triple
  -DCMAKE_AR=$llvm/llvm-ar -DCMAKE_RANLIB=$llvm/llvm-ranlib
  -DCMAKE_C_COMPILER_WORKS=ON -DCMAKE_CXX_COMPILER_WORKS=ON -DCMAKE_ASM_COMPILER_WORKS=ON
  -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY -DLLVM_CMAKE_DIR=$src/llvm/cmake/modules)
step cmake -S "$src/compiler-rt/lib/builtins" -B "$work/builtins" "${cmake_common[@]}" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_ASM_FLAGS="$flags" \
  -DCOMPILER_RT_DEFAULT_TARGET_ONLY=ON -DCMAKE_INSTALL_PREFIX="$staged/clang" -DCOMPILER_RT_INSTALL_PATH="$staged/clang"
step cmake --build "$work/builtins" -j "$jobs" --target install
runtime_flags="$flags -rtlib=compiler-rt -Wno-unused-command-line-argument"
step cmake -S "$src/runtimes" -B "$work/runtimes" "${cmake_common[@]}" \
  -DLLVM_ENABLE_RUNTIMES="libunwind;libcxxabi;libcxx" -DLLVM_PATH="$src/llvm" -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DCMAKE_C_FLAGS="$runtime_flags" -DCMAKE_CXX_FLAGS="$runtime_flags" -DCMAKE_ASM_FLAGS="$runtime_flags" \
  -DLLVM_INCLUDE_TESTS=OFF -DLIBUNWIND_INCLUDE_TESTS=OFF -DLIBCXXABI_INCLUDE_TESTS=OFF -DLIBCXX_INCLUDE_TESTS=OFF \
  -DLIBCXX_INCLUDE_BENCHMARKS=OFF -DLIBCXX_INCLUDE_DOCS=OFF \
  -DLIBUNWIND_USE_COMPILER_RT=ON -DLIBUNWIND_ENABLE_SHARED=OFF -DLIBUNWIND_ENABLE_STATIC=ON \
  -DLIBCXXABI_USE_COMPILER_RT=ON -DLIBCXXABI_USE_LLVM_UNWINDER=ON -DLIBCXXABI_ENABLE_SHARED=OFF \
  -DLIBCXXABI_ENABLE_STATIC=ON -DLIBCXXABI_HAS_WIN32_THREAD_API=ON \
  -DLIBCXX_USE_COMPILER_RT=ON -DLIBCXX_ENABLE_SHARED=OFF -DLIBCXX_ENABLE_STATIC=ON -DLIBCXX_CXX_ABI=libcxxabi \
  -DLIBCXX_ENABLE_STATIC_ABI_LIBRARY=ON -DLIBCXX_HAS_WIN32_THREAD_API=ON -DLIBCXX_ENABLE_ABI_LINKER_SCRIPT=OFF \
  -DLIBCXX_LIBDIR_SUFFIX=
step cmake --build "$work/runtimes" -j "$jobs" --target install

echo "$identity" >"$staged/.orviwin-ready"
mv "$staged" "$target"
