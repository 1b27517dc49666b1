# Run by the install (install(CODE)) before the modulefile is copied. A
# prefix holds one version of morv's programs, so another version's
# modulefile left there (an older install's, before an upgrade) would load
# this version's programs under its own name: it is removed. Only morv's
# own modulefiles are, known by the line every version's has; links and
# any other file in the folder are a site's and stay.
#   MORV_MODULEFILES  the modulefiles' folder, relative to the prefix
#   MORV_VERSION      the version being installed
set(_morv_folder "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${MORV_MODULEFILES}")
file(GLOB _morv_others LIST_DIRECTORIES false "${_morv_folder}/*")
foreach(_morv_other IN LISTS _morv_others)
  get_filename_component(_morv_name "${_morv_other}" NAME)
  if(_morv_name STREQUAL MORV_VERSION OR IS_SYMLINK "${_morv_other}")
    continue()
  endif()
  file(STRINGS "${_morv_other}" _morv_mark LIMIT_COUNT 10
       REGEX "^## The install's own modulefile, PREFIX/share/modulefiles/morv/")
  if(_morv_mark)
    message(STATUS "Removing: ${_morv_other} (morv ${_morv_name}'s modulefile: "
                   "this prefix now holds morv ${MORV_VERSION})")
    file(REMOVE "${_morv_other}")
  endif()
endforeach()
