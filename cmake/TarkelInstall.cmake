# Where the tool installs, and how a program is installed with its manual page.
# Included from the top-level CMakeLists.txt before the subdirectories.
#
#   tarkel_install_program(<target> [DESCRIPTION "<what it does, for whatis>"])
#
# installs the program into bin/ of the Programs component (the tarkel-bench
# package) and gives it a manual page in section 1 (see cmake/ManPages.cmake):
# the page written in docs/man/<target>.1.md when there is one, otherwise one
# generated at build time from what `<target> --help` prints, with the extra
# sections of docs/man/<target>.h2m when that file exists. DESCRIPTION is the
# one line of the page's NAME section; a written page has its own.

# Debian's multiarch library folder (lib/x86_64-linux-gnu) for every prefix,
# not only /usr: the Debian packages are made from trees configured with the
# default prefix, and the loader, pkg-config and CMake search the multiarch
# folder under /usr/local too. An explicit -DCMAKE_INSTALL_LIBDIR still wins.
# A tree that GNUInstallDirs configured before this rule existed has "lib" in
# its cache; it moves to the multiarch folder once.
if(NOT WIN32 AND CMAKE_LIBRARY_ARCHITECTURE)
  if(NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR}
     OR (CMAKE_INSTALL_LIBDIR STREQUAL "lib" AND DEFINED CACHE{_GNUInstallDirs_LAST_CMAKE_INSTALL_PREFIX}
         AND NOT DEFINED CACHE{TARKEL_MULTIARCH_LIBDIR}))
    set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH "Object code libraries (lib)" FORCE)
  endif()
  set(TARKEL_MULTIARCH_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE INTERNAL "")
endif()
include(GNUInstallDirs)

# Install rules without a COMPONENT belong to the programs' package.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME Programs)

include(${CMAKE_CURRENT_LIST_DIR}/ReleaseInfo.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/ManPages.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/WindowsResources.cmake)

function(tarkel_install_program target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "DESCRIPTION" "")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tarkel_install_program(${target}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Programs)
  # Installed into a prefix of its own, a program finds the device library in
  # lib/ beside bin/. The Debian package removes this again (the library is in
  # the loader's own folder there): cmake/PackageStaging.cmake.
  if(UNIX AND NOT APPLE)
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  endif()
  tarkel_program_man_page(${target} DESCRIPTION "${ARG_DESCRIPTION}" COMPONENT Programs)
endfunction()
