# Every switch of the build, in one place. CMakePresets.json sets them for the
# configurations CI builds (normal, sanitizers, fuzz, mingw-w64).
option(TARKEL_BUILD_TOOLS "Build the Qt Core parts: shared core, cycle-test engine, runner, simulator" ON)
option(TARKEL_BUILD_CONSOLE "Build the Qt console and its tests (needs TARKEL_BUILD_TOOLS)" ON)
option(TARKEL_BUILD_TESTS "Build the tests" ON)
option(TARKEL_BUILD_BENCH "Build the benchmarks" ON)
option(TARKEL_BUILD_FUZZ "Build the libFuzzer targets (clang only)" OFF)
option(TARKEL_TIDY "Add the target tidy: clang-tidy on the sources of src/ (scripts/tidy.sh; the preset tidy)" OFF)
set(TARKEL_FUZZ_SECONDS 60 CACHE STRING
    "Seconds of each bounded fuzz run of ctest (TARKEL_FUZZ_SECONDS in the environment of ctest comes first)")
set(TARKEL_SANITIZE "" CACHE STRING "Sanitizers: empty, 'address,undefined' or 'thread'")
# Windows builds make no manual pages (no help2man run of a Windows program).
if(WIN32)
  set(_tarkel_man_default OFF)
else()
  set(_tarkel_man_default ON)
endif()
option(TARKEL_BUILD_MANPAGES "Make the manual pages (needs help2man, lowdown, gzip)" ${_tarkel_man_default})

# The Python package (python/, cmake/PythonPackage.cmake): Debian's
# interpreter, which sees python3-pytest and mypy; another python3 first on
# the PATH may not.
set(TARKEL_PYTHON /usr/bin/python3 CACHE FILEPATH "The Python interpreter of the Python package's build and tests")
set(TARKEL_PYTHON_INSTALL_DIR lib/python3/dist-packages CACHE PATH
    "Where the Python package tarkel is installed, relative to the prefix")

if(TARKEL_BUILD_CONSOLE AND NOT TARKEL_BUILD_TOOLS)
  message(FATAL_ERROR "TARKEL_BUILD_CONSOLE needs TARKEL_BUILD_TOOLS")
endif()
