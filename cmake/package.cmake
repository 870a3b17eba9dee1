# Assembles what ships from the compiled classes of one width tree and the DLLs
# in dist/: orviwin.jar with every DLL of natives.cmake inside, the sources and
# Javadoc jars beside it, and the Maven repository dist/maven. A function of
# those files alone, so it can run again on signed DLLs and give a jar that
# differs only in their bytes.
#   cmake -DBUILD=build/x64 -DDIST=dist -P cmake/package.cmake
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
include(${CMAKE_CURRENT_LIST_DIR}/natives.cmake)

# The jar's tree: the classes, and each DLL in its architecture's folder.
set(stage ${BUILD}/jar-stage)
file(REMOVE_RECURSE ${stage})
file(COPY ${CLASSES}/ DESTINATION ${stage})
set(natives ${ORVIWIN_NATIVES})
while(natives)
  list(POP_FRONT natives folder library)
  if(NOT EXISTS ${DIST}/${library}.dll)
    message(FATAL_ERROR "${DIST}/${library}.dll is missing: build both widths first")
  endif()
  file(COPY ${DIST}/${library}.dll DESTINATION ${stage}/com/orvi/nalt/pemra/common/win32/native/${folder})
endwhile()

set(OUTPUT ${DIST}/orviwin.jar)
set(DIR ${stage})
include(${CMAKE_CURRENT_LIST_DIR}/jar.cmake)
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
