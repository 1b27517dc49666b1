# Java sources are written for the default host package, org.morv.host.
# Under another one (MORV_HOST_PACKAGE_PREFIX), the build compiles copies in
# its own tree with every name of the host package rewritten: the package
# and its imports, and the slash-separated names in strings.

# morv_java_sources(<var> <file>...): the files to compile for these sources.
function(morv_java_sources var)
  set(_files)
  foreach(_source IN LISTS ARGN)
    get_filename_component(_source ${_source} ABSOLUTE)
    if(MORV_HOST_PACKAGE_PREFIX STREQUAL MORV_DEFAULT_HOST_PACKAGE_PREFIX)
      list(APPEND _files ${_source})
      continue()
    endif()
    file(RELATIVE_PATH _relative ${PROJECT_SOURCE_DIR} ${_source})
    string(REPLACE "${MORV_DEFAULT_HOST_PACKAGE_PREFIX}" "${MORV_HOST_PACKAGE_PREFIX}" _relative ${_relative})
    set(_copy ${PROJECT_BINARY_DIR}/java-host-package/${_relative})
    file(READ ${_source} _text)
    string(REPLACE "${MORV_DEFAULT_HOST_PACKAGE_PREFIX}" "${MORV_HOST_PACKAGE_PREFIX}" _text "${_text}")
    string(REPLACE "${MORV_DEFAULT_HOST_PACKAGE}." "${MORV_HOST_PACKAGE}." _text "${_text}")
    string(REPLACE "package ${MORV_DEFAULT_HOST_PACKAGE};" "package ${MORV_HOST_PACKAGE};" _text "${_text}")
    # Written only when it changes, so that a configure does not rebuild the jars.
    file(WRITE ${_copy}.new "${_text}")
    file(COPY_FILE ${_copy}.new ${_copy} ONLY_IF_DIFFERENT)
    file(REMOVE ${_copy}.new)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_source})
    list(APPEND _files ${_copy})
  endforeach()
  set(${var} ${_files} PARENT_SCOPE)
endfunction()

# morv_jar_manifest(<file> <module> [<class-path>]): a jar's manifest, with
# the name a module path gives the jar.
function(morv_jar_manifest file module)
  set(_text "Automatic-Module-Name: ${module}\n")
  if(ARGC GREATER 2)
    string(APPEND _text "Class-Path: ${ARGV2}\n")
  endif()
  file(WRITE ${file} "${_text}")
endfunction()
