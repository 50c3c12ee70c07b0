# Packs the tool's source into OUTPUT (a .tar.gz, every path under TOP/), the
# source the installed programs were built from:
#   - in a git checkout, every tracked file as it is in the work tree,
#     uncommitted edits included (`git stash create` makes a commit of them
#     without touching the tree, the index or the stash list);
#   - else (a tree unpacked from such an archive) every file of SOURCE_DIR but
#     build folders.
#
#   cmake -DSOURCE_DIR=<tree> -DOUTPUT=<file.tar.gz> -DTOP=<name> -P cmake/SourceArchive.cmake
foreach(var SOURCE_DIR OUTPUT TOP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "SourceArchive.cmake needs -D${var}=...")
  endif()
endforeach()
get_filename_component(_source ${SOURCE_DIR} REALPATH)
get_filename_component(OUTPUT ${OUTPUT} ABSOLUTE)
get_filename_component(_out_dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${_out_dir})
set(_part ${OUTPUT}.part)
file(REMOVE ${_part})

# Only the checkout of this very tree counts: a tree unpacked inside some
# other repository is not that repository's.
find_package(Git QUIET)
set(_top "")
if(GIT_EXECUTABLE)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${_source} rev-parse --show-toplevel
    OUTPUT_VARIABLE _top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _status)
  if(_status EQUAL 0)
    get_filename_component(_top "${_top}" REALPATH)
  else()
    set(_top "")
  endif()
endif()

if(_top STREQUAL _source)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${_source} stash create
    OUTPUT_VARIABLE _rev OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "git stash create failed in ${_source}")
  endif()
  if(_rev STREQUAL "")
    set(_rev HEAD)  # nothing uncommitted
  endif()
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${_source} archive --format=tar.gz --prefix=${TOP}/ -o ${_part} ${_rev}
    RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "git archive of ${_source} failed")
  endif()
else()
  # ARCHIVE_CREATE stores the paths as given, relative to the working
  # folder: a copy under TOP/ in a scratch folder gives them their prefix.
  set(_scratch ${_out_dir}/source-archive.tmp)
  file(REMOVE_RECURSE ${_scratch})
  file(GLOB _entries RELATIVE ${_source} ${_source}/* ${_source}/.[!.]*)
  list(FILTER _entries EXCLUDE REGEX "^(build.*|\\.git|\\.cache)$")
  # The folder this archive is made in, wherever the build put it.
  get_filename_component(_out_real ${_out_dir} REALPATH)
  string(FIND "${_out_real}/" "${_source}/" _at)
  if(_at EQUAL 0)
    file(RELATIVE_PATH _inside ${_source} ${_out_real})
    string(REGEX REPLACE "/.*" "" _inside "${_inside}")
    list(REMOVE_ITEM _entries "${_inside}")
  endif()
  file(MAKE_DIRECTORY ${_scratch}/${TOP})
  foreach(entry IN LISTS _entries)
    file(COPY ${_source}/${entry} DESTINATION ${_scratch}/${TOP})
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf ${_part} ${TOP}
    WORKING_DIRECTORY ${_scratch} RESULT_VARIABLE _status)
  file(REMOVE_RECURSE ${_scratch})
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "packing ${_source} failed")
  endif()
endif()
file(RENAME ${_part} ${OUTPUT})
