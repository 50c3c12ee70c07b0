# How a folder of the tree becomes a target. Every CMakeLists under src/,
# tests/ and bench/ uses these helpers instead of repeating add_library,
# include folders, warnings, moc and sanitizer settings.
#
#   tarkel_add_library(<name> [STATIC|SHARED|INTERFACE] [QOBJECT] [HIDDEN]
#                      [INCLUDE <dir>] [SOURCES <file>...]
#                      [PUBLIC <dep>...] [PRIVATE <dep>...] [INTERFACE <dep>...])
#       A library (STATIC unless told). Its include folder, the folder of the
#       calling CMakeLists unless INCLUDE names another, is a usage
#       requirement: whoever links the part may include its headers, nobody
#       else. QOBJECT: a class of it has Q_OBJECT, so moc runs on it (moc runs
#       nowhere else). HIDDEN: linked into the shared device library, so
#       nothing of it may be exported.
#
#   tarkel_add_program(<name> [WIN32] [QOBJECT] [SOURCES <file>...] [LINK <dep>...]
#                      [INSTALL] [DESCRIPTION <line>])
#       A program of the tool. It lands in <build>/bin beside the others, so a
#       build tree works as an installed tree does (tarkel_cycle finds
#       tarkel_report beside it). INSTALL: installed with its manual page
#       (cmake/TarkelInstall.cmake, tarkel_install_program).
#
#   tarkel_add_test(<name> [QOBJECT] [WHOLE] [SOURCES <file>...] [LINK <dep>...]
#                   [DEFINES <def>...] [NEEDS <target>...] [LABELS <label>...]
#                   [ENVIRONMENT <VAR=value>] [TIMEOUT <seconds>])
#       A test program. GoogleTest programs have each case discovered as a
#       ctest entry; WHOLE runs the program as one entry instead (Qt Test
#       programs, and GoogleTest programs that carry two labels, which
#       gtest_discover_tests would flatten). NEEDS: programs the test starts,
#       built first. Labels pick CI's sanitizer runs: "asan" (AddressSanitizer
#       + UndefinedBehaviorSanitizer build), "tsan" (ThreadSanitizer build).
#
#   tarkel_add_fuzzer(<name> SOURCES <file>... [INCLUDE <dir>...] [TEST <test name>])
#       A libFuzzer target (clang only; with another compiler it is left out
#       with a note). The part's sources are named in SOURCES and compiled
#       into the fuzzer with coverage instrumentation and AddressSanitizer +
#       UndefinedBehaviorSanitizer, so the part's library of the other builds
#       stays uninstrumented. Its ctest entry (TEST, default <name>, label
#       "fuzz") is the bounded run CI makes: TARKEL_FUZZ_SECONDS of fuzzing
#       (the environment's when ctest runs, else the cache's, 60), inputs up
#       to 4 KiB, 1 GiB of memory. By hand: ctest --preset fuzz, or
#       <build>/<folder>/<name> -max_total_time=60.
#
#   tarkel_warnings(<target>)
#       Our warning flags; the functions above call it.

set(TARKEL_PROGRAM_DIR ${PROJECT_BINARY_DIR}/bin)

function(tarkel_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4)
  else()
    # -Wshadow: a name that hides another (a member, an outer variable) is
    # how a handler ends up changing the wrong one. -Wundef: an #if on a
    # macro nobody defined is a switch set by accident (TARKEL_WITH_...).
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wundef)
  endif()
  # GCC 12 at -O3 (the Release builds: bench, tools) follows std::string's
  # insert at the front, as in "literal" + std::string, down a path of its
  # own making and warns that the copy may overlap (GCC bug 105651); it does
  # so in whichever of our files it inlines deeply enough. -Wrestrict is off
  # for exactly that compiler and configuration.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE $<$<AND:$<CONFIG:Release>,$<COMPILE_LANGUAGE:CXX>>:-Wno-restrict>)
  endif()
endfunction()

function(tarkel_add_library name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "STATIC;SHARED;INTERFACE;QOBJECT;HIDDEN" "INCLUDE"
                        "SOURCES;PUBLIC;PRIVATE")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tarkel_add_library(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_INCLUDE)
    set(ARG_INCLUDE ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(ARG_INTERFACE)
    add_library(${name} INTERFACE ${ARG_SOURCES})
    target_include_directories(${name} INTERFACE $<BUILD_INTERFACE:${ARG_INCLUDE}>)
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC})
    return()
  endif()
  if(ARG_SHARED)
    add_library(${name} SHARED ${ARG_SOURCES})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${ARG_INCLUDE}>)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  set_target_properties(${name} PROPERTIES AUTOMOC ${ARG_QOBJECT})
  if(ARG_HIDDEN)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON
                          CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  endif()
  tarkel_warnings(${name})
endfunction()

function(tarkel_add_program name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "WIN32;QOBJECT;INSTALL" "DESCRIPTION" "SOURCES;LINK")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tarkel_add_program(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(ARG_WIN32)
    add_executable(${name} WIN32 ${ARG_SOURCES})
  else()
    add_executable(${name} ${ARG_SOURCES})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LINK})
  set_target_properties(${name} PROPERTIES AUTOMOC ${ARG_QOBJECT} RUNTIME_OUTPUT_DIRECTORY ${TARKEL_PROGRAM_DIR})
  tarkel_warnings(${name})
  if(ARG_INSTALL)
    tarkel_install_program(${name} DESCRIPTION "${ARG_DESCRIPTION}")
  endif()
endfunction()

function(tarkel_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "QOBJECT;WHOLE" "TIMEOUT;ENVIRONMENT"
                        "SOURCES;LINK;DEFINES;NEEDS;LABELS")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tarkel_add_test(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINK})
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINES})
  set_target_properties(${name} PROPERTIES AUTOMOC ${ARG_QOBJECT})
  if(ARG_NEEDS)
    add_dependencies(${name} ${ARG_NEEDS})
  endif()
  tarkel_warnings(${name})
  if(ARG_WHOLE)
    add_test(NAME ${name} COMMAND ${name})
    if(ARG_LABELS)
      set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
    if(ARG_ENVIRONMENT)
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
    if(ARG_TIMEOUT)
      set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    endif()
  else()
    list(LENGTH ARG_LABELS label_count)
    if(label_count GREATER 1)
      message(FATAL_ERROR "tarkel_add_test(${name}): discovered tests take one label; use WHOLE or "
                          "the directory's LABELS property")
    endif()
    set(props "")
    foreach(prop LABELS ENVIRONMENT TIMEOUT)
      if(ARG_${prop})
        list(APPEND props ${prop} ${ARG_${prop}})
      endif()
    endforeach()
    gtest_discover_tests(${name} PROPERTIES ${props} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

function(tarkel_add_fuzzer name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "TEST" "SOURCES;INCLUDE")
  if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_SOURCES)
    message(FATAL_ERROR "tarkel_add_fuzzer(${name}): SOURCES needed; unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(STATUS "${name} needs clang (libFuzzer); left out with ${CMAKE_CXX_COMPILER_ID}")
    return()
  endif()
  if(NOT ARG_TEST)
    set(ARG_TEST ${name})
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${ARG_INCLUDE})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  tarkel_warnings(${name})
  # The run's length is read when the test runs, so that CI (scripts/test.sh)
  # and a quick try by hand need no new configure.
  add_test(NAME ${ARG_TEST}
           COMMAND sh -c "exec \"$0\" -max_total_time=\"\${TARKEL_FUZZ_SECONDS:-${TARKEL_FUZZ_SECONDS}}\" -max_len=4096 -rss_limit_mb=1024"
                   $<TARGET_FILE:${name}>)
  set_tests_properties(${ARG_TEST} PROPERTIES LABELS "fuzz" TIMEOUT 600)
endfunction()
