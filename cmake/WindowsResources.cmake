# tarkel_windows_resources(<sources variable> <rc file in res/> [VERSION <a.b.c[.d]>])
# Adds res/<rc file> to the sources in the variable, with the version of its
# version record (res/tarkel_version.rc.in; default the project's version,
# padded to the four numbers a version record has) where the resource
# compiler finds it.
function(tarkel_windows_resources sources_var rc_file)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "VERSION" "")
  if(NOT arg_VERSION)
    set(arg_VERSION ${PROJECT_VERSION})
  endif()
  string(REPLACE "." ";" numbers "${arg_VERSION}")
  list(LENGTH numbers count)
  while(count LESS 4)
    list(APPEND numbers 0)
    math(EXPR count "${count} + 1")
  endwhile()
  list(JOIN numbers "," TARKEL_RC_VERSION_NUMBERS)
  set(TARKEL_RC_VERSION_TEXT ${arg_VERSION})
  get_filename_component(name ${rc_file} NAME_WE)
  set(header_dir ${PROJECT_BINARY_DIR}/res/${name})
  configure_file(${PROJECT_SOURCE_DIR}/res/tarkel_version.rc.in ${header_dir}/tarkel_version_rc.h @ONLY)
  set(rc ${PROJECT_SOURCE_DIR}/res/${rc_file})
  set_property(SOURCE ${rc} APPEND PROPERTY INCLUDE_DIRECTORIES ${header_dir} ${PROJECT_SOURCE_DIR}/res)
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${header_dir}/tarkel_version_rc.h
    ${PROJECT_SOURCE_DIR}/res/tarkel_demo.ico ${PROJECT_SOURCE_DIR}/res/tarkel_demo.manifest)
  set(${sources_var} ${${sources_var}} ${rc} PARENT_SCOPE)
endfunction()
