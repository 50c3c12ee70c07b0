# The Windows installer, one for the whole tool (cpack -G NSIS in a mingw-w64
# build with the console, scripts/windows-build.sh):
#   tarkel-bench-<version>-win64.exe  installs bin/ (tarkel_demo.exe,
#     tarkel_cycle.exe, tarkel_dll.dll, the Qt DLLs with platforms/qwindows.dll
#     and styles/, the runtime DLLs of mingw-w64 and zlib), lib/ (the import library
#     libtarkel_dll.dll.a and the CMake package) and include/ (the headers);
#     a Start-menu entry for the console and an uninstaller.
# A Windows program finds its DLLs beside it, so the install rules below put
# beside the programs what windeployqt would: the Qt libraries they link, the
# platform plugin (without it a Qt program does not start), the style plugin
# and the runtime DLLs the Qt libraries need.
# Included at the end of the top-level CMakeLists.txt, after every install rule.
if(NOT WIN32 OR NOT TARGET tarkel_demo)
  return()
endif()

# ---- the Qt libraries and plugins --------------------------------------------------------
set(_tarkel_qt_dlls "")
foreach(part Core Gui Widgets)
  list(APPEND _tarkel_qt_dlls $<TARGET_FILE:Qt6::${part}>)
endforeach()
install(FILES ${_tarkel_qt_dlls} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Bench)
# Plugins go into folders named after their kind beside the program, where Qt
# looks first.
foreach(plugin_kind QWindowsIntegrationPlugin:platforms QWindowsVistaStylePlugin:styles)
  string(REPLACE ":" ";" plugin_kind ${plugin_kind})
  list(GET plugin_kind 0 plugin)
  list(GET plugin_kind 1 kind)
  if(TARGET Qt6::${plugin})
    install(FILES $<TARGET_FILE:Qt6::${plugin}> DESTINATION ${CMAKE_INSTALL_BINDIR}/${kind} COMPONENT Bench)
  elseif(kind STREQUAL "platforms")
    message(FATAL_ERROR "The Qt of this build has no ${plugin}: a Qt program does not start without it")
  endif()
endforeach()
# The C++ runtime of mingw-w64, shared by the Qt DLLs and the programs (the
# device library carries its own inside: it is used without Qt too).
foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
    OUTPUT_VARIABLE _tarkel_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${_tarkel_runtime}" OR NOT EXISTS "${_tarkel_runtime}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} has no ${runtime}")
  endif()
  install(FILES ${_tarkel_runtime} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Bench)
endforeach()
# The Qt of scripts/windows-qt.sh uses the zlib of libz-mingw-w64, which lies
# in the compiler's library folder.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=zlib1.dll
  OUTPUT_VARIABLE _tarkel_zlib OUTPUT_STRIP_TRAILING_WHITESPACE)
if(IS_ABSOLUTE "${_tarkel_zlib}" AND EXISTS "${_tarkel_zlib}")
  install(FILES ${_tarkel_zlib} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Bench)
endif()

# ---- the installer ---------------------------------------------------------------------------
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${PROJECT_BINARY_DIR}/packaging/copyright.txt @ONLY)
set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME tarkel-bench)
set(CPACK_PACKAGE_VENDOR "tarkel bench tool developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Bench and service tool for motorised card dispensers")
set(CPACK_PACKAGE_FILE_NAME tarkel-bench-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY "tarkel bench")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_BINARY_DIR}/packaging/copyright.txt)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME "tarkel bench ${PROJECT_VERSION}")
set(CPACK_NSIS_DISPLAY_NAME "tarkel bench ${PROJECT_VERSION}")
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/res/tarkel_demo.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/res/tarkel_demo.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME ${CMAKE_INSTALL_BINDIR}\\\\tarkel_demo.exe)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# A 64-bit installer (Debian's nsis has the amd64-unicode stubs): the programs
# are 64-bit anyway, and a 64-bit Wine without its 32-bit part runs it too.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
# The Start-menu entry of the console (bin/tarkel_demo.exe); the uninstaller
# gets one beside it.
set(CPACK_PACKAGE_EXECUTABLES tarkel_demo "tarkel bench console")
# One installer with every component: the programs, the library and what
# building against the library needs.
set(CPACK_MONOLITHIC_INSTALL ON)
include(CPack)
