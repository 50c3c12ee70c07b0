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
set(_tarkel_qt_parts Core Gui Widgets)
set(_tarkel_qt_plugins QWindowsIntegrationPlugin:platforms QWindowsVistaStylePlugin:styles)
if(TARKEL_WITH_STATISTICS)
  # tarkel_report draws on the offscreen platform (no window, no display).
  list(APPEND _tarkel_qt_parts Svg Charts)
  list(APPEND _tarkel_qt_plugins QOffscreenIntegrationPlugin:platforms)
endif()
foreach(part IN LISTS _tarkel_qt_parts)
  list(APPEND _tarkel_qt_dlls $<TARGET_FILE:Qt6::${part}>)
endforeach()
install(FILES ${_tarkel_qt_dlls} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Programs)
# Plugins go into folders named after their kind beside the program, where Qt
# looks first.
foreach(plugin_kind IN LISTS _tarkel_qt_plugins)
  string(REPLACE ":" ";" plugin_kind ${plugin_kind})
  list(GET plugin_kind 0 plugin)
  list(GET plugin_kind 1 kind)
  if(TARGET Qt6::${plugin})
    install(FILES $<TARGET_FILE:Qt6::${plugin}> DESTINATION ${CMAKE_INSTALL_BINDIR}/${kind} COMPONENT Programs)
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
  install(FILES ${_tarkel_runtime} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Programs)
endforeach()
# The Qt of scripts/windows-qt.sh uses the zlib of libz-mingw-w64, which lies
# in the compiler's library folder.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=zlib1.dll
  OUTPUT_VARIABLE _tarkel_zlib OUTPUT_STRIP_TRAILING_WHITESPACE)
if(IS_ABSOLUTE "${_tarkel_zlib}" AND EXISTS "${_tarkel_zlib}")
  install(FILES ${_tarkel_zlib} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Programs)
endif()

# Every program, DLL and plugin installed is stripped, ours and the Qt and
# runtime DLLs alike: the build keeps no debug information (-O2 without -g),
# the runtime DLLs of mingw-w64 come with theirs (libstdc++-6.dll: 23 MB,
# 2 MB stripped), and a symbol table is of no use to a user. Last of the
# install rules (they run in the order they were declared).
find_program(TARKEL_MINGW_STRIP NAMES ${TARKEL_MINGW_TRIPLET}-strip x86_64-w64-mingw32-strip REQUIRED)
install(CODE "
  file(GLOB_RECURSE _tarkel_pe \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/*.exe\"
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/*.dll\")
  foreach(_file IN LISTS _tarkel_pe)
    execute_process(COMMAND \"${TARKEL_MINGW_STRIP}\" --strip-all \"\${_file}\" RESULT_VARIABLE _status)
    if(NOT _status EQUAL 0)
      message(FATAL_ERROR \"${TARKEL_MINGW_STRIP} failed on \${_file}\")
    endif()
  endforeach()
" COMPONENT Programs)

# ---- the tool's own source -------------------------------------------------------------------
# The installer carries the source the programs were built from: with Qt
# Charts inside, tarkel_demo.exe and tarkel_report.exe are under the GPL-3.0,
# which asks that their source goes with them (1.5 MB). Packed at every
# build, so uncommitted edits are in it too.
set(TARKEL_SOURCE_ARCHIVE tarkel-bench-${PROJECT_VERSION}-source.tar.gz)
set(_tarkel_source_archive ${PROJECT_BINARY_DIR}/packaging/${TARKEL_SOURCE_ARCHIVE})
add_custom_target(tarkel_source_archive ALL
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT=${_tarkel_source_archive}
    -DTOP=tarkel-bench-${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/SourceArchive.cmake
  BYPRODUCTS ${_tarkel_source_archive}
  COMMENT "Packing the tool's source into ${TARKEL_SOURCE_ARCHIVE}"
  VERBATIM)
install(FILES ${_tarkel_source_archive} DESTINATION source COMPONENT Programs)

# ---- the licence texts -----------------------------------------------------------------------
# Every third-party part shipped comes with its licence texts in licences/
# (cmake/WindowsLicences.cmake says which), and the installer's licence page
# shows them all after the tool's own licence.
include(${CMAKE_CURRENT_LIST_DIR}/WindowsLicences.cmake)
set(_tarkel_licences ${PROJECT_BINARY_DIR}/licences)
file(MAKE_DIRECTORY ${_tarkel_licences})
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${_tarkel_licences}/tarkel-bench.txt @ONLY)

# Where the Qt DLLs' source is: the versions and source packages the Qt of
# scripts/windows-qt.sh records beside its stamps.
set(_tarkel_qt_origin "")
foreach(module base svg charts)
  set(_file ${QT6_INSTALL_PREFIX}/tarkel-${module}.source)
  if(EXISTS ${_file})
    file(READ ${_file} _line)
    string(APPEND _tarkel_qt_origin "  - ${_line}")
  elseif(module STREQUAL "base" AND EXISTS ${QT6_INSTALL_PREFIX}/tarkel-qt.stamp)
    file(STRINGS ${QT6_INSTALL_PREFIX}/tarkel-qt.stamp _stamp LIMIT_COUNT 1)
    string(REGEX REPLACE " .*" "" _version "${_stamp}")
    string(APPEND _tarkel_qt_origin
      "  - qt6-base ${_version}: built from Debian's source package (apt-get source qt6-base=${_version})\n")
  endif()
endforeach()
if(_tarkel_qt_origin STREQUAL "")
  set(_tarkel_qt_origin "  - Qt ${Qt6_VERSION} (a Qt not made by scripts/windows-qt.sh: name its source here)\n")
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/Qt-SOURCE.txt.in ${_tarkel_licences}/Qt-SOURCE.txt @ONLY)

# The texts the shipped parts need, each once.
set(_tarkel_texts "")
foreach(entry IN LISTS tarkel_windows_licensed)
  string(REGEX REPLACE ".*=" "" part "${entry}")
  if(part MATCHES "^qt6-(svg|charts)$" AND NOT TARKEL_WITH_STATISTICS)
    continue()
  endif()
  list(APPEND _tarkel_texts ${tarkel_windows_part_texts_${part}})
endforeach()
list(REMOVE_DUPLICATES _tarkel_texts)
foreach(text IN LISTS _tarkel_texts)
  if(DEFINED tarkel_windows_text_source_${text})
    set(_from ${tarkel_windows_text_source_${text}})
    if(NOT EXISTS ${_from})
      message(FATAL_ERROR "${_from} is missing: the Windows installer must ship it as licences/${text}")
    endif()
    configure_file(${_from} ${_tarkel_licences}/${text} COPYONLY)
  endif()
  install(FILES ${_tarkel_licences}/${text} DESTINATION licences COMPONENT Programs)
endforeach()

# The installer's licence page: the tool's licence, which part is under which
# licence, then every text in full.
set(_page "tarkel bench ${PROJECT_VERSION}\n\n")
string(APPEND _page "The tool itself (the programs tarkel_*.exe and tarkel_dll.dll) is under the Expat (MIT) licence, below; "
  "its source is installed as source\\${TARKEL_SOURCE_ARCHIVE}.\n")
string(APPEND _page "It ships third-party parts under their own licences; their texts are installed in the folder licences\\:\n\n")
foreach(entry IN LISTS tarkel_windows_licensed)
  string(REPLACE "=" ";" entry "${entry}")
  list(GET entry 0 files)
  list(GET entry 1 part)
  if(part MATCHES "^qt6-(svg|charts)$" AND NOT TARKEL_WITH_STATISTICS)
    continue()
  endif()
  list(JOIN tarkel_windows_part_texts_${part} ", " texts)
  string(APPEND _page "  ${files}: ${texts}\n")
endforeach()
if(TARKEL_WITH_STATISTICS)
  string(APPEND _page "\ntarkel_demo.exe and tarkel_report.exe link Qt Charts, which is under the GPL-3.0: as shipped, these "
    "two programs are covered by the GPL-3.0 as a whole. Their source is this tool's source (Expat, compatible with "
    "the GPL-3.0), installed as source\\${TARKEL_SOURCE_ARCHIVE}, together with the Qt source named in Qt-SOURCE.txt.\n")
endif()
foreach(text IN LISTS _tarkel_texts)
  file(READ ${_tarkel_licences}/${text} _body)
  string(APPEND _page "\n==== licences\\${text} ====\n\n${_body}")
endforeach()
file(WRITE ${PROJECT_BINARY_DIR}/packaging/LICENCES.txt "${_page}")
install(FILES ${PROJECT_BINARY_DIR}/packaging/LICENCES.txt DESTINATION licences COMPONENT Programs)

# ---- the installer ---------------------------------------------------------------------------
set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME tarkel-bench)
set(CPACK_PACKAGE_VENDOR "tarkel bench tool developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Bench and service tool for motorised card dispensers")
set(CPACK_PACKAGE_FILE_NAME tarkel-bench-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY "tarkel bench")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_BINARY_DIR}/packaging/LICENCES.txt)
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
