# The Java declarations are the source of the JNI signatures: javac -h writes
# the headers that the exports include, and the classes go into the jar.
find_program(ORVIWIN_JAVAC javac REQUIRED NO_CMAKE_FIND_ROOT_PATH)
find_program(ORVIWIN_JAR jar REQUIRED NO_CMAKE_FIND_ROOT_PATH)
find_program(ORVIWIN_JAVADOC javadoc REQUIRED NO_CMAKE_FIND_ROOT_PATH)
file(REAL_PATH ${ORVIWIN_JAVAC} javac_real)
get_filename_component(jdk_bin ${javac_real} DIRECTORY)
get_filename_component(jdk_home ${jdk_bin} DIRECTORY)
# jni.h of the host JDK; jni_md.h comes from bridge/jni for the Windows targets.
set(ORVIWIN_JDK_INCLUDE ${jdk_home}/include CACHE PATH "Directory holding the JDK's jni.h")
if(NOT EXISTS ${ORVIWIN_JDK_INCLUDE}/jni.h)
  message(FATAL_ERROR "jni.h not found in ${ORVIWIN_JDK_INCLUDE}")
endif()

file(GLOB_RECURSE ORVIWIN_JAVA_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/java/*.java)
# The module descriptor is compiled for Java 9 on its own; everything else for Java 8.
set(ORVIWIN_MODULE_INFO ${CMAKE_SOURCE_DIR}/java/module-info.java)
list(REMOVE_ITEM ORVIWIN_JAVA_SOURCES ${ORVIWIN_MODULE_INFO})
# A JDK class that javac's Java 8 platform does not list, stood in for at
# compile time only: -implicit:none keeps the stand-in out of the classes.
set(ORVIWIN_JAVA_STUBS -sourcepath ${CMAKE_CURRENT_LIST_DIR}/stubs -implicit:none)
file(GLOB_RECURSE ORVIWIN_JAVA_STUB_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/stubs/*.java)
set(ORVIWIN_JNI_HEADERS ${CMAKE_BINARY_DIR}/jni-headers)
set(ORVIWIN_CLASSES ${CMAKE_BINARY_DIR}/java-classes)
set(ORVIWIN_MODULE_CLASSES ${CMAKE_BINARY_DIR}/java-module)
set(ORVIWIN_JARFILE ${CMAKE_BINARY_DIR}/bin/orviwin.jar)
# Rewritten only when they change, and a dependency of every jar, so that a new
# version reaches the manifests in an incremental build too. The classes jar
# holds the module descriptor under META-INF/versions/9, which a JVM reads only
# in a multi-release jar; the sources and Javadoc jars are plain.
set(ORVIWIN_MANIFEST ${CMAKE_BINARY_DIR}/manifest.txt)
set(ORVIWIN_CLASSES_MANIFEST ${CMAKE_BINARY_DIR}/manifest-classes.txt)
set(ORVIWIN_MODULE com.orvi.nalt.pemra.common)
file(CONFIGURE OUTPUT ${ORVIWIN_MANIFEST} CONTENT "Implementation-Title: orviwin\nImplementation-Version: ${PROJECT_VERSION}\n")
file(CONFIGURE OUTPUT ${ORVIWIN_CLASSES_MANIFEST} CONTENT "Implementation-Title: orviwin\nImplementation-Version: ${PROJECT_VERSION}\nMulti-Release: true\n")
# What cmake/package.cmake needs from this tree to assemble the jar with the
# DLLs inside and the Maven repository, once both widths are built.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/package-inputs.cmake CONTENT "set(JAR [[${ORVIWIN_JAR}]])
set(CLASSES [[${CMAKE_BINARY_DIR}/java-classes]])
set(MANIFEST [[${ORVIWIN_CLASSES_MANIFEST}]])
set(MODULE [[${ORVIWIN_MODULE}]])
set(SOURCES_JAR [[${CMAKE_BINARY_DIR}/bin/orviwin-sources.jar]])
set(JAVADOC_JAR [[${CMAKE_BINARY_DIR}/bin/orviwin-javadoc.jar]])
set(SOURCE_DIR [[${CMAKE_SOURCE_DIR}]])
set(VERSION [[${PROJECT_VERSION}]])
set(DESCRIPTION [[${PROJECT_DESCRIPTION}]])
set(GROUP [[${ORVIWIN_MODULE}]])
")
add_custom_command(OUTPUT ${ORVIWIN_JARFILE} ${ORVIWIN_JNI_HEADERS}/stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${ORVIWIN_CLASSES} ${ORVIWIN_JNI_HEADERS}
  COMMAND ${ORVIWIN_JAVAC} --release 8 -Xlint:-options -encoding UTF-8 ${ORVIWIN_JAVA_STUBS}
          -d ${ORVIWIN_CLASSES} -h ${ORVIWIN_JNI_HEADERS} ${ORVIWIN_JAVA_SOURCES}
  # The descriptor is checked against the packages it exports, which the
  # classes just compiled give it; it goes under versions/9.
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${ORVIWIN_MODULE_CLASSES}
  COMMAND ${ORVIWIN_JAVAC} --release 9 -encoding UTF-8 --module-version ${PROJECT_VERSION}
          --patch-module ${ORVIWIN_MODULE}=${ORVIWIN_CLASSES} -d ${ORVIWIN_MODULE_CLASSES} ${ORVIWIN_MODULE_INFO}
  COMMAND ${CMAKE_COMMAND} -E copy ${ORVIWIN_MODULE_CLASSES}/module-info.class ${ORVIWIN_CLASSES}/META-INF/versions/9/module-info.class
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin
  COMMAND ${CMAKE_COMMAND} -DJAR=${ORVIWIN_JAR} -DOUTPUT=${ORVIWIN_JARFILE} -DDIR=${ORVIWIN_CLASSES}
          -DMANIFEST=${ORVIWIN_CLASSES_MANIFEST} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/jar.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${ORVIWIN_JNI_HEADERS}/stamp
  DEPENDS ${ORVIWIN_JAVA_SOURCES} ${ORVIWIN_MODULE_INFO} ${ORVIWIN_CLASSES_MANIFEST} ${CMAKE_CURRENT_LIST_DIR}/jar.cmake
          ${ORVIWIN_JAVA_STUB_SOURCES}
  COMMENT "Compiling the Java declarations and their JNI headers")
add_custom_target(orviwin_java DEPENDS ${ORVIWIN_JARFILE} ${ORVIWIN_JNI_HEADERS}/stamp)

# The sources jar, and the Javadoc jar: doclint must be clean, and the pages
# carry no generation date so that two builds give the same bytes.
set(ORVIWIN_SOURCES_JARFILE ${CMAKE_BINARY_DIR}/bin/orviwin-sources.jar)
set(ORVIWIN_JAVADOC_JARFILE ${CMAKE_BINARY_DIR}/bin/orviwin-javadoc.jar)
set(ORVIWIN_JAVADOC_DIR ${CMAKE_BINARY_DIR}/javadoc)
add_custom_command(OUTPUT ${ORVIWIN_SOURCES_JARFILE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin
  COMMAND ${CMAKE_COMMAND} -DJAR=${ORVIWIN_JAR} -DOUTPUT=${ORVIWIN_SOURCES_JARFILE} -DDIR=${CMAKE_SOURCE_DIR}/java
          -DMANIFEST=${ORVIWIN_MANIFEST} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/jar.cmake
  DEPENDS ${ORVIWIN_JAVA_SOURCES} ${ORVIWIN_MODULE_INFO} ${CMAKE_SOURCE_DIR}/java/overview.html ${ORVIWIN_MANIFEST}
          ${CMAKE_CURRENT_LIST_DIR}/jar.cmake
  COMMENT "The sources jar")
add_custom_command(OUTPUT ${ORVIWIN_JAVADOC_JARFILE}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${ORVIWIN_JAVADOC_DIR}
  COMMAND ${ORVIWIN_JAVADOC} --release 8 -encoding UTF-8 -docencoding UTF-8 -charset UTF-8 -sourcepath ${CMAKE_CURRENT_LIST_DIR}/stubs
          -Xdoclint:all -Werror -notimestamp -quiet
          -doctitle "orviwin ${PROJECT_VERSION}" -windowtitle "orviwin ${PROJECT_VERSION}"
          -overview ${CMAKE_SOURCE_DIR}/java/overview.html
          -d ${ORVIWIN_JAVADOC_DIR} ${ORVIWIN_JAVA_SOURCES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin
  COMMAND ${CMAKE_COMMAND} -DJAR=${ORVIWIN_JAR} -DOUTPUT=${ORVIWIN_JAVADOC_JARFILE} -DDIR=${ORVIWIN_JAVADOC_DIR}
          -DMANIFEST=${ORVIWIN_MANIFEST} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/jar.cmake
  DEPENDS ${ORVIWIN_JAVA_SOURCES} ${CMAKE_SOURCE_DIR}/java/overview.html ${ORVIWIN_MANIFEST} ${CMAKE_CURRENT_LIST_DIR}/jar.cmake
  COMMENT "The Javadoc jar")
add_custom_target(orviwin_java_docs ALL DEPENDS ${ORVIWIN_SOURCES_JARFILE} ${ORVIWIN_JAVADOC_JARFILE})
