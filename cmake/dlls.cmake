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
