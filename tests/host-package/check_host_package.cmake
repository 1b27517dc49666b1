# Fails when one of FILES names the Java package PACKAGE ("org/morv/host/"),
# in its JNI form (org/morv/host/, also inside Lorg/morv/host/...;) or as
# Java writes it (org.morv.host.). Jars are searched by their entry names.
#
#   cmake -DPACKAGE=org/morv/host/ "-DFILES=a;b" -P check_host_package.cmake
string(REGEX REPLACE "/$" "" slashed "${PACKAGE}")
string(REPLACE "/" "[./]" pattern "${slashed}")
set(errors "")
foreach(file IN LISTS FILES)
  if(NOT EXISTS "${file}")
    string(APPEND errors "  ${file}: not built\n")
    continue()
  endif()
  file(STRINGS "${file}" names REGEX "${pattern}[./]")
  foreach(name IN LISTS names)
    string(REGEX MATCH "[A-Za-z0-9_$/.;]*${pattern}[./][A-Za-z0-9_$/.;]*" found "${name}")
    string(APPEND errors "  ${file}: ${found}\n")
  endforeach()
endforeach()
if(errors)
  message(FATAL_ERROR "names under the package ${PACKAGE}, not the build's:\n${errors}")
endif()
message(STATUS "no built file names the package ${PACKAGE}")
