# Included first by the install of a build tree (MORV_BUILD_DIR): an install
# copies one file after another, so a build that is not whole (one built for
# a few targets only) would stop half-way, with part of it copied. Every file
# that the tree's install scripts copy is looked for before any is.

# _morv_install_sources(SCRIPT VAR): what the install script SCRIPT, and
# those it includes, copy.
function(_morv_install_sources script var)
  set(_sources "")
  file(STRINGS "${script}" _lines REGEX "^[ \t]*(include|file)\\(")
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^[ \t]*include\\(\"([^\"]*/cmake_install\\.cmake)\"\\)")
      if(EXISTS "${CMAKE_MATCH_1}")
        _morv_install_sources("${CMAKE_MATCH_1}" _included)
        list(APPEND _sources ${_included})
      endif()
    elseif(_line MATCHES "^[ \t]*file\\(INSTALL .* FILES (.*)\\)[ \t]*$")
      string(REGEX MATCHALL "\"[^\"]*\"" _quoted "${CMAKE_MATCH_1}")
      foreach(_file IN LISTS _quoted)
        string(REGEX REPLACE "^\"(.*)\"$" "\\1" _file "${_file}")
        list(APPEND _sources "${_file}")
      endforeach()
    endif()
  endforeach()
  set(${var} "${_sources}" PARENT_SCOPE)
endfunction()

_morv_install_sources("${MORV_BUILD_DIR}/cmake_install.cmake" _morv_sources)
set(_morv_missing "")
foreach(_morv_file IN LISTS _morv_sources)
  if(NOT EXISTS "${_morv_file}")
    file(RELATIVE_PATH _morv_relative "${MORV_BUILD_DIR}" "${_morv_file}")
    if(_morv_relative MATCHES "^\\.\\./")
      set(_morv_relative "${_morv_file}")
    endif()
    list(APPEND _morv_missing "${_morv_relative}")
  endif()
endforeach()
list(LENGTH _morv_missing _morv_count)
if(_morv_count GREATER 0)
  list(SUBLIST _morv_missing 0 4 _morv_shown)
  list(JOIN _morv_shown ", " _morv_shown)
  if(_morv_count GREATER 4)
    math(EXPR _morv_more "${_morv_count} - 4")
    string(APPEND _morv_shown " and ${_morv_more} more")
  endif()
  message(FATAL_ERROR "morv: nothing was installed: the build in ${MORV_BUILD_DIR} is not whole "
    "(missing: ${_morv_shown}). "
    "Build all of it first, with cmake --build ${MORV_BUILD_DIR}, then install again.")
endif()
