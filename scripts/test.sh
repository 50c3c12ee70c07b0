#!/usr/bin/env bash
# Builds and runs every test:
#   1. the normal build: all tests (console tests on Qt's offscreen platform;
#      the Python package's pytest suite and mypy against this build);
#   2. AddressSanitizer + UndefinedBehaviorSanitizer: the library, codec, shared core,
#      simulator, cycle-test engine and runner tests (built without the console);
#   3. ThreadSanitizer: the concurrency tests;
#   4. the fuzz targets of the frame decoder and the Telnet client of network
#      ports, each for a bounded time;
#   5. the Debian packages: built, checked by lintian, installed, used by a
#      program linked against them and from Python, purged
#      (scripts/package-test.sh);
#   6. the demo on a virtual display: connects, runs a few cycle-test passes
#      and saves a picture of the console (build/main/demo-screenshot.png);
#   7. the Windows build (scripts/windows-build.sh): Qt Base for mingw-w64
#      (from its cache folder, built when missing), the library, console,
#      runner and installer cross-built, and under Wine against the simulator:
#      the library's smoke run, the device-text table, the console driven on a
#      virtual display (docs/screenshots/console-windows.png), a runner run
#      with its report, and the installer's silent install and uninstall.
# Build trees go to build/ (or $TARKEL_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARKEL_BUILD_DIR:-$root/build}
jobs=$(nproc)
fuzz_seconds=${TARKEL_FUZZ_SECONDS:-60}

"$root/scripts/deps.sh"
export QT_QPA_PLATFORM=offscreen

step() { printf '\n==== %s ====\n' "$*"; }

configure_and_build() {  # preset: the configurations are CMakePresets.json's
  (cd "$root" && cmake --preset "$1" -B "$build/$1" >/dev/null)
  cmake --build "$build/$1" -j"$jobs"
}

step "normal build and all tests"
configure_and_build main
ctest --test-dir "$build/main" --output-on-failure -j"$jobs" --timeout 300

step "AddressSanitizer + UndefinedBehaviorSanitizer: library, codec, core, simulator, engine, runner"
configure_and_build asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$build/asan" --output-on-failure -j"$jobs" -L asan --timeout 300

step "ThreadSanitizer: concurrency tests"
configure_and_build tsan
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 suppressions=$root/tests/tsan.supp" \
  ctest --test-dir "$build/tsan" --output-on-failure -j1 -L tsan --timeout 600

step "fuzzing the frame decoder and the Telnet client for ${fuzz_seconds}s each"
(cd "$root" && cmake --preset fuzz -B "$build/fuzz" -DTARKEL_FUZZ_SECONDS="$fuzz_seconds" >/dev/null)
cmake --build "$build/fuzz" -j"$jobs"
ctest --test-dir "$build/fuzz" --output-on-failure -L fuzz --timeout 600

step "Debian packages: lintian, install, use, purge"
"$root/scripts/package-test.sh" "$build/main"

step "demo on a virtual display: connect, cycle test, picture"
TARKEL_BUILD_DIR=$build "$root/scripts/demo.sh" --screenshot "$build/main/demo-screenshot.png"

step "Windows build: Qt for mingw-w64, library, console, runner, installer; run under Wine"
TARKEL_BUILD_DIR=$build "$root/scripts/windows-build.sh" "$build/windows"
