#!/usr/bin/env bash
# Builds and runs every test:
#   1. the normal build: all tests (console tests on Qt's offscreen platform);
#   2. AddressSanitizer + UndefinedBehaviorSanitizer: the library, codec, shared core,
#      simulator, cycle-test engine and runner tests (built without the console);
#   3. ThreadSanitizer: the concurrency tests;
#   4. the fuzz targets of the frame decoder and the Telnet client of network
#      ports, each for a bounded time;
#   5. the Debian packages: built, checked by lintian, installed, used by a
#      program linked against them, purged (scripts/package-test.sh);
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

configure_and_build() {  # dir, cmake options...
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -Wno-dev "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
}

step "normal build and all tests"
configure_and_build "$build/main" -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir "$build/main" --output-on-failure -j"$jobs" --timeout 300

step "AddressSanitizer + UndefinedBehaviorSanitizer: library, codec, core, simulator, engine, runner"
# The sanitizer and fuzz trees make no packages, so no manual pages either.
configure_and_build "$build/asan" -DCMAKE_BUILD_TYPE=Debug -DTARKEL_SANITIZE=address,undefined \
  -DTARKEL_BUILD_CONSOLE=OFF -DTARKEL_BUILD_BENCH=OFF -DTARKEL_BUILD_MANPAGES=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$build/asan" --output-on-failure -j"$jobs" -L asan --timeout 300

step "ThreadSanitizer: concurrency tests"
configure_and_build "$build/tsan" -DCMAKE_BUILD_TYPE=Debug -DTARKEL_SANITIZE=thread -DTARKEL_BUILD_BENCH=OFF \
  -DTARKEL_BUILD_MANPAGES=OFF
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 suppressions=$root/tests/tsan.supp" \
  ctest --test-dir "$build/tsan" --output-on-failure -j1 -L tsan --timeout 600

step "fuzzing the frame decoder and the Telnet client for ${fuzz_seconds}s each"
CC=clang CXX=clang++ configure_and_build "$build/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARKEL_FUZZ_SECONDS="$fuzz_seconds" \
  -DTARKEL_BUILD_FUZZ=ON -DTARKEL_BUILD_TOOLS=OFF -DTARKEL_BUILD_CONSOLE=OFF -DTARKEL_BUILD_BENCH=OFF -DTARKEL_BUILD_TESTS=ON \
  -DTARKEL_BUILD_MANPAGES=OFF
ctest --test-dir "$build/fuzz" --output-on-failure -L fuzz --timeout 600

step "Debian packages: lintian, install, use, purge"
"$root/scripts/package-test.sh" "$build/main"

step "demo on a virtual display: connect, cycle test, picture"
TARKEL_BUILD_DIR=$build "$root/scripts/demo.sh" --screenshot "$build/main/demo-screenshot.png"

step "Windows build: Qt for mingw-w64, library, console, runner, installer; run under Wine"
TARKEL_BUILD_DIR=$build "$root/scripts/windows-build.sh" "$build/windows"
