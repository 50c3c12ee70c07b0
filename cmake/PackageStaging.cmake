# CPack runs this after installing each package's files into its staging
# folder and before it builds the packages (CPACK_PRE_BUILD_SCRIPTS).
#  - The dependencies of the packages come from dpkg-shlibdeps; without it
#    CPack would quietly build packages that depend on nothing.
#  - The programs carry an RPATH ($ORIGIN/../lib/...) for installs into a
#    prefix of their own (tarkel_install_program). In the package the library
#    lies in the loader's own folder, and Debian forbids a custom search path
#    (lintian: custom-library-search-path), so it is removed here.
#  - CPack strips the programs and the library of their symbols; the
#    compiler's version notes (.comment, .note) go too, as Debian's own
#    package tools strip them.
cmake_minimum_required(VERSION 3.25)

find_program(TARKEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT TARKEL_DPKG_SHLIBDEPS)
  message(FATAL_ERROR "The Debian packages need dpkg-shlibdeps for their dependencies: apt-get install dpkg-dev")
endif()

find_program(TARKEL_STRIP strip)
if(NOT TARKEL_STRIP)
  message(FATAL_ERROR "The Debian packages need strip (binutils)")
endif()

file(GLOB_RECURSE programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*/usr/bin/*")
file(GLOB_RECURSE libraries LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*/usr/lib/*.so.*")
foreach(file IN LISTS programs libraries)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  if(file IN_LIST programs)
    file(RPATH_REMOVE FILE "${file}")
  endif()
  execute_process(COMMAND "${TARKEL_STRIP}" --remove-section=.comment --remove-section=.note "${file}"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "strip failed on ${file}")
  endif()
endforeach()
