# Checks a Windows build against the one list of the DLLs that are part of
# Windows itself (compared without case).
#
# The device library:
#   cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DDLL=tarkel_dll.dll -DHEADER_DIR=src/device -P CheckWindowsDll.cmake
#   - its export table names exactly the twenty-one functions declared in the
#     interface headers (no C++ runtime or internal symbol leaks out);
#   - it imports only from Windows' own DLLs (the C++ runtime and winpthread
#     are linked in), so it can be copied to a machine on its own.
#
# A staged installation:
#   cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DSTAGE=<stage>/bin -P CheckWindowsDll.cmake
#   - every DLL a staged program or DLL (and a Qt plugin beside them) imports
#     is staged beside the programs or is one of Windows' own: what the
#     installer ships is complete.
cmake_minimum_required(VERSION 3.25)
set(windows_dlls
  kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll ole32.dll oleaut32.dll comdlg32.dll winmm.dll
  ws2_32.dll msvcrt.dll ntdll.dll imm32.dll uxtheme.dll dwmapi.dll version.dll netapi32.dll shcore.dll userenv.dll
  mpr.dll comctl32.dll shlwapi.dll winspool.drv d3d9.dll d3d11.dll dxgi.dll dwrite.dll d2d1.dll setupapi.dll
  wtsapi32.dll crypt32.dll secur32.dll authz.dll)

function(is_windows_dll name result)
  string(TOLOWER "${name}" lower)
  if(lower IN_LIST windows_dlls OR lower MATCHES "^api-ms-win-")
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

function(imports_of file result)
  execute_process(COMMAND "${OBJDUMP}" -p "${file}" OUTPUT_VARIABLE dump RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p failed on ${file}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
  list(TRANSFORM imports REPLACE "DLL Name: " "")
  set(${result} "${imports}" PARENT_SCOPE)
endfunction()

if(DEFINED STAGE)
  file(GLOB staged RELATIVE "${STAGE}" "${STAGE}/*.exe" "${STAGE}/*.dll" "${STAGE}/*/*.dll")
  set(missing "")
  foreach(file IN LISTS staged)
    imports_of("${STAGE}/${file}" imports)
    foreach(dll IN LISTS imports)
      is_windows_dll("${dll}" own)
      if(NOT own AND NOT EXISTS "${STAGE}/${dll}")
        list(APPEND missing "${dll} (needed by ${file})")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES missing)
  if(missing)
    list(JOIN missing ", " text)
    message(FATAL_ERROR "not staged and not part of Windows: ${text}")
  endif()
  list(LENGTH staged count)
  message(STATUS "every DLL the ${count} staged programs, DLLs and plugins import is staged or part of Windows")
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/DeclaredExports.cmake)
tarkel_declared_exports("${HEADER_DIR}" declared)

execute_process(COMMAND "${OBJDUMP}" -p "${DLL}" OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p failed on ${DLL}")
endif()

# Exports: the lines "[   n] Name" after the "[Ordinal/Name Pointer] Table" heading.
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" table_start)
if(table_start EQUAL -1)
  message(FATAL_ERROR "${DLL} has no export name table")
endif()
string(SUBSTRING "${dump}" ${table_start} -1 table)
string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] [^\n]+" entries "${table}")
set(exported "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^\n\t\\[ *[0-9]+\\] " "" name "${entry}")
  list(APPEND exported "${name}")
endforeach()
list(SORT exported)
if(NOT exported STREQUAL declared)
  message(FATAL_ERROR "exports of ${DLL} differ from the header.\nexported: ${exported}\ndeclared: ${declared}")
endif()

imports_of("${DLL}" imports)
foreach(dll IN LISTS imports)
  is_windows_dll("${dll}" own)
  if(NOT own)
    message(FATAL_ERROR "${DLL} needs ${dll}, which is not part of Windows (link the runtimes statically)")
  endif()
endforeach()
list(JOIN imports ", " import_text)
message(STATUS "${DLL}: exports exactly the twenty-one functions; imports only ${import_text}")
