# Checks a Windows build of the device library:
#   - its export table names exactly the twenty-one functions declared in the
#     interface headers (no C++ runtime or internal symbol leaks out);
#   - it imports only from DLLs that every Windows has (the C++ runtime and
#     winpthread are linked in), so it can be copied to a machine on its own.
# Run as: cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DDLL=tarkel_dll.dll -DHEADER_DIR=src/device -P CheckWindowsDll.cmake
cmake_minimum_required(VERSION 3.25)
set(system_dlls KERNEL32.dll msvcrt.dll ADVAPI32.dll USER32.dll WS2_32.dll ntdll.dll)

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

# Imports: the "DLL Name: X" lines.
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
list(TRANSFORM imports REPLACE "DLL Name: " "")
foreach(dll IN LISTS imports)
  if(NOT dll IN_LIST system_dlls)
    message(FATAL_ERROR "${DLL} needs ${dll}, which is not part of Windows (link the runtimes statically)")
  endif()
endforeach()
list(JOIN imports ", " import_text)
message(STATUS "${DLL}: exports exactly the twenty-one functions; imports only ${import_text}")
