# The HotSpot JVMs that the x64 Java tests also run on, one for each feature
# release in ORVIWIN_HOTSPOT_FEATURES, fetched, checked against
# tests/jvm/hotspot.sha256 and unpacked by tests/jvm/hotspot.sh into
# build/hotspot (21) or build/hotspot-FEATURE, beside both width trees. For
# every directory of the tree and each FEATURE:
#   ORVIWIN_HOTSPOT_JAVA_FEATURE      the absolute path of its java.exe, empty when there is none
#   ORVIWIN_HOTSPOT_REFUSED_FEATURE   empty, or why there is none (its tests are then "Not run")
# ORVIWIN_HOTSPOT_JAVA and ORVIWIN_HOTSPOT_REFUSED are those of 21.
# No 32-bit HotSpot is fetched: the x86 tree has the reasons only.
set(ORVIWIN_HOTSPOT_SCRIPT ${CMAKE_SOURCE_DIR}/tests/jvm/hotspot.sh)
set(ORVIWIN_HOTSPOT_PINS ${CMAKE_SOURCE_DIR}/tests/jvm/hotspot.sha256)
set(ORVIWIN_HOTSPOT_FEATURES 11 17 21 25)
get_filename_component(hotspot_root ${CMAKE_BINARY_DIR} DIRECTORY)
foreach(feature IN LISTS ORVIWIN_HOTSPOT_FEATURES)
  set(ORVIWIN_HOTSPOT_JAVA_${feature} "")
  set(ORVIWIN_HOTSPOT_REFUSED_${feature} "")
  if(NOT ORVIWIN_BITS EQUAL 64)
    set(ORVIWIN_HOTSPOT_REFUSED_${feature} "no 32-bit HotSpot for Windows is fetched; x86 runs on the JVM built from source")
    continue()
  endif()
  if(feature EQUAL 21)
    set(hotspot_dir ${hotspot_root}/hotspot)
  else()
    set(hotspot_dir ${hotspot_root}/hotspot-${feature})
  endif()
  execute_process(COMMAND bash ${ORVIWIN_HOTSPOT_SCRIPT} ${hotspot_dir} ${feature}
    RESULT_VARIABLE hotspot_status OUTPUT_VARIABLE hotspot_java ERROR_VARIABLE hotspot_why
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(hotspot_status EQUAL 0 AND EXISTS "${hotspot_java}")
    set(ORVIWIN_HOTSPOT_JAVA_${feature} "${hotspot_java}")
  else()
    string(STRIP "${hotspot_why}" hotspot_why)
    string(REPLACE "\n" " " hotspot_why "${hotspot_why}")
    if(hotspot_why STREQUAL "")
      set(hotspot_why "tests/jvm/hotspot.sh ended with status ${hotspot_status}")
    endif()
    set(ORVIWIN_HOTSPOT_REFUSED_${feature} "${hotspot_why}")
    message(WARNING "HotSpot ${feature} tests: ${hotspot_why}. They will be reported as not run.")
  endif()
endforeach()
set(ORVIWIN_HOTSPOT_JAVA "${ORVIWIN_HOTSPOT_JAVA_21}")
set(ORVIWIN_HOTSPOT_REFUSED "${ORVIWIN_HOTSPOT_REFUSED_21}")
# A new pin or script fetches and checks again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ORVIWIN_HOTSPOT_SCRIPT} ${ORVIWIN_HOTSPOT_PINS})
