# Builds a DLL that is the empty DLL plus every import the library has beyond
# it, so that a load cycle can show what binding those imports costs.
# Run with -DOBJDUMP -DNM -DCC [-DCFLAGS] -DOURS -DEMPTY -DWORK -DOUTPUT.
separate_arguments(cflags UNIX_COMMAND "${CFLAGS}")

function(imports_of dll out)
  execute_process(COMMAND ${OBJDUMP} -p ${dll} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} failed on ${dll}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${text}")
  set(current "")
  set(pairs "")
  foreach(line IN LISTS lines)
    if(line MATCHES "DLL Name: ([A-Za-z0-9_.]+)")
      set(current "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^\t[0-9a-f]+\t +[0-9]+ +([A-Za-z_][A-Za-z0-9_]*)$" AND NOT current STREQUAL "")
      list(APPEND pairs "${current}:${CMAKE_MATCH_1}")
    # llvm-objdump gives the hint and the name, without the address.
    elseif(line MATCHES "^ +[0-9]+  ([A-Za-z_][A-Za-z0-9_]*)$" AND NOT current STREQUAL "")
      list(APPEND pairs "${current}:${CMAKE_MATCH_1}")
    elseif(line MATCHES "^The Export Tables" OR line MATCHES "^Export Address")
      break()
    endif()
  endforeach()
  set(${out} "${pairs}" PARENT_SCOPE)
endfunction()

imports_of(${OURS} ours)
imports_of(${EMPTY} empty)
list(REMOVE_ITEM ours ${empty})
file(MAKE_DIRECTORY ${WORK})

# Each import is referenced through the toolchain's own import library, by the
# symbol that library gives it (__imp_Name on x86-64; __imp__Name@N or
# __imp__Name on x86), so that the DLL gets one import entry per DLL as the
# library does.
set(declarations "")
set(table "")
set(libraries "")
set(index 0)
foreach(pair IN LISTS ours)
  string(REPLACE ":" ";" fields "${pair}")
  list(GET fields 0 dll)
  list(GET fields 1 name)
  string(TOLOWER "${dll}" lower)
  string(REGEX REPLACE "\\.dll$" "" base "${lower}")
  string(MAKE_C_IDENTIFIER "${base}" id)
  if(NOT DEFINED symbols_${id})
    execute_process(COMMAND ${CC} ${cflags} -print-file-name=lib${base}.a OUTPUT_VARIABLE library OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${NM} -g ${library} OUTPUT_VARIABLE symbols_${id} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "no import library lib${base}.a")
    endif()
    list(APPEND libraries ${library})
  endif()
  # GNU nm marks the import symbols I, llvm-nm T.
  if(NOT symbols_${id} MATCHES " [IT] (__imp__?${name}(@[0-9]+)?)\n")
    message(FATAL_ERROR "${name} is not in lib${base}.a")
  endif()
  set(symbol "${CMAKE_MATCH_1}")
  string(APPEND declarations "extern char import${index} __asm__(\"${symbol}\");\n")
  string(APPEND table "    &import${index},\n")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE ${WORK}/imports.c "${declarations}
__declspec(dllexport) void* orviwinBenchImports[] = {
${table}};

int __stdcall DllMain(void* instance, unsigned long reason, void* reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return 1;
}
")
execute_process(COMMAND ${CC} ${cflags} -O2 -shared -s -o ${OUTPUT} ${WORK}/imports.c ${libraries}
                        -static -static-libgcc -Wl,--no-insert-timestamp -Wl,--gc-sections
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the imports DLL did not link")
endif()
