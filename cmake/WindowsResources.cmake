# tarkel_windows_resources(<sources variable> <rc file in res/>)
# Adds res/<rc file> to the sources in the variable, with the version of this
# build (res/tarkel_version.rc.in) where the resource compiler finds it.
function(tarkel_windows_resources sources_var rc_file)
  configure_file(${PROJECT_SOURCE_DIR}/res/tarkel_version.rc.in ${PROJECT_BINARY_DIR}/res/tarkel_version_rc.h @ONLY)
  set(rc ${PROJECT_SOURCE_DIR}/res/${rc_file})
  set_property(SOURCE ${rc} APPEND PROPERTY INCLUDE_DIRECTORIES ${PROJECT_BINARY_DIR}/res ${PROJECT_SOURCE_DIR}/res)
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${PROJECT_BINARY_DIR}/res/tarkel_version_rc.h
    ${PROJECT_SOURCE_DIR}/res/tarkel_demo.ico ${PROJECT_SOURCE_DIR}/res/tarkel_demo.manifest)
  set(${sources_var} ${${sources_var}} ${rc} PARENT_SCOPE)
endfunction()
