# CPack runs this after it has built the packages (CPACK_POST_BUILD_SCRIPTS).
# CPack 3.25 gives a package with a shared library in /usr/lib/... a postinst
# and a postrm that call ldconfig. Debian runs ldconfig by the trigger that
# packaging/triggers declares, and lintian rejects maintainer scripts that
# call it (maintscript-calls-ldconfig), so the library package is rebuilt
# here without them, with dpkg-deb, its contents and control data unchanged.
cmake_minimum_required(VERSION 3.25)

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${package}" NAME)
  if(NOT name MATCHES "^${CPACK_TARKEL_LIBRARY_PACKAGE}_")
    continue()
  endif()
  set(tree "${CPACK_TOPLEVEL_DIRECTORY}/rebuild-${CPACK_TARKEL_LIBRARY_PACKAGE}")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${package}" "${tree}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb could not unpack ${package}")
  endif()
  if(NOT EXISTS "${tree}/DEBIAN/triggers")
    message(FATAL_ERROR "${name} has no ldconfig trigger (packaging/triggers)")
  endif()
  foreach(script postinst postrm)
    if(EXISTS "${tree}/DEBIAN/${script}")
      file(READ "${tree}/DEBIAN/${script}" text)
      # Only ever remove CPack's own script, which does nothing but ldconfig.
      string(REGEX REPLACE "#[^\n]*\n|set -e\n|if \\[ \"\\$1\" = \"[a-z]+\" \\]; then\n|fi\n|[ \t]*ldconfig\n|\n" "" rest "${text}")
      if(NOT rest STREQUAL "")
        message(FATAL_ERROR "${name}: DEBIAN/${script} does more than call ldconfig:\n${text}")
      endif()
      file(REMOVE "${tree}/DEBIAN/${script}")
    endif()
  endforeach()
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build "${tree}" "${package}"
    OUTPUT_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb could not rebuild ${package}")
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
