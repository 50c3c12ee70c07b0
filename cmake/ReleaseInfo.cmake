# Facts of this release, read from the newest entry of packaging/changelog
# (Debian's changelog format), so that the version, the date of the manual
# pages and the packages' maintainer are written in one place:
#   TARKEL_RELEASE_DATE        2026-12-16, the date of the entry
#   TARKEL_RELEASE_EPOCH       the same as seconds since 1970 (SOURCE_DATE_EPOCH)
#   TARKEL_RELEASE_MAINTAINER  "name <mail>" of the packages and the installer: a
#                              cache variable, by default the entry's trailer
#                              line; a distributor sets their own
#                              (-DTARKEL_RELEASE_MAINTAINER="Name <mail>")
# The entry's version must be the project's version: a new version needs its
# changelog entry before it configures.
set(TARKEL_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/changelog)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TARKEL_CHANGELOG})
file(READ ${TARKEL_CHANGELOG} _tarkel_changelog)

if(NOT _tarkel_changelog MATCHES "^[a-z0-9.+-]+ \\(([^)]+)\\) [^\n]*\n")
  message(FATAL_ERROR "${TARKEL_CHANGELOG}: the first line is not '<package> (<version>) <distribution>; urgency=...'")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "${TARKEL_CHANGELOG}: the newest entry is version ${CMAKE_MATCH_1}, the project is "
    "${PROJECT_VERSION}; add an entry for ${PROJECT_VERSION} at the top")
endif()
if(NOT _tarkel_changelog MATCHES "\n -- ([^<\n]+ <[^>\n]+>)  ([^\n]+)\n")
  message(FATAL_ERROR "${TARKEL_CHANGELOG}: the newest entry has no ' -- name <mail>  date' line")
endif()
set(TARKEL_RELEASE_MAINTAINER "${CMAKE_MATCH_1}" CACHE STRING
  "Maintainer of the packages and the Windows installer, as \"name <mail>\"")
if(NOT TARKEL_RELEASE_MAINTAINER MATCHES "^[^<]+ <[^>@ ]+@[^> ]+>$")
  message(FATAL_ERROR "TARKEL_RELEASE_MAINTAINER='${TARKEL_RELEASE_MAINTAINER}' is not \"name <mail>\"")
endif()
set(_tarkel_release_stamp "${CMAKE_MATCH_2}")
unset(_tarkel_changelog)

if(CMAKE_HOST_UNIX)
  execute_process(COMMAND date -u -d "${_tarkel_release_stamp}" "+%Y-%m-%d %s"
    OUTPUT_VARIABLE _tarkel_release_date OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _tarkel_status)
  if(NOT _tarkel_status EQUAL 0)
    message(FATAL_ERROR "${TARKEL_CHANGELOG}: '${_tarkel_release_stamp}' is not a date")
  endif()
  separate_arguments(_tarkel_release_date UNIX_COMMAND "${_tarkel_release_date}")
  list(GET _tarkel_release_date 0 TARKEL_RELEASE_DATE)
  list(GET _tarkel_release_date 1 TARKEL_RELEASE_EPOCH)
endif()
