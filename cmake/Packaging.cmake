# Debian packages, four from one build, one for each install component:
#   libtarkel-dll1     Library      the shared library with its SONAME link, in
#                                   the multiarch library folder; a shlibs file
#                                   and the ldconfig trigger
#   libtarkel-dll-dev  Development  header, link name, pkg-config file, CMake
#                                   package, section-3 manual pages; depends on
#                                   exactly this build of libtarkel-dll1
#   tarkel-bench       Programs     the programs (tarkel_install_program), desktop
#                                   entry, icons, section-1 manual pages;
#                                   depends on exactly this build of libtarkel-dll1
#   python3-tarkel     Python       the Python package (cmake/PythonPackage.cmake),
#                                   architecture all; depends on exactly this
#                                   build of libtarkel-dll1 and on python3;
#                                   byte-compiled on install (packaging/python)
# Every package has /usr/share/doc/<package>/copyright (DEP-5) and
# changelog.gz (packaging/changelog). The dependencies on shared libraries
# come from dpkg-shlibdeps (package dpkg-dev), never from a list written by
# hand; the one written here is the Qt platform plugins of tarkel-bench.
#   cmake --build build && (cd build && cpack -G DEB)   ->  the .deb files
# Included at the end of the top-level CMakeLists.txt, after every install rule.
if(WIN32 OR NOT TARGET tarkel_dll)
  return()
endif()

# The library package is named after the SONAME (libtarkel_dll.so.1 ->
# libtarkel-dll1), as Debian's policy for shared libraries asks.
get_target_property(_tarkel_soversion tarkel_dll SOVERSION)
set(TARKEL_PACKAGE_Library libtarkel-dll${_tarkel_soversion})
set(TARKEL_PACKAGE_Development libtarkel-dll-dev)
set(TARKEL_PACKAGE_Programs tarkel-bench)
set(TARKEL_PACKAGE_COMPONENTS Library Development Programs)
if(TARGET tarkel_python)
  set(TARKEL_PACKAGE_Python python3-tarkel)
  list(APPEND TARKEL_PACKAGE_COMPONENTS Python)
endif()

set(CPACK_PACKAGE_NAME tarkel-bench)
set(CPACK_PACKAGE_VENDOR "tarkel bench tool developers")
set(CPACK_PACKAGE_CONTACT "${TARKEL_RELEASE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${TARKEL_PACKAGE_COMPONENTS})
set(CPACK_COMPONENTS_GROUPING IGNORE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARKEL_RELEASE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SOURCE tarkel-bench)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
# The console needs a Qt platform plugin to open its window, which no ELF
# file names (libqt6gui6 only recommends the package).
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The console's dialog font is Liberation Sans (the metrics of the Windows
# dialog fonts, so the layout comes out at its Windows size); Chinese glyphs
# come from Noto Sans CJK.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_RECOMMENDS "fonts-liberation2, fonts-noto-cjk")

# "<package> (= <version>)" for the components each one needs.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS Library)
set(CPACK_COMPONENT_PROGRAMS_DEPENDS Library)
set(CPACK_COMPONENT_PYTHON_DEPENDS Library)

# The Python package: no machine code, for every architecture. Its fixture
# runs tarkel_sim of tarkel-bench, which a script on real hardware does not
# need.
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
# The package's own floor (requires-python in python/pyproject.toml): it
# uses 3.10's syntax and typing, so an older python3 fails at import.
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3:any (>= 3.10)")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "tarkel-bench, python3-pytest")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/python/postinst ${PROJECT_SOURCE_DIR}/packaging/python/prerm)

# The rest from the ELF files: libc, the C++ runtime, Qt. The programs need
# libtarkel_dll.so.1 too; dpkg-shlibdeps finds it in the library package's
# staging folder beside theirs (a path relative to the Programs staging folder,
# where CPack runs it), and the dependency on it is the component one above.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "../Library/usr/${CMAKE_INSTALL_LIBDIR}")
# A shlibs file, so packages built against libtarkel_dll get a dependency on
# this version or a later one.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# ldconfig runs by trigger; cmake/PackageFinish.cmake removes the maintainer
# scripts that CPack writes to call it.
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/triggers)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageStaging.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageFinish.cmake)
set(CPACK_TARKEL_LIBRARY_PACKAGE ${TARKEL_PACKAGE_Library})

set(_tarkel_packaging ${PROJECT_BINARY_DIR}/packaging)
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${_tarkel_packaging}/copyright @ONLY)
# gzip -9n: the most compression, and no name or time stamp in the file, so
# the same changelog always gives the same bytes.
execute_process(COMMAND gzip -9n -c ${TARKEL_CHANGELOG}
  OUTPUT_FILE ${_tarkel_packaging}/changelog.gz RESULT_VARIABLE _tarkel_status)
if(NOT _tarkel_status EQUAL 0)
  message(FATAL_ERROR "gzip could not compress ${TARKEL_CHANGELOG}")
endif()

foreach(component IN LISTS TARKEL_PACKAGE_COMPONENTS)
  set(package ${TARKEL_PACKAGE_${component}})
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
  string(TOLOWER ${component} lower)
  file(READ ${PROJECT_SOURCE_DIR}/packaging/description/${lower}.txt CPACK_DEBIAN_${upper}_DESCRIPTION)
  # Files for the packages only: a plain cmake --install leaves them out,
  # CPack (which installs component by component) takes them.
  install(FILES ${_tarkel_packaging}/copyright ${_tarkel_packaging}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
  # Tags of lintian that stay, each with its reason (docs/install.md).
  if(EXISTS ${PROJECT_SOURCE_DIR}/packaging/lintian/${package})
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian/${package}
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
      COMPONENT ${component} EXCLUDE_FROM_ALL)
  endif()
endforeach()

include(CPack)
