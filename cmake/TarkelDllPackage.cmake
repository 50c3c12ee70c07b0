# How other programs find the installed device library: a CMake package
# (find_package(tarkel_dll) -> imported target tarkel::tarkel_dll), a
# pkg-config file (pkg-config --cflags --libs tarkel_dll) and the manual pages
# of its calls (man 3 Tarkel_QueryState). Included from
# src/devlib/CMakeLists.txt after the install rules of the tarkel_dll target
# and of its headers (TARKEL_DLL_PUBLIC_HEADERS).
include(CMakePackageConfigHelpers)

set(TARKEL_DLL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tarkel_dll)
set(TARKEL_DLL_GENERATED ${CMAKE_CURRENT_BINARY_DIR}/package)

install(EXPORT tarkel_dllTargets
  NAMESPACE tarkel::
  FILE tarkel_dllTargets.cmake
  DESTINATION ${TARKEL_DLL_CMAKE_DIR}
  COMPONENT Development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tarkel_dllConfig.cmake.in
  ${TARKEL_DLL_GENERATED}/tarkel_dllConfig.cmake
  INSTALL_DESTINATION ${TARKEL_DLL_CMAKE_DIR})
# The interface of the twenty functions only changes with the major version.
write_basic_package_version_file(${TARKEL_DLL_GENERATED}/tarkel_dllConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${TARKEL_DLL_GENERATED}/tarkel_dllConfig.cmake
  ${TARKEL_DLL_GENERATED}/tarkel_dllConfigVersion.cmake
  DESTINATION ${TARKEL_DLL_CMAKE_DIR}
  COMPONENT Development)

# The pkg-config file is written when installing, not when configuring, so
# that its prefix is the one installed to (cmake --install --prefix DIR, or
# /usr inside the Debian package). On Windows the folder is the one the user
# picks in the installer, known to no build step: the prefix is the .pc file's
# own folder two levels up (${pcfiledir}, which pkg-config and pkgconf set).
if(WIN32)
  set(_tarkel_pc_prefix "\\\${pcfiledir}/../..")
else()
  set(_tarkel_pc_prefix "\${CMAKE_INSTALL_PREFIX}")
endif()
install(CODE "
  set(TARKEL_PC_PREFIX \"${_tarkel_pc_prefix}\")
  set(TARKEL_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(TARKEL_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(TARKEL_PC_VERSION \"${PROJECT_VERSION}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/cmake/tarkel_dll.pc.in\" \"${TARKEL_DLL_GENERATED}/tarkel_dll.pc\" @ONLY)
" COMPONENT Development)
install(FILES ${TARKEL_DLL_GENERATED}/tarkel_dll.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT Development)

# Section 3: tarkel_dll(3) and one page for every call of the headers.
tarkel_library_man_pages(HEADERS ${TARKEL_DLL_PUBLIC_HEADERS} COMPONENT Development)
