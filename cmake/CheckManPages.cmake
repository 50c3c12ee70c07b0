# ctest man_pages: every manual page of the build renders the way lintian
# renders it (man --warnings, UTF-8, 80 columns) and the way a reader sees it
# without a single message from man or groff and without a line wider than 80
# columns, and lexgrog finds a "name - description" line in it, which is
# what whatis and apropos index.
# Run as: cmake -DMAN=man -DLEXGROG=lexgrog -DPAGES=a.1.gz|b.3.gz -P CheckManPages.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" PAGES "${PAGES}")

set(failures "")
set(count 0)
foreach(page IN LISTS PAGES)
  math(EXPR count "${count} + 1")
  get_filename_component(file_name "${page}" NAME)
  if(NOT EXISTS "${page}")
    string(APPEND failures "\n${file_name}: not built")
    continue()
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANROFFSEQ= MANWIDTH=80
            "${MAN}" --warnings -E UTF-8 -l -Tutf8 -Z "${page}"
    OUTPUT_VARIABLE rendered ERROR_VARIABLE messages RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT messages STREQUAL "")
    string(APPEND failures "\n${file_name}: man --warnings (status ${status}):\n${messages}")
  endif()
  # As a reader sees it: groff also warns of lines it cannot fill or break
  # (a table column too narrow for its words).
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=80 "${MAN}" -l "${page}"
    OUTPUT_VARIABLE rendered ERROR_VARIABLE messages RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT messages STREQUAL "")
    string(APPEND failures "\n${file_name}: man at 80 columns (status ${status}):\n${messages}")
  endif()
  # No line wider than the 80 columns it was laid out for (an example or a
  # verbatim block is not refilled); wc -L counts display columns.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=80 "${MAN}" -l "${page}"
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 wc -L
    OUTPUT_VARIABLE width OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT width MATCHES "^[0-9]+$" OR width GREATER 80)
    string(APPEND failures "\n${file_name}: a line of ${width} columns at 80 columns")
  endif()

  string(REGEX REPLACE "\\.[1-8]\\.gz$" "" name "${file_name}")
  execute_process(COMMAND "${LEXGROG}" "${page}" OUTPUT_VARIABLE whatis RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT whatis MATCHES ": \"${name} - [^\"]+\"")
    string(APPEND failures "\n${file_name}: no whatis line for ${name} (lexgrog: ${whatis})")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "manual pages with faults:${failures}")
endif()
message(STATUS "${count} manual pages render without warnings and have a whatis line")
