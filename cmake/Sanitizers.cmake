# Global sanitizer flags, chosen by TARKEL_SANITIZE.
if(TARKEL_SANITIZE)
  set(_san "-fsanitize=${TARKEL_SANITIZE}" -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_compile_options(${_san})
  add_link_options(${_san})
endif()
