# cmake -DJAVA=... -DOPTIONS=... -DCLASSPATH=... -DMAIN=... -DARCHIVE=... -P class_archive.cmake
#
# Makes the runner's class-data-sharing archive: a JVM started as the
# launcher starts it runs the runner's warm-up and writes the classes it
# loaded to ARCHIVE. A JVM that cannot (a VM without CDS) leaves an empty
# file, which the launcher passes over.
file(REMOVE ${ARCHIVE})
separate_arguments(_options UNIX_COMMAND "${OPTIONS}")
execute_process(
  COMMAND ${JAVA} ${_options} -XX:ArchiveClassesAtExit=${ARCHIVE} -cp ${CLASSPATH} ${MAIN}
          --warm-up-class-archive
  RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
if(NOT _result EQUAL 0 OR NOT EXISTS ${ARCHIVE})
  message(STATUS "No class-data-sharing archive for morv-run (${_result}): ${_output}")
  file(WRITE ${ARCHIVE} "")
endif()
