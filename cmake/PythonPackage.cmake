# The Python package tarkel (python/), installed as the Python component: the
# package's files and the dist-info folder that setuptools makes from
# python/pyproject.toml (its name, version and the pytest11 entry point that
# lets pytest load the tarkel_sim fixture by itself). The Debian package
# python3-tarkel is made from it (cmake/Packaging.cmake).
#
#   TARKEL_PYTHON_INSTALL_DIR   where under the prefix (default
#                               lib/python3/dist-packages, Debian's folder)
# Included from the top-level CMakeLists.txt; POSIX only (the Windows build
# has no Debian packages; the package itself works there with tarkel_dll.dll).
if(WIN32 OR NOT TARGET tarkel_dll)
  return()
endif()
# TARKEL_PYTHON and TARKEL_PYTHON_INSTALL_DIR: cmake/Options.cmake.

set(_tarkel_python_source ${PROJECT_SOURCE_DIR}/python)
set(_tarkel_python_build ${PROJECT_BINARY_DIR}/python-package)
file(GLOB _tarkel_python_files CONFIGURE_DEPENDS ${_tarkel_python_source}/tarkel/*.py)

# setuptools writes its egg-info beside the sources: it works on a copy.
set(_tarkel_dist_info_stamp ${_tarkel_python_build}/dist-info.stamp)
add_custom_command(OUTPUT ${_tarkel_dist_info_stamp}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${_tarkel_python_build}/source ${_tarkel_python_build}/metadata
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${_tarkel_python_source}/tarkel ${_tarkel_python_build}/source/tarkel
  COMMAND ${CMAKE_COMMAND} -E copy ${_tarkel_python_source}/pyproject.toml ${_tarkel_python_source}/README.md
          ${_tarkel_python_build}/source/
  COMMAND ${CMAKE_COMMAND} -E env PYTHONDONTWRITEBYTECODE=1
          ${TARKEL_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/python_metadata.py
          ${_tarkel_python_build}/source ${_tarkel_python_build}/metadata ${_tarkel_python_build}/metadata.log
  COMMAND ${CMAKE_COMMAND} -E touch ${_tarkel_dist_info_stamp}
  DEPENDS ${_tarkel_python_source}/pyproject.toml ${_tarkel_python_source}/README.md ${_tarkel_python_files}
          ${CMAKE_CURRENT_LIST_DIR}/python_metadata.py
  COMMENT "Python package tarkel: its metadata from pyproject.toml (setuptools)"
  VERBATIM)
add_custom_target(tarkel_python ALL DEPENDS ${_tarkel_dist_info_stamp})

install(DIRECTORY ${_tarkel_python_source}/tarkel
  DESTINATION ${TARKEL_PYTHON_INSTALL_DIR}
  COMPONENT Python
  FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)
install(DIRECTORY ${_tarkel_python_build}/metadata/
  DESTINATION ${TARKEL_PYTHON_INSTALL_DIR}
  COMPONENT Python
  FILES_MATCHING PATTERN "*.dist-info/*" PATTERN "*.egg-info" EXCLUDE)

# tarkel-python-env.sh in the build tree: sourced by a shell, it lets Python
# use this build's package, library and simulator (docs/python.md):
#   . build/main/tarkel-python-env.sh
if(TARGET tarkel_sim)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/tarkel-python-env.sh CONTENT
"# Written by cmake/PythonPackage.cmake: the Python package of this source tree
# with this build's device library and simulator.
export PYTHONPATH='${_tarkel_python_source}'\${PYTHONPATH:+:\$PYTHONPATH}
export TARKEL_DLL='$<TARGET_FILE:tarkel_dll>'
export TARKEL_SIM='$<TARGET_FILE:tarkel_sim>'
export PATH='$<TARGET_FILE_DIR:tarkel_sim>':\$PATH
")
endif()
