# Manual pages, made at build time into <build>/man/man1 and <build>/man/man3
# (gzip -9n, as Debian ships them) and installed with their package:
#
#   tarkel_program_man_page(<target> [DESCRIPTION <line>] COMPONENT <component>)
#       Section 1. A page written in docs/man/<target>.1.md (Markdown) is
#       turned into roff by lowdown. Otherwise help2man runs `<target> --help`
#       from the build tree, so the page follows whatever the program prints;
#       docs/man/<target>.h2m adds sections (ENVIRONMENT, FILES, EXAMPLES, SEE
#       ALSO). Programs are only run where the build host can run them: a cross
#       build without CMAKE_CROSSCOMPILING_EMULATOR makes no help2man pages.
#       tarkel_install_program() calls it; nothing else needs to.
#
#   tarkel_library_man_pages(HEADERS <installed headers>... COMPONENT <component>)
#       Section 3: docs/man/tarkel_dll.3.md and one page docs/man/<call>.3.md
#       for every call the headers declare (TARKEL_API ... TARKEL_CALL <call>(...)).
#       A call without a page, or a page without a call, stops the configure.
#
#   tarkel_add_man_page_test()
#       ctest man_pages: every page made renders without a warning from man and
#       groff, as lintian checks it, and has a NAME line that whatis can index.
#
# Page sources are Markdown with a few placeholders that cmake/MakeManPage.cmake
# fills in: @SYNOPSIS@ (the call's declaration, taken from its header) and
# @PART_<NAME>@ (the text of docs/man/parts/<name>.md, for facts that several
# pages share). Windows builds make no manual pages. The date of every page is
# that of the newest packaging/changelog entry (cmake/ReleaseInfo.cmake).
# TARKEL_BUILD_MANPAGES: cmake/Options.cmake.

set(TARKEL_MAN_SOURCE_DIR ${PROJECT_SOURCE_DIR}/docs/man)
set(TARKEL_MAN_BINARY_DIR ${PROJECT_BINARY_DIR}/man)
set(TARKEL_MAN_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/MakeManPage.cmake)

if(TARKEL_BUILD_MANPAGES)
  find_program(TARKEL_HELP2MAN help2man)
  find_program(TARKEL_LOWDOWN lowdown)
  find_program(TARKEL_GZIP gzip)
  if(NOT TARKEL_HELP2MAN OR NOT TARKEL_LOWDOWN OR NOT TARKEL_GZIP)
    message(FATAL_ERROR "The manual pages need help2man, lowdown and gzip: run scripts/deps.sh "
      "(or apt-get install help2man lowdown), or configure with -DTARKEL_BUILD_MANPAGES=OFF")
  endif()
  file(GLOB TARKEL_MAN_PARTS CONFIGURE_DEPENDS ${TARKEL_MAN_SOURCE_DIR}/parts/*.md)
endif()

# The common arguments of every run of MakeManPage.cmake.
function(_tarkel_man_command out_var)
  set(${out_var}
    ${CMAKE_COMMAND}
    -DLOWDOWN=${TARKEL_LOWDOWN}
    -DHELP2MAN=${TARKEL_HELP2MAN}
    -DGZIP=${TARKEL_GZIP}
    -DVERSION=${PROJECT_VERSION}
    -DDATE=${TARKEL_RELEASE_DATE}
    -DEPOCH=${TARKEL_RELEASE_EPOCH}
    -DPARTS_DIR=${TARKEL_MAN_SOURCE_DIR}/parts
    PARENT_SCOPE)
endfunction()

function(tarkel_program_man_page target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "DESCRIPTION;COMPONENT" "")
  if(NOT TARKEL_BUILD_MANPAGES)
    return()
  endif()
  set(page ${TARKEL_MAN_BINARY_DIR}/man1/${target}.1.gz)
  set(written ${TARKEL_MAN_SOURCE_DIR}/${target}.1.md)
  _tarkel_man_command(make_page)

  if(EXISTS ${written})
    add_custom_command(OUTPUT ${page}
      COMMAND ${make_page} -DSOURCE=${written} -DOUTPUT=${page} -P ${TARKEL_MAN_SCRIPT}
      DEPENDS ${written} ${TARKEL_MAN_PARTS} ${TARKEL_MAN_SCRIPT}
      COMMENT "Manual page ${target}(1) from docs/man/${target}.1.md"
      VERBATIM)
  else()
    if(NOT ARG_DESCRIPTION)
      message(FATAL_ERROR "${target}: give tarkel_install_program(${target} DESCRIPTION \"...\") the line "
        "for the NAME section of its manual page, or write docs/man/${target}.1.md")
    endif()
    get_target_property(emulator ${target} CROSSCOMPILING_EMULATOR)
    if(NOT emulator)
      set(emulator "")
    endif()
    if(CMAKE_CROSSCOMPILING AND NOT emulator)
      message(STATUS "${target}: no manual page (a cross build without CMAKE_CROSSCOMPILING_EMULATOR cannot run --help)")
      return()
    endif()
    set(include ${TARKEL_MAN_SOURCE_DIR}/${target}.h2m)
    if(NOT EXISTS ${include})
      set(include "")
    endif()
    string(REPLACE ";" "|" emulator "${emulator}")
    add_custom_command(OUTPUT ${page}
      COMMAND ${make_page} -DPROGRAM=$<TARGET_FILE:${target}> -DEMULATOR=${emulator} -DNAME=${target}
              -DDESCRIPTION=${ARG_DESCRIPTION} -DINCLUDE=${include} -DOUTPUT=${page} -P ${TARKEL_MAN_SCRIPT}
      DEPENDS ${target} ${include} ${TARKEL_MAN_SCRIPT}
      COMMENT "Manual page ${target}(1) from ${target} --help"
      VERBATIM)
  endif()
  add_custom_target(${target}_man_page ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${ARG_COMPONENT})
  set_property(GLOBAL APPEND PROPERTY TARKEL_MAN_PAGES ${page})
endfunction()

# The calls that the headers declare, sorted.
function(_tarkel_declared_calls out_var)
  set(calls "")
  foreach(header IN LISTS ARGN)
    file(READ ${header} text)
    string(REGEX MATCHALL "TARKEL_CALL[ \t\n]+Tarkel_[A-Za-z0-9_]+[ \t\n]*\\(" found "${text}")
    list(TRANSFORM found REPLACE "TARKEL_CALL[ \t\n]+(Tarkel_[A-Za-z0-9_]+)[ \t\n]*\\(" "\\1")
    list(APPEND calls ${found})
  endforeach()
  list(SORT calls)
  set(${out_var} ${calls} PARENT_SCOPE)
endfunction()

function(tarkel_library_man_pages)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "COMPONENT" "HEADERS")
  if(NOT TARKEL_BUILD_MANPAGES)
    return()
  endif()
  _tarkel_declared_calls(calls ${ARG_HEADERS})
  file(GLOB written RELATIVE ${TARKEL_MAN_SOURCE_DIR} CONFIGURE_DEPENDS ${TARKEL_MAN_SOURCE_DIR}/Tarkel_*.3.md)
  list(TRANSFORM written REPLACE "\\.3\\.md$" "")
  set(missing ${calls})
  list(REMOVE_ITEM missing ${written})
  set(stale ${written})
  list(REMOVE_ITEM stale ${calls})
  if(missing)
    list(TRANSFORM missing APPEND ".3.md")
    list(JOIN missing ", " missing)
    message(FATAL_ERROR "Every call of the installed headers needs its manual page; write docs/man/{${missing}} "
      "(see docs/install.md, 'Manual pages')")
  endif()
  if(stale)
    list(JOIN stale ", " stale)
    message(FATAL_ERROR "docs/man has pages of calls that no installed header declares: ${stale}")
  endif()

  _tarkel_man_command(make_page)
  set(pages "")
  foreach(name tarkel_dll ${calls})
    set(source ${TARKEL_MAN_SOURCE_DIR}/${name}.3.md)
    set(page ${TARKEL_MAN_BINARY_DIR}/man3/${name}.3.gz)
    string(REPLACE ";" "|" headers "${ARG_HEADERS}")
    add_custom_command(OUTPUT ${page}
      COMMAND ${make_page} -DSOURCE=${source} -DHEADERS=${headers} -DOUTPUT=${page} -P ${TARKEL_MAN_SCRIPT}
      DEPENDS ${source} ${ARG_HEADERS} ${TARKEL_MAN_PARTS} ${TARKEL_MAN_SCRIPT}
      COMMENT "Manual page ${name}(3)"
      VERBATIM)
    list(APPEND pages ${page})
  endforeach()
  add_custom_target(tarkel_dll_man_pages ALL DEPENDS ${pages})
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT ${ARG_COMPONENT})
  set_property(GLOBAL APPEND PROPERTY TARKEL_MAN_PAGES ${pages})
endfunction()

function(tarkel_add_man_page_test)
  get_property(pages GLOBAL PROPERTY TARKEL_MAN_PAGES)
  if(NOT TARKEL_BUILD_MANPAGES OR NOT pages)
    return()
  endif()
  find_program(TARKEL_MAN man)
  find_program(TARKEL_LEXGROG lexgrog)
  if(NOT TARKEL_MAN OR NOT TARKEL_LEXGROG)
    message(STATUS "man_pages test left out: man-db (man, lexgrog) is not installed")
    return()
  endif()
  string(REPLACE ";" "|" pages "${pages}")
  add_test(NAME man_pages
    COMMAND ${CMAKE_COMMAND} -DMAN=${TARKEL_MAN} -DLEXGROG=${TARKEL_LEXGROG} -DPAGES=${pages}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CheckManPages.cmake)
  set_tests_properties(man_pages PROPERTIES LABELS man)
endfunction()
