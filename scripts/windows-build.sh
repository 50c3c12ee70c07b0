#!/usr/bin/env bash
# Windows build of the device library with the mingw-w64 cross compiler, and
# a smoke test of it under Wine against the bus simulator:
#   1. cross-builds tarkel_dll.dll and its import library libtarkel_dll.dll.a
#      (the simulator and the console are not part of the Windows build) and
#      installs them with the header and the CMake package into a staging folder;
#   2. checks that the DLL exports exactly the twenty-one functions of
#      tarkel_dll.h and tarkel_trace.h and needs no DLL beside those of Windows;
#   3. builds tests/windows (win_smoke.exe) against the staged CMake package;
#   4. unless --no-wine: starts tarkel_sim (Linux) on a pseudo-terminal, points
#      COM7 of a temporary Wine prefix at it and runs win_smoke.exe COM7 under
#      Wine: the twenty-one functions resolve by name, the port opens, address 0
#      resets and reports its status, an empty address stays silent.
# Prints "windows build: PASS" or "windows build: FAIL: <reason>" last. Leaves
# no process, link or temporary folder behind (the build output stays).
#
# Usage: scripts/windows-build.sh [--no-wine] [OUTPUT_DIR]
#   OUTPUT_DIR  default $TARKEL_BUILD_DIR/windows, else build/windows
#   TARKEL_SIM  a Linux tarkel_sim to use; default the one of the normal build
#               ($TARKEL_BUILD_DIR/main, else build/main), built into OUTPUT_DIR/sim
#               when missing
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
run_wine=1
if [ "${1:-}" = "--no-wine" ]; then
  run_wine=0
  shift
fi
out=${1:-${TARKEL_BUILD_DIR:-$root/build}/windows}
mkdir -p "$out"
out=$(cd "$out" && pwd)
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
firmware="WINE SMOKE V1"
started=$SECONDS

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

scratch=""
sim_pid=""
wineserver=/usr/lib/wine/wineserver64
wine=/usr/lib/wine/wine64

say() { printf 'windows build: %s\n' "$*"; }
fail() {
  say "FAIL: $*"
  exit 1
}
since() { echo "$((SECONDS - $1)) s"; }

stop_wine() {
  [ -n "${WINEPREFIX:-}" ] && [ -x "$wineserver" ] || return 0
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
}

cleanup() {
  local status=$?
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  stop_wine
  [ -n "$scratch" ] && rm -rf "$scratch"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

install_missing() {  # packages...
  local need=() p
  for p in "$@"; do
    [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = "install ok installed" ] || need+=("$p")
  done
  [ ${#need[@]} -eq 0 ] && return 0
  say "installing ${need[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
}

# ---- 1. cross build and staging ------------------------------------------------
# The posix thread model of mingw-w64 is the one with std::thread and std::mutex.
step=$SECONDS
install_missing g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 cmake make
cmake -S "$root" -B "$out/build" -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DTARKEL_BUILD_TOOLS=OFF -DTARKEL_BUILD_CONSOLE=OFF -DTARKEL_BUILD_TESTS=OFF -DTARKEL_BUILD_BENCH=OFF >"$out/configure.log" 2>&1 ||
  { cat "$out/configure.log"; fail "configuring the mingw-w64 build failed"; }
cmake --build "$out/build" --target tarkel_dll -j"$(nproc)" >"$out/build.log" 2>&1 ||
  { cat "$out/build.log"; fail "the mingw-w64 build of tarkel_dll failed"; }
if grep -q "warning:" "$out/build.log"; then
  grep "warning:" "$out/build.log"
  fail "the mingw-w64 build of tarkel_dll has warnings"
fi
rm -rf "$out/stage"
for component in Library Development; do
  cmake --install "$out/build" --prefix "$out/stage" --component "$component" >/dev/null
done
dll="$out/stage/bin/tarkel_dll.dll"
[ -f "$dll" ] || fail "no tarkel_dll.dll installed"
[ -f "$out/stage/lib/libtarkel_dll.dll.a" ] || fail "no import library libtarkel_dll.dll.a installed"
say "built $(basename "$dll") and libtarkel_dll.dll.a in $(since "$step")"

# ---- 2. what the DLL exports and imports ----------------------------------------
if ! report=$(cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DDLL="$dll" -DHEADER_DIR="$root/src/device" \
  -P "$root/cmake/CheckWindowsDll.cmake" 2>&1); then
  echo "$report"
  fail "the export or import table of tarkel_dll.dll is wrong"
fi
say "${report#-- }"

# ---- 3. the Windows smoke program --------------------------------------------------
if ! { cmake -S "$root/tests/windows" -B "$out/smoke" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -Dtarkel_dll_DIR="$out/stage/lib/cmake/tarkel_dll" >"$out/smoke.log" 2>&1 &&
  cmake --build "$out/smoke" >>"$out/smoke.log" 2>&1; }; then
  cat "$out/smoke.log"
  fail "tests/windows does not build against the staged package"
fi
cp "$dll" "$out/smoke/"  # a Windows program finds its DLLs beside it
[[ "$(x86_64-w64-mingw32-objdump -p "$out/smoke/win_smoke.exe")" == *"DLL Name: tarkel_dll.dll"* ]] ||
  fail "win_smoke.exe does not import tarkel_dll.dll"
say "built win_smoke.exe against the staged CMake package"

if [ "$run_wine" = 0 ]; then
  say "Wine step skipped (--no-wine)"
  say "PASS without the Wine run ($(since "$started"))"
  exit 0
fi

# ---- 4. under Wine against the simulator ----------------------------------------------
step=$SECONDS
install_missing wine64
[ -x "$wine" ] || fail "$wine is missing after installing wine64"
say "Wine ready in $(since "$step")"

sim=${TARKEL_SIM:-${TARKEL_BUILD_DIR:-$root/build}/main/src/sim/tarkel_sim}
if [ ! -x "$sim" ]; then
  step=$SECONDS
  if ! { cmake -S "$root" -B "$out/sim" -Wno-dev -DCMAKE_BUILD_TYPE=Release -DTARKEL_BUILD_CONSOLE=OFF \
    -DTARKEL_BUILD_TESTS=OFF -DTARKEL_BUILD_BENCH=OFF -DTARKEL_BUILD_MANPAGES=OFF >"$out/sim-build.log" 2>&1 &&
    cmake --build "$out/sim" --target tarkel_sim -j"$(nproc)" >>"$out/sim-build.log" 2>&1; }; then
    cat "$out/sim-build.log"
    fail "building the Linux simulator failed"
  fi
  sim="$out/sim/src/sim/tarkel_sim"
  say "built the Linux simulator in $(since "$step")"
fi

scratch=$(mktemp -d /tmp/tarkel-wine.XXXXXX)
mkdir -p "$scratch/tmp"
# Wine keeps its server socket folder in TMPDIR: inside the scratch folder it
# goes away with it.
export TMPDIR="$scratch/tmp"
export WINEPREFIX="$scratch/prefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts
unset DISPLAY WAYLAND_DISPLAY             # console program: no window, no explorer desktop

step=$SECONDS
"$wine" wineboot --init >"$scratch/wineboot.log" 2>&1 || { cat "$scratch/wineboot.log"; fail "wineboot failed"; }
"$wineserver" -w
say "temporary Wine prefix made in $(since "$step")"

"$sim" --port COM7 --port-dir "$scratch/ports" --devices 0 --firmware "$firmware" \
  </dev/null >"$scratch/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 50); do
  [ -L "$scratch/ports/COM7" ] && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
[ -L "$scratch/ports/COM7" ] || { cat "$scratch/sim.log"; fail "tarkel_sim published no COM7 link"; }
pty=$(readlink "$scratch/ports/COM7")
# Wine maps a COM port through a link in the prefix's dosdevices folder.
ln -sfn "$pty" "$WINEPREFIX/dosdevices/com7"
say "COM7 of the Wine prefix -> $pty (tarkel_sim)"

step=$SECONDS
status=0
# Wine adds its own scheduling to every read; the documented turnaround
# override keeps a loaded machine from turning that into a missing answer.
TARKEL_TURNAROUND_MS=${TARKEL_TURNAROUND_MS:-200} \
  timeout 120 "$wine" "$out/smoke/win_smoke.exe" COM7 "$firmware" >"$scratch/win_smoke.log" 2>&1 || status=$?
tr -d '\r' <"$scratch/win_smoke.log" | sed 's/^/  /'
if [ "$status" != 0 ]; then
  grep -Eq "FAILED \(result [35]\)" "$scratch/win_smoke.log" &&
    say "no answer under Wine: see 'Windows build' in docs/install.md about the comm timeouts of the serial line"
  fail "win_smoke.exe under Wine ended with status $status"
fi
say "win_smoke.exe passed under Wine in $(since "$step")"
say "PASS ($(since "$started"))"
