# The licence texts the Windows installer ships, and which shipped file needs
# which of them: the one list of both. Read by cmake/WindowsPackaging.cmake
# (installs the texts into licences/ and makes the installer's licence page)
# and by cmake/CheckWindowsDll.cmake in its LICENCES mode (a staged program,
# DLL or plugin that no line below names fails the Windows step).
#
# tarkel_windows_licensed: "<files in bin/, globs>=<part>"
set(tarkel_windows_licensed
  "tarkel_*.exe tarkel_dll.dll=tarkel-bench"
  "Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll platforms/*.dll styles/*.dll=qt6-base"
  "Qt6Svg.dll=qt6-svg"
  "Qt6Charts.dll=qt6-charts"
  "libstdc++-6.dll libgcc_s_seh-1.dll=gcc-runtime"
  "libwinpthread-1.dll=winpthreads"
  "zlib1.dll=zlib")

# tarkel_windows_part_texts_<part>: the texts in licences/ a part needs. Qt's
# and the runtimes' copyright files are Debian's, for the very versions the
# Windows Qt is built from; they name the licences by their short names, whose
# full texts are the GPL/LGPL/Apache files beside them. Qt-SOURCE.txt says
# where the source of the Qt DLLs is (the LGPL and the GPL ask for that).
set(tarkel_windows_part_texts_tarkel-bench tarkel-bench.txt)
set(tarkel_windows_part_texts_qt6-base qt6-base.txt Qt-SOURCE.txt LGPL-3.txt GPL-2.txt GPL-3.txt LGPL-2.1.txt Apache-2.0.txt)
set(tarkel_windows_part_texts_qt6-svg qt6-svg.txt Qt-SOURCE.txt LGPL-3.txt GPL-2.txt GPL-3.txt)
# Qt Charts is GPL-3.0 only (no LGPL): the programs linking it are shipped
# under the GPL-3.0 as a whole, with this tool's source (Expat) offered too.
set(tarkel_windows_part_texts_qt6-charts qt6-charts.txt Qt-SOURCE.txt GPL-3.txt)
set(tarkel_windows_part_texts_gcc-runtime gcc-runtime.txt GPL-3.txt)
set(tarkel_windows_part_texts_winpthreads mingw-w64.txt)
set(tarkel_windows_part_texts_zlib zlib.txt)

# Where each text comes from on the build machine (Debian's packages of the
# same versions); tarkel-bench.txt and Qt-SOURCE.txt are made by the build.
set(tarkel_windows_text_source_qt6-base.txt /usr/share/doc/libqt6core6/copyright)
set(tarkel_windows_text_source_qt6-svg.txt /usr/share/doc/libqt6svg6/copyright)
set(tarkel_windows_text_source_qt6-charts.txt /usr/share/doc/libqt6charts6/copyright)
set(tarkel_windows_text_source_gcc-runtime.txt /usr/share/doc/gcc-mingw-w64-base/copyright)
set(tarkel_windows_text_source_mingw-w64.txt /usr/share/doc/mingw-w64-x86-64-dev/copyright)
set(tarkel_windows_text_source_zlib.txt /usr/share/doc/libz-mingw-w64/copyright)
foreach(licence LGPL-3 GPL-2 GPL-3 LGPL-2.1 Apache-2.0)
  set(tarkel_windows_text_source_${licence}.txt /usr/share/common-licenses/${licence})
endforeach()

# tarkel_windows_part_of(<file relative to bin/> <variable>): the part that
# names the file, or "" when none does.
function(tarkel_windows_part_of file result)
  set(${result} "" PARENT_SCOPE)
  foreach(entry IN LISTS tarkel_windows_licensed)
    string(REPLACE "=" ";" entry "${entry}")
    list(GET entry 0 globs)
    list(GET entry 1 part)
    separate_arguments(globs)
    foreach(glob IN LISTS globs)
      string(REPLACE "." "\\." regex "${glob}")
      string(REPLACE "*" ".*" regex "${regex}")
      string(REPLACE "+" "\\+" regex "${regex}")
      if(file MATCHES "^${regex}$")
        set(${result} "${part}" PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
endfunction()
