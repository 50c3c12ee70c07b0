# Makes one manual page, OUTPUT (<name>.<section>.gz), in one of two ways:
#
#   from Markdown:  -DSOURCE=docs/man/<name>.<section>.md [-DHEADERS=h1|h2...]
#       fills the placeholders, puts the title block in front and turns the
#       result into roff with lowdown:
#         @SYNOPSIS@     the declaration of the call <name> as its header has
#                        it (HEADERS), with the #include line of that header
#         @PART_<NAME>@  the text of PARTS_DIR/<name>.md (lower case, '_' as '-')
#
#   from --help:    -DPROGRAM=<path> -DNAME=<name> -DDESCRIPTION=<line>
#                   [-DINCLUDE=<file.h2m>] [-DEMULATOR=cmd|args]
#       help2man runs `<name> --help` and adds the sections of INCLUDE.
#
# Both write <name>.<section> (roff) beside OUTPUT and OUTPUT compressed with
# gzip -9n. The page's date is DATE (help2man: SOURCE_DATE_EPOCH=EPOCH), the
# date of this release, so the same sources always give the same pages.
# Called by the rules of cmake/ManPages.cmake with LOWDOWN, HELP2MAN, GZIP,
# VERSION, DATE, EPOCH and PARTS_DIR.
cmake_minimum_required(VERSION 3.25)

string(REGEX REPLACE "\\.gz$" "" roff "${OUTPUT}")
get_filename_component(out_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${out_dir}")

# The declaration of `call` in one of the headers, as a C code block that
# wraps its arguments under the opening parenthesis.
function(synopsis call headers out_var)
  foreach(header IN LISTS headers)
    file(READ "${header}" text)
    string(REGEX MATCHALL "TARKEL_API[^;]*;" declarations "${text}")
    foreach(declaration IN LISTS declarations)
      if(declaration MATCHES "^TARKEL_API[ \t\n]+([^;]*[^ \t\n])[ \t\n]+TARKEL_CALL[ \t\n]+${call}[ \t\n]*\\(([^)]*)\\)")
        set(result "${CMAKE_MATCH_1}")
        string(REPLACE "," ";" arguments "${CMAKE_MATCH_2}")
        set(line "${result} ${call}(")
        string(LENGTH "${line}" indent)
        string(REPEAT " " ${indent} continuation)
        set(code "")
        list(LENGTH arguments count)
        set(index 0)
        foreach(argument IN LISTS arguments)
          string(STRIP "${argument}" argument)
          string(REGEX REPLACE "[ \t\n]+" " " argument "${argument}")
          math(EXPR index "${index} + 1")
          if(index EQUAL count)
            string(APPEND argument ");")
          else()
            string(APPEND argument ",")
          endif()
          string(LENGTH "${line} ${argument}" width)
          if(line MATCHES "\\($")
            string(APPEND line "${argument}")
          elseif(width GREATER 68)
            string(APPEND code "${line}\n")
            set(line "${continuation}${argument}")
          else()
            string(APPEND line " ${argument}")
          endif()
        endforeach()
        string(APPEND code "${line}")
        get_filename_component(header_name "${header}" NAME)
        set(${out_var} "```c\n#include <${header_name}>\n\n${code}\n```" PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
  message(FATAL_ERROR "${SOURCE}: no header of ${headers} declares ${call}")
endfunction()

function(gzip_page)
  execute_process(COMMAND "${GZIP}" -9n -c "${roff}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${roff}")
  endif()
endfunction()

if(DEFINED PROGRAM)
  # ---- from --help ----------------------------------------------------------
  # The program runs by its bare name through PATH, so a usage line that
  # prints argv[0] shows the name, not the build folder.
  get_filename_component(program_dir "${PROGRAM}" DIRECTORY)
  if(EMULATOR)
    string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
    set(program_dir "${out_dir}/emulated")
    file(MAKE_DIRECTORY "${program_dir}")
    list(JOIN EMULATOR "\" \"" emulator_words)
    file(WRITE "${program_dir}/${NAME}" "#!/bin/sh\nexec \"${emulator_words}\" \"${PROGRAM}\" \"$@\"\n")
    file(CHMOD "${program_dir}/${NAME}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
      WORLD_READ WORLD_EXECUTE)
  endif()
  set(ENV{PATH} "${program_dir}:$ENV{PATH}")
  set(ENV{SOURCE_DATE_EPOCH} "${EPOCH}")
  set(ENV{LC_ALL} "C.UTF-8")
  set(include_option "")
  if(INCLUDE)
    set(include_option "--include=${INCLUDE}")
  endif()
  execute_process(
    COMMAND "${HELP2MAN}" --no-info --section=1 "--name=${DESCRIPTION}" "--version-string=${VERSION}"
            "--source=tarkel-bench ${VERSION}" "--manual=User Commands" ${include_option}
            "--output=${roff}" "${NAME}"
    RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "help2man could not make the page of ${NAME} from '${NAME} --help':\n${errors}")
  endif()
  gzip_page()
  return()
endif()

# ---- from Markdown ------------------------------------------------------------
get_filename_component(file_name "${SOURCE}" NAME)
if(NOT file_name MATCHES "^(.+)\\.([1-8])\\.md$")
  message(FATAL_ERROR "${SOURCE}: a page source is named <name>.<section>.md")
endif()
set(name "${CMAKE_MATCH_1}")
set(section "${CMAKE_MATCH_2}")
file(READ "${SOURCE}" text)

string(REGEX MATCHALL "@[A-Z0-9_]+@" placeholders "${text}")
list(REMOVE_DUPLICATES placeholders)
if(name MATCHES "^Tarkel_" AND NOT "@SYNOPSIS@" IN_LIST placeholders)
  message(FATAL_ERROR "${SOURCE}: a call's page shows its declaration with @SYNOPSIS@")
endif()
foreach(placeholder IN LISTS placeholders)
  if(placeholder STREQUAL "@SYNOPSIS@")
    string(REPLACE "|" ";" headers "${HEADERS}")
    synopsis("${name}" "${headers}" filling)
  elseif(placeholder MATCHES "^@PART_([A-Z0-9_]+)@$")
    string(TOLOWER "${CMAKE_MATCH_1}" part)
    string(REPLACE "_" "-" part "${part}")
    if(NOT EXISTS "${PARTS_DIR}/${part}.md")
      message(FATAL_ERROR "${SOURCE}: ${placeholder} names ${PARTS_DIR}/${part}.md, which does not exist")
    endif()
    file(READ "${PARTS_DIR}/${part}.md" filling)
    string(STRIP "${filling}" filling)
  else()
    message(FATAL_ERROR "${SOURCE}: unknown placeholder ${placeholder}")
  endif()
  string(REPLACE "${placeholder}" "${filling}" text "${text}")
endforeach()

if(section STREQUAL "3")
  set(volume "Library Functions Manual")
else()
  set(volume "User Commands")
endif()
# lowdown's title block: "key: value" lines, then an empty line.
file(WRITE "${roff}.md"
  "title: ${name}\nsection: ${section}\ndate: ${DATE}\nsource: tarkel-bench ${VERSION}\nvolume: ${volume}\n\n${text}")
execute_process(COMMAND "${LOWDOWN}" -s -Tman --parse-no-intraemph -o "${roff}" "${roff}.md"
  RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lowdown could not turn ${SOURCE} into a page:\n${errors}")
endif()
gzip_page()
