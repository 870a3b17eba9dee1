# Reads cmake/dlls.list, the one list of the DLLs:
#   ORVIWIN_ARCHES             every architecture, in the list's order
#   ORVIWIN_DLL_<arch>         the default DLL of one, ORVIWIN_DLL_UNICODE_<arch> its Unicode one
#   ORVIWIN_JAR_FOLDER_<arch>  its folder under the jar's native/ resources
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/dlls.list dll_lines REGEX "^[a-z0-9]")
set(ORVIWIN_ARCHES "")
foreach(line IN LISTS dll_lines)
  string(REGEX REPLACE " +" ";" fields "${line}")
  list(GET fields 0 arch)
  list(GET fields 1 ORVIWIN_JAR_FOLDER_${arch})
  list(GET fields 2 ORVIWIN_DLL_${arch})
  list(GET fields 3 ORVIWIN_DLL_UNICODE_${arch})
  list(APPEND ORVIWIN_ARCHES ${arch})
endforeach()

# The loader's table (java/.../Architecture.java) carries more than the names:
# the PE machine type and the os.arch names of each row. It cannot be made
# from this list without a generated source in the jar, so the build reads it
# and stops when a row's DLL, folder or Unicode name is not this list's.
file(READ ${CMAKE_CURRENT_LIST_DIR}/../java/com/orvi/nalt/pemra/common/win32/Architecture.java architecture_java)
string(REGEX MATCH "UNICODE_SUFFIX = \"([a-z]*)\"" unused "${architecture_java}")
set(unicode_suffix "${CMAKE_MATCH_1}")
string(REGEX MATCHALL "new Architecture\\(\"[a-z0-9]+\", \"[a-z0-9-]+\"" architecture_rows "${architecture_java}")
list(LENGTH architecture_rows architecture_count)
list(LENGTH ORVIWIN_ARCHES dll_count)
if(NOT architecture_count EQUAL dll_count)
  message(FATAL_ERROR "Architecture.java has ${architecture_count} DLLs, cmake/dlls.list ${dll_count}")
endif()
foreach(arch IN LISTS ORVIWIN_ARCHES)
  list(FIND architecture_rows "new Architecture(\"${ORVIWIN_DLL_${arch}}\", \"${ORVIWIN_JAR_FOLDER_${arch}}\"" row)
  if(row EQUAL -1)
    message(FATAL_ERROR "Architecture.java has no row for ${ORVIWIN_DLL_${arch}} in ${ORVIWIN_JAR_FOLDER_${arch}}, as cmake/dlls.list has")
  endif()
  if(NOT "${ORVIWIN_DLL_${arch}}${unicode_suffix}" STREQUAL "${ORVIWIN_DLL_UNICODE_${arch}}")
    message(FATAL_ERROR "cmake/dlls.list names ${ORVIWIN_DLL_UNICODE_${arch}}, the loader ${ORVIWIN_DLL_${arch}}${unicode_suffix}")
  endif()
endforeach()
if(NOT CMAKE_SCRIPT_MODE_FILE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_LIST_DIR}/../java/com/orvi/nalt/pemra/common/win32/Architecture.java)
endif()
