# Assembles what ships from the compiled classes of one build tree and the DLLs
# in dist/: orviwin.jar with every DLL of cmake/dlls.list inside, the sources
# and Javadoc jars beside it, and the Maven repository dist/maven. A function
# of those files alone, so it can run again on signed DLLs and give a jar that
# differs only in their bytes. ARCHES=x64 (a list) takes the DLLs of those
# architectures only, and JAR_ONLY=1 writes the jar alone: a tree's own jar.
#   cmake -DBUILD=build/x64 -DDIST=dist [-DSTAGE=DIR] [-DARCHES=...] [-DJAR_ONLY=1] -P cmake/package.cmake
foreach(variable BUILD DIST)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "package.cmake needs -D${variable}")
  endif()
  get_filename_component(${variable} ${${variable}} ABSOLUTE)
endforeach()
if(NOT EXISTS ${BUILD}/package-inputs.cmake)
  message(FATAL_ERROR "${BUILD} is not a configured build tree (no package-inputs.cmake)")
endif()
include(${BUILD}/package-inputs.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/dlls.cmake)
if(NOT DEFINED ARCHES)
  set(ARCHES ${ORVIWIN_ARCHES})
endif()

# The jar's tree: the classes, and each DLL in its architecture's folder.
# STAGE puts it elsewhere, so that signing a copy of dist/ beside a build does
# not share the build's.
if(DEFINED STAGE)
  set(stage ${STAGE})
else()
  set(stage ${BUILD}/jar-stage)
endif()
file(REMOVE_RECURSE ${stage})
file(COPY ${CLASSES}/ DESTINATION ${stage})
set(native_root com/orvi/nalt/pemra/common/win32/native)
set(folders "")
foreach(arch IN LISTS ARCHES)
  set(folder ${ORVIWIN_JAR_FOLDER_${arch}})
  if(folder STREQUAL "")
    message(FATAL_ERROR "package.cmake: no architecture ${arch} in cmake/dlls.list")
  endif()
  list(APPEND folders ${folder})
  foreach(library ${ORVIWIN_DLL_${arch}} ${ORVIWIN_DLL_UNICODE_${arch}})
    if(NOT EXISTS ${DIST}/${library}.dll)
      message(FATAL_ERROR "${DIST}/${library}.dll is missing: build the ${arch} tree first")
    endif()
    file(COPY ${DIST}/${library}.dll DESTINATION ${stage}/${native_root}/${folder})
    string(APPEND dlls_${folder} "${native_root}/${folder}/${library}.dll;")
  endforeach()
endforeach()

# manifest_header(VAR NAME VALUE): appends the header to VAR in lines of at
# most 72 bytes, each continuation starting with a space, as a manifest must.
function(manifest_header variable name value)
  set(line "${name}: ${value}")
  set(text "")
  string(LENGTH "${line}" length)
  while(length GREATER 72)
    string(SUBSTRING "${line}" 0 72 head)
    string(SUBSTRING "${line}" 72 -1 rest)
    string(APPEND text "${head}\n")
    set(line " ${rest}")
    string(LENGTH "${line}" length)
  endwhile()
  set(${variable} "${${variable}}${text}${line}\n" PARENT_SCOPE)
endfunction()

# The jar is an OSGi bundle too, described from the same table and classes.
# The exported packages are those that hold classes. Bundle-NativeCode has one
# clause per architecture, naming every DLL of its folder (a framework hands a
# bundle the DLLs of one clause only, and both builds of an architecture must be
# there); the processor is the folder's name after "windows-", which is the
# framework's own name for it. The closing * lets a framework that matches no
# clause resolve the bundle all the same.
file(GLOB_RECURSE classes RELATIVE ${CLASSES} ${CLASSES}/*.class)
set(packages "")
foreach(class IN LISTS classes)
  get_filename_component(package ${class} DIRECTORY)
  if(package AND NOT package MATCHES "^META-INF")
    string(REPLACE "/" "." package ${package})
    list(APPEND packages ${package})
  endif()
endforeach()
list(REMOVE_DUPLICATES packages)
list(SORT packages)
set(exports "")
foreach(package IN LISTS packages)
  string(APPEND exports "${package};version=\"${VERSION}\",")
endforeach()
string(REGEX REPLACE ",$" "" exports "${exports}")
set(native_code "")
foreach(folder IN LISTS folders)
  if(NOT folder MATCHES "^windows-(.+)$")
    message(FATAL_ERROR "cmake/dlls.list: the folder ${folder} does not name a Windows architecture")
  endif()
  string(APPEND native_code "${dlls_${folder}}osname=Win32;processor=${CMAKE_MATCH_1},")
endforeach()
string(APPEND native_code "*")
file(READ ${MANIFEST} manifest)
manifest_header(manifest Bundle-ManifestVersion 2)
manifest_header(manifest Bundle-SymbolicName ${MODULE})
manifest_header(manifest Bundle-Name orviwin)
manifest_header(manifest Bundle-Version ${VERSION})
manifest_header(manifest Bundle-RequiredExecutionEnvironment JavaSE-1.8)
manifest_header(manifest Export-Package "${exports}")
manifest_header(manifest Bundle-NativeCode "${native_code}")
set(MANIFEST ${stage}.mf)
file(WRITE ${MANIFEST} "${manifest}")

set(OUTPUT ${DIST}/orviwin.jar)
set(DIR ${stage})
include(${CMAKE_CURRENT_LIST_DIR}/jar.cmake)
if(JAR_ONLY)
  return()
endif()
file(COPY ${SOURCES_JAR} ${JAVADOC_JAR} DESTINATION ${DIST})

# The Maven repository: one version of one artifact in the standard layout,
# each file with the checksums a resolver checks.
string(REPLACE "." "/" group_path ${GROUP})
set(artifact orviwin)
set(repository ${DIST}/maven)
set(artifact_dir ${repository}/${group_path}/${artifact})
set(version_dir ${artifact_dir}/${VERSION})
file(REMOVE_RECURSE ${repository})
file(MAKE_DIRECTORY ${version_dir})
set(base ${version_dir}/${artifact}-${VERSION})
file(CONFIGURE OUTPUT ${base}.pom @ONLY CONTENT [[<?xml version="1.0" encoding="UTF-8"?>
<project xmlns="http://maven.apache.org/POM/4.0.0" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
         xsi:schemaLocation="http://maven.apache.org/POM/4.0.0 http://maven.apache.org/xsd/maven-4.0.0.xsd">
  <modelVersion>4.0.0</modelVersion>
  <groupId>@GROUP@</groupId>
  <artifactId>@artifact@</artifactId>
  <version>@VERSION@</version>
  <packaging>jar</packaging>
  <name>@artifact@</name>
  <description>@DESCRIPTION@</description>
</project>
]])
configure_file(${DIST}/orviwin.jar ${base}.jar COPYONLY)
configure_file(${DIST}/orviwin-sources.jar ${base}-sources.jar COPYONLY)
configure_file(${DIST}/orviwin-javadoc.jar ${base}-javadoc.jar COPYONLY)
# Dated like the jar's entries (jar.cmake set SOURCE_DATE_EPOCH), so two builds agree.
string(TIMESTAMP updated "%Y%m%d%H%M%S" UTC)
file(CONFIGURE OUTPUT ${artifact_dir}/maven-metadata.xml @ONLY CONTENT [[<?xml version="1.0" encoding="UTF-8"?>
<metadata>
  <groupId>@GROUP@</groupId>
  <artifactId>@artifact@</artifactId>
  <versioning>
    <latest>@VERSION@</latest>
    <release>@VERSION@</release>
    <versions>
      <version>@VERSION@</version>
    </versions>
    <lastUpdated>@updated@</lastUpdated>
  </versioning>
</metadata>
]])
foreach(file ${base}.pom ${base}.jar ${base}-sources.jar ${base}-javadoc.jar ${artifact_dir}/maven-metadata.xml)
  foreach(algorithm MD5 SHA1 SHA256 SHA512)
    file(${algorithm} ${file} sum)
    string(TOLOWER ${algorithm} extension)
    file(WRITE ${file}.${extension} "${sum}")
  endforeach()
endforeach()
