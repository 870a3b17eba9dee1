# Shared by both mingw-w64 toolchain files; ORVIWIN_TRIPLE names the target.
# The compilers are the posix-thread ones by their own names: Debian's default
# (update-alternatives) may be the win32-thread build, which lacks std::mutex
# and std::thread that GoogleTest and the tests use. binutils have one build.
set(ORVIWIN_MINGW_PACKAGE_ARCH x86-64)
if(ORVIWIN_TRIPLE MATCHES "^i686")
  set(ORVIWIN_MINGW_PACKAGE_ARCH i686)
endif()
foreach(tool gcc g++)
  find_program(ORVIWIN_MINGW_${tool} ${ORVIWIN_TRIPLE}-${tool}-posix NO_CMAKE_FIND_ROOT_PATH)
  if(NOT ORVIWIN_MINGW_${tool})
    message(FATAL_ERROR "${ORVIWIN_TRIPLE}-${tool}-posix not found. Install the posix-thread "
      "mingw-w64 compilers: apt-get install g++-mingw-w64-${ORVIWIN_MINGW_PACKAGE_ARCH}-posix "
      "binutils-mingw-w64-${ORVIWIN_MINGW_PACKAGE_ARCH} (or run scripts/build.sh, which installs them)")
  endif()
endforeach()
set(CMAKE_C_COMPILER ${ORVIWIN_MINGW_gcc})
set(CMAKE_CXX_COMPILER ${ORVIWIN_MINGW_g++})
set(CMAKE_ASM_COMPILER ${ORVIWIN_MINGW_gcc})
set(CMAKE_RC_COMPILER ${ORVIWIN_TRIPLE}-windres)
set(CMAKE_AR ${ORVIWIN_TRIPLE}-ar)
set(CMAKE_RANLIB ${ORVIWIN_TRIPLE}-ranlib)
set(CMAKE_NM ${ORVIWIN_TRIPLE}-nm)
set(CMAKE_OBJCOPY ${ORVIWIN_TRIPLE}-objcopy)
set(CMAKE_OBJDUMP ${ORVIWIN_TRIPLE}-objdump)
set(CMAKE_STRIP ${ORVIWIN_TRIPLE}-strip)
set(CMAKE_ADDR2LINE ${ORVIWIN_TRIPLE}-addr2line)
set(CMAKE_FIND_ROOT_PATH /usr/${ORVIWIN_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Tests and tools run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
