# Writes OUT, a delay-import library for the DLL named DLL made from its
# import library IMPORT_LIB: a program linked with it loads the DLL at the
# first call of any of its functions instead of at start. NM and DLLTOOL are
# the toolchain's tools.
execute_process(COMMAND ${NM} ${IMPORT_LIB} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot list ${IMPORT_LIB}")
endif()
string(REGEX MATCHALL " I __imp_[A-Za-z0-9_@?$]+" entries "${symbols}")
list(TRANSFORM entries REPLACE " I __imp_" "")
list(REMOVE_DUPLICATES entries)
list(SORT entries)
list(JOIN entries "\n" exports)
set(def ${OUT}.def)
file(WRITE ${def} "LIBRARY ${DLL}\nEXPORTS\n${exports}\n")
execute_process(COMMAND ${DLLTOOL} --input-def ${def} --output-delaylib ${OUT} --dllname ${DLL} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot make the delay-import library of ${DLL}")
endif()
