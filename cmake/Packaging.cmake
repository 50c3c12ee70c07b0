# Debian package of the whole tool: console, device library with its header,
# CMake package and pkg-config file, simulator, desktop entry and icons.
#   cmake --build build && (cd build && cpack -G DEB)   ->  tarkel-bench_<version>_<arch>.deb
# Included at the end of the top-level CMakeLists.txt, after every install rule.
if(WIN32)
  return()
endif()

set(CPACK_PACKAGE_NAME tarkel-bench)
set(CPACK_PACKAGE_VENDOR "tarkel bench tool developers")
set(CPACK_PACKAGE_CONTACT "tarkel bench tool developers <tarkel-bench@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Bench and service tool for motorised card dispensers")
set(CPACK_PACKAGE_DESCRIPTION
  "Connects to up to sixteen card dispensers on one serial line, sends them commands, "
  "decodes their status and runs endurance cycle tests (tarkel_demo). Includes the "
  "device-control library libtarkel_dll with its C header, CMake package and pkg-config "
  "file, and the bus simulator tarkel_sim that serves simulated dispensers on a "
  "pseudo-terminal.")
list(JOIN CPACK_PACKAGE_DESCRIPTION "" CPACK_PACKAGE_DESCRIPTION)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# A shlibs file for libtarkel_dll.so.1, and the ldconfig trigger with it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The console's dialog font (Liberation Sans) and its Chinese captions.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2, fonts-noto-cjk")

# Dependencies from the linked libraries when dpkg-shlibdeps (dpkg-dev) is
# there; otherwise the list that it finds on Debian 12.
find_program(TARKEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TARKEL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12), libqt6core6 (>= 6.4.0), libqt6gui6 (>= 6.4.0), libqt6widgets6 (>= 6.4.0)")
endif()

include(CPack)
