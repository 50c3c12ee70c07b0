#!/usr/bin/env bash
# Builds and runs every test, in steps. CI runs it without arguments: every
# step, in this order.
#
#   scripts/test.sh [STEP...]
#
#   main      the normal build and all its tests (console tests on Qt's
#             offscreen platform, the Python package's pytest suite and mypy,
#             the tree's checks: include directions, links, formatting)
#   asan      AddressSanitizer + UndefinedBehaviorSanitizer (leaks too): the
#             library, codec, shared core, simulator, cycle-test engine, runner
#             and console tests (the console on the offscreen platform)
#   tsan      ThreadSanitizer: the concurrency tests
#   tidy      the static analysis: clang-tidy 14 on every source of src/ and
#             the headers they include (.clang-tidy, scripts/tidy.sh);
#             compiles nothing
#   fuzz      the fuzz targets of the frame decoder and the Telnet client of
#             network ports, TARKEL_FUZZ_SECONDS (default 60) each
#   bench     compile only: the Release build of the benchmarks that
#             scripts/bench.sh runs
#   tools     compile only: the Release build of the Linux tools the Windows
#             step runs beside Wine
#   packages  the Debian packages: built, checked by lintian, installed, used
#             by a program linked against them and from Python, purged
#             (scripts/package-test.sh)
#   demo      the demo on a virtual display: connects, runs a few cycle-test
#             passes and saves a picture of the console
#             (build/main/demo-screenshot.png)
#   windows   the Windows build (scripts/windows-build.sh): Qt for mingw-w64
#             (from its cache folder, built when missing), the library,
#             console, runner and installer cross-built (preset mingw), and
#             under Wine against the simulator: the library's smoke run, the
#             device-text table, the console driven on a virtual display
#             (docs/screenshots/console-windows.png), a runner run with its
#             report, and the installer's silent install and uninstall
#
# The steps main to tools are presets of CMakePresets.json, run as
#   cmake --preset S && cmake --build --preset S && ctest --preset S
# (the same as cmake --workflow --preset S; tidy, bench and tools have no
# tests: tidy's build is the analysis),
# in build/S. Every build and test runs on all cores (CMAKE_BUILD_PARALLEL_LEVEL,
# CTEST_PARALLEL_LEVEL) unless its preset says otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
me=test.sh
all_steps=(main asan tsan tidy fuzz bench tools packages demo windows)

usage() { awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; }
steps=()
for arg in "$@"; do
  case $arg in
    -h|--help) usage; exit 0 ;;
    *)
      if [[ " ${all_steps[*]} " != *" $arg "* ]]; then
        echo "$me: unknown step '$arg'; the steps are: ${all_steps[*]}" >&2
        echo "(scripts/test.sh --help says what each one does)" >&2
        exit 2
      fi
      steps+=("$arg") ;;
  esac
done
[ ${#steps[@]} -gt 0 ] || steps=("${all_steps[@]}")

"$root/scripts/deps.sh"
export QT_QPA_PLATFORM=offscreen
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
export TARKEL_FUZZ_SECONDS=${TARKEL_FUZZ_SECONDS:-60}
build=$root/build

# The commands run where the presets are; each is shown as it runs, so a
# failed step says how to run it again.
cd "$root"
run() { printf '+ %s\n' "$*"; "$@"; }
configure() { printf '+ cmake --preset %s\n' "$1"; cmake --preset "$1" >/dev/null; }

run_step() {
  case $1 in
    main | asan | tsan | fuzz)
      configure "$1"
      run cmake --build --preset "$1"
      run ctest --preset "$1" ;;
    tidy | bench | tools)
      configure "$1"
      run cmake --build --preset "$1" ;;
    packages)
      configure main
      run cmake --build --preset main
      run scripts/package-test.sh "$build/main" ;;
    demo)
      run scripts/demo.sh --screenshot "$build/main/demo-screenshot.png" ;;
    windows)
      run scripts/windows-build.sh "$build/windows" ;;
  esac
}

minutes() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }
done_steps=()
current=
started=$SECONDS
report() {
  local status=$?
  if [ ${#done_steps[@]} -gt 0 ]; then printf '%s: passed: %s\n' "$me" "${done_steps[*]}"; fi
  if [ $status -ne 0 ] && [ -n "$current" ]; then
    printf '%s: step %s FAILED after %s\n' "$me" "$current" "$(minutes $((SECONDS - step_started)))"
  fi
  printf '%s: %s in all\n' "$me" "$(minutes $((SECONDS - started)))"
}
trap report EXIT

for current in "${steps[@]}"; do
  printf '\n==== %s ====\n' "$current"
  step_started=$SECONDS
  run_step "$current"
  done_steps+=("$current ($(minutes $((SECONDS - step_started))))")
done
current=
