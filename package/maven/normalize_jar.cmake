# cmake -DJAR=... -DOUTPUT=... -DWORK=... -P normalize_jar.cmake
# Writes JAR again as OUTPUT with its entries in name order (the manifest
# first) and one fixed time, so that the builds of both word sizes make
# the same bytes of the same classes: the jar tool of JDK 17 stamps each
# entry with its file's time and the manifest with the time of the build.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${JAR} WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE _failed)
if(_failed)
  message(FATAL_ERROR "cannot read ${JAR}")
endif()
file(GLOB_RECURSE _entries RELATIVE ${WORK} LIST_DIRECTORIES false ${WORK}/*)
list(SORT _entries)
list(REMOVE_ITEM _entries META-INF/MANIFEST.MF)
list(PREPEND _entries META-INF/MANIFEST.MF)
list(JOIN _entries "\n" _list)
file(WRITE ${WORK}.list "${_list}\n")
file(REMOVE ${OUTPUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUTPUT} --format=zip
                        "--mtime=2000-01-01 00:00:00 UTC" --files-from=${WORK}.list
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE _failed)
if(_failed)
  message(FATAL_ERROR "cannot write ${OUTPUT}")
endif()
file(REMOVE_RECURSE ${WORK} ${WORK}.list)
