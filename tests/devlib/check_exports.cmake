# Fails unless the shared library exports exactly the functions declared in
# the interface headers (tarkel_dll.h and its extension headers in the same
# folder). Run as:
#   cmake -DNM=nm -DLIB=libtarkel_dll.so -DHEADER_DIR=src/device -P check_exports.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/DeclaredExports.cmake)
tarkel_declared_exports("${HEADER_DIR}" declared)

execute_process(COMMAND "${NM}" -D --defined-only "${LIB}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIB}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(exported "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  list(APPEND exported "${name}")
endforeach()
list(SORT exported)
if(NOT exported STREQUAL declared)
  message(FATAL_ERROR "exported symbols differ from the header.\nexported: ${exported}\ndeclared: ${declared}")
endif()
message(STATUS "exports match the declarations of the interface headers")
