# Windows on ARM64 with Debian's clang-16 and lld-16, against the sysroot that
# scripts/arm64-sysroot.sh builds into build/arm64-sysroot (the mingw-w64 C
# runtime, compiler-rt's builtins, libunwind and libc++).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ARM64)
set(ORVIWIN_TRIPLE aarch64-w64-mingw32)
set(ORVIWIN_LLVM /usr/lib/llvm-16/bin)
get_filename_component(ORVIWIN_ARM64_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../build/arm64-sysroot ABSOLUTE)
foreach(tool clang clang++ ld.lld llvm-windres llvm-objcopy llvm-addr2line)
  if(NOT EXISTS ${ORVIWIN_LLVM}/${tool})
    message(FATAL_ERROR "${ORVIWIN_LLVM}/${tool} not found: apt-get install clang-16 lld-16 llvm-16 "
      "(or run scripts/build.sh, which installs them)")
  endif()
endforeach()
if(NOT EXISTS ${ORVIWIN_ARM64_SYSROOT}/.orviwin-ready)
  message(FATAL_ERROR "The ARM64 sysroot ${ORVIWIN_ARM64_SYSROOT} is not built: run scripts/arm64-sysroot.sh")
endif()
set(CMAKE_C_COMPILER ${ORVIWIN_LLVM}/clang)
set(CMAKE_CXX_COMPILER ${ORVIWIN_LLVM}/clang++)
set(CMAKE_ASM_COMPILER ${ORVIWIN_LLVM}/clang)
foreach(language C CXX ASM)
  set(CMAKE_${language}_COMPILER_TARGET ${ORVIWIN_TRIPLE})
endforeach()
# Debian's plain ld.lld is lld-14, which rejects clang-16's directives, so the
# linker is named by its path. Link-only flags reach every compile too, where
# -Werror would refuse them as unused.
set(flags "--sysroot=${ORVIWIN_ARM64_SYSROOT} -resource-dir=${ORVIWIN_ARM64_SYSROOT}/clang -rtlib=compiler-rt -unwindlib=libunwind -stdlib=libc++ -fuse-ld=${ORVIWIN_LLVM}/ld.lld -Wno-unused-command-line-argument")
set(CMAKE_C_FLAGS_INIT "${flags}")
set(CMAKE_CXX_FLAGS_INIT "${flags}")
set(CMAKE_ASM_FLAGS_INIT "${flags}")
set(CMAKE_RC_COMPILER ${ORVIWIN_LLVM}/llvm-windres)
set(CMAKE_RC_FLAGS_INIT "--target=${ORVIWIN_TRIPLE} -I${ORVIWIN_ARM64_SYSROOT}/${ORVIWIN_TRIPLE}/include")
set(CMAKE_AR ${ORVIWIN_LLVM}/llvm-ar)
set(CMAKE_RANLIB ${ORVIWIN_LLVM}/llvm-ranlib)
set(CMAKE_NM ${ORVIWIN_LLVM}/llvm-nm)
# binutils' objcopy writes the clock into the PE header; llvm-objcopy leaves it.
set(CMAKE_OBJCOPY ${ORVIWIN_LLVM}/llvm-objcopy)
set(CMAKE_OBJDUMP ${ORVIWIN_LLVM}/llvm-objdump)
set(CMAKE_STRIP ${ORVIWIN_LLVM}/llvm-strip)
set(CMAKE_ADDR2LINE ${ORVIWIN_LLVM}/llvm-addr2line)
set(CMAKE_FIND_ROOT_PATH ${ORVIWIN_ARM64_SYSROOT}/${ORVIWIN_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Tests and tools run under the arm64 Wine of build/arm64-chroot.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/arm64-wine-run)
