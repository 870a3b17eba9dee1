# The HotSpot JVM that the x64 Java tests also run on, fetched, checked against
# tests/jvm/hotspot.sha256 and unpacked by tests/jvm/hotspot.sh into
# build/hotspot, beside every build tree. For every directory of the tree:
#   ORVIWIN_HOTSPOT_JAVA      the absolute path of its java.exe, empty when there is none
#   ORVIWIN_HOTSPOT_REFUSED   empty, or why there is none (the HotSpot tests are then "Not run")
# No 32-bit HotSpot is fetched: the x86 tree has the reason only.
set(ORVIWIN_HOTSPOT_SCRIPT ${CMAKE_SOURCE_DIR}/tests/jvm/hotspot.sh)
set(ORVIWIN_HOTSPOT_PINS ${CMAKE_SOURCE_DIR}/tests/jvm/hotspot.sha256)
set(ORVIWIN_HOTSPOT_JAVA "")
set(ORVIWIN_HOTSPOT_REFUSED "")
if(ORVIWIN_BITS EQUAL 64)
  get_filename_component(hotspot_root ${CMAKE_BINARY_DIR} DIRECTORY)
  execute_process(COMMAND bash ${ORVIWIN_HOTSPOT_SCRIPT} ${hotspot_root}/hotspot
    RESULT_VARIABLE hotspot_status OUTPUT_VARIABLE hotspot_java ERROR_VARIABLE hotspot_why
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(hotspot_status EQUAL 0 AND EXISTS "${hotspot_java}")
    set(ORVIWIN_HOTSPOT_JAVA "${hotspot_java}")
  else()
    string(STRIP "${hotspot_why}" hotspot_why)
    string(REPLACE "\n" " " hotspot_why "${hotspot_why}")
    if(hotspot_why STREQUAL "")
      set(hotspot_why "tests/jvm/hotspot.sh ended with status ${hotspot_status}")
    endif()
    set(ORVIWIN_HOTSPOT_REFUSED "${hotspot_why}")
    message(WARNING "HotSpot tests: ${ORVIWIN_HOTSPOT_REFUSED}. They will be reported as not run.")
  endif()
else()
  set(ORVIWIN_HOTSPOT_REFUSED "no 32-bit HotSpot for Windows is fetched; x86 runs on the JVM built from source")
endif()
# A new pin or script fetches and checks again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ORVIWIN_HOTSPOT_SCRIPT} ${ORVIWIN_HOTSPOT_PINS})
