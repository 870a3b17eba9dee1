# Writes a jar whose bytes depend only on the files: entries in sorted order,
# each dated at the last commit (SOURCE_DATE_EPOCH when set), not at build time.
# Run with -DJAR -DOUTPUT -DDIR -DSOURCE_DIR and optionally -DMANIFEST.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(COMMAND git -C ${SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
    # Not a git checkout: the earliest date a zip entry can hold.
    set(epoch 315532800)
  endif()
endif()
# string(TIMESTAMP) reads SOURCE_DATE_EPOCH in place of the clock.
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
string(TIMESTAMP date "%Y-%m-%dT%H:%M:%SZ" UTC)

file(GLOB_RECURSE files RELATIVE ${DIR} ${DIR}/*)
list(SORT files)
set(manifest_args "")
if(DEFINED MANIFEST)
  set(manifest_args --manifest ${MANIFEST})
endif()
file(REMOVE ${OUTPUT})
execute_process(COMMAND ${JAR} --create --file ${OUTPUT} ${manifest_args} --date=${date} ${files}
  WORKING_DIRECTORY ${DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "jar failed for ${OUTPUT}")
endif()
