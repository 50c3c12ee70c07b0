# Checks a Windows build against the one list of the DLLs that are part of
# Windows itself (compared without case).
#
# The device library:
#   cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DDLL=tarkel_dll.dll -DHEADER_DIR=src/device -P CheckWindowsDll.cmake
#   - its export table names exactly the twenty-five functions declared in the
#     interface headers (no C++ runtime or internal symbol leaks out);
#   - it imports only from Windows' own DLLs (the C++ runtime and winpthread
#     are linked in), so it can be copied to a machine on its own.
#
# A staged installation:
#   cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DSTAGE=<stage>/bin -P CheckWindowsDll.cmake
#   - every DLL a staged program or DLL (and a Qt plugin beside them) imports
#     is staged beside the programs or is one of Windows' own: what the
#     installer ships is complete;
#   - every staged program, DLL and plugin is stripped (no symbol table).
#
# The licence texts of a staged or installed folder:
#   cmake -DSTAGE=<folder>/bin -DLICENCES=<folder>/licences -P CheckWindowsDll.cmake
#   - every program, DLL and plugin in bin/ belongs to a part of the licence
#     list (cmake/WindowsLicences.cmake), and every text that part needs is in
#     licences/: a new DLL without its licence fails here.
cmake_minimum_required(VERSION 3.25)

if(DEFINED LICENCES)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsLicences.cmake)
  file(GLOB_RECURSE shipped RELATIVE "${STAGE}" "${STAGE}/*.exe" "${STAGE}/*.dll")
  set(problems "")
  set(parts "")
  foreach(file IN LISTS shipped)
    tarkel_windows_part_of("${file}" part)
    if(part STREQUAL "")
      list(APPEND problems "${file} is in no line of the licence list (cmake/WindowsLicences.cmake)")
      continue()
    endif()
    list(APPEND parts ${part})
    foreach(text IN LISTS tarkel_windows_part_texts_${part})
      if(NOT EXISTS "${LICENCES}/${text}")
        list(APPEND problems "${file} (${part}) needs licences/${text}, which is missing")
      else()
        file(SIZE "${LICENCES}/${text}" size)
        if(size LESS 100)
          list(APPEND problems "licences/${text} is nearly empty (${size} bytes)")
        endif()
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES problems)
  if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "licence texts:\n  ${text}")
  endif()
  list(REMOVE_DUPLICATES parts)
  list(LENGTH shipped count)
  list(JOIN parts ", " part_text)
  message(STATUS "all ${count} programs, DLLs and plugins have their licence texts (${part_text})")
  return()
endif()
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
  set(unstripped "")
  foreach(file IN LISTS staged)
    imports_of("${STAGE}/${file}" imports)
    execute_process(COMMAND "${OBJDUMP}" -f -h "${STAGE}/${file}" OUTPUT_VARIABLE headers)
    if(headers MATCHES "HAS_SYMS|HAS_DEBUG| \\.debug_")
      list(APPEND unstripped "${file}")
    endif()
    foreach(dll IN LISTS imports)
      is_windows_dll("${dll}" own)
      if(NOT own AND NOT EXISTS "${STAGE}/${dll}")
        list(APPEND missing "${dll} (needed by ${file})")
      endif()
    endforeach()
  endforeach()
  if(unstripped)
    list(JOIN unstripped ", " text)
    message(FATAL_ERROR "not stripped (symbols or debug information): ${text}")
  endif()
  list(REMOVE_DUPLICATES missing)
  if(missing)
    list(JOIN missing ", " text)
    message(FATAL_ERROR "not staged and not part of Windows: ${text}")
  endif()
  list(LENGTH staged count)
  message(STATUS "every DLL the ${count} staged programs, DLLs and plugins import is staged or part of Windows; all are stripped")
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
message(STATUS "${DLL}: exports exactly the twenty-five functions; imports only ${import_text}")
