# CPack runs this after installing each package's files into its staging
# folder and before it builds the packages (CPACK_PRE_BUILD_SCRIPTS).
#  - The dependencies of the packages come from dpkg-shlibdeps; without it
#    CPack would quietly build packages that depend on nothing.
#  - The programs carry an RPATH ($ORIGIN/../lib/...) for installs into a
#    prefix of their own (tarkel_install_program). In the package the library
#    lies in the loader's own folder, and Debian forbids a custom search path
#    (lintian: custom-library-search-path), so it is removed here.
cmake_minimum_required(VERSION 3.25)

find_program(TARKEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT TARKEL_DPKG_SHLIBDEPS)
  message(FATAL_ERROR "The Debian packages need dpkg-shlibdeps for their dependencies: apt-get install dpkg-dev")
endif()

file(GLOB_RECURSE programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*/usr/bin/*")
foreach(program IN LISTS programs)
  file(RPATH_REMOVE FILE "${program}")
endforeach()
