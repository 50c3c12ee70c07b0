#!/usr/bin/env bash
# Tests the Debian package made from a build tree, the way a user meets it:
#   1. cpack builds tarkel-bench_<version>_<arch>.deb;
#   2. apt-get installs it (with its dependencies);
#   3. the installed files are where they belong, the library has its SONAME,
#      every installed program finds its libraries, the console starts;
#   4. the installed simulator publishes a COM port link in a temporary port
#      directory;
#   5. a small C program (tests/install) is built against the INSTALLED
#      library twice, through find_package(tarkel_dll) and through pkg-config,
#      and both run a short session with the simulator (reset and status of
#      address 0, an empty address, a closed handle);
#   6. the simulator stops and its link is gone;
#   7. apt-get removes (purges) the package again.
# Prints "package test: PASS" or "package test: FAIL: <reason>" last; exit 0
# on PASS. Leaves no process, link, package or temporary file behind, also
# when it fails or is interrupted.
#
# Usage: scripts/package-test.sh BUILD_DIR     (a configured and built tree with the console)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: scripts/package-test.sh BUILD_DIR}" && pwd)
package=tarkel-bench
firmware="PACKAGE TEST V1"
started=$SECONDS

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

work=""
sim_pid=""
installed=0

say() { printf 'package test: %s\n' "$*"; }
fail() {
  say "FAIL: $*"
  exit 1
}

stop_simulator() {
  [ -n "$sim_pid" ] || return 0
  kill -TERM "$sim_pid" 2>/dev/null || true
  local status=0
  wait "$sim_pid" 2>/dev/null || status=$?
  sim_pid=""
  return "$status"
}

is_installed() { [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]; }
is_known() { [ -n "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" ]; }  # installed or config-files

# Purge, not only remove: no trace of the package stays in dpkg's records.
remove_package() {
  "${sudo_cmd[@]}" apt-get purge -y -qq "$package" >/dev/null
}

# The file that the dynamic loader picks for libtarkel_dll.so.1 in a program.
loaded_library() { ldd "$1" | awk '$1 == "libtarkel_dll.so.1" { print $3 }' | xargs -r readlink -f; }

cleanup() {
  local status=$?
  stop_simulator || true
  if [ "$installed" = 1 ] && is_known "$package"; then
    remove_package || say "could not remove $package; remove it with: apt-get purge $package"
  fi
  [ -n "$work" ] && rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---- tools -------------------------------------------------------------------
# dpkg-shlibdeps (dpkg-dev) finds the package's dependencies; cc and pkg-config
# build the program that links the installed library.
need=()
for p in dpkg-dev pkg-config gcc cmake make; do
  is_installed "$p" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  say "installing ${need[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

[ -f "$build/CPackConfig.cmake" ] || fail "$build has no CPackConfig.cmake (configure it with this tree first)"
grep -q '^TARKEL_BUILD_CONSOLE:BOOL=ON' "$build/CMakeCache.txt" ||
  fail "$build is configured without the console (TARKEL_BUILD_CONSOLE=OFF)"

work=$(mktemp -d /tmp/tarkel-package-test.XXXXXX)
chmod 755 "$work"  # apt reads the .deb as its own unprivileged user

# A package left installed by an interrupted earlier run would hide a broken
# install; start from a machine without it.
if is_known "$package"; then
  say "purging $package left by an earlier run"
  remove_package
fi

# ---- 1. build the package -----------------------------------------------------
say "building the package from $build"
(cd "$build" && cpack -G DEB -B "$work/cpack" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(find "$work/cpack" -maxdepth 1 -name "${package}_*.deb" | head -n 1)
[ -n "$deb" ] || fail "cpack made no ${package}_*.deb"
say "$(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
[[ "$(dpkg-deb -f "$deb" Depends)" == *libqt6widgets6* ]] || fail "the package does not depend on the Qt 6 widgets runtime"

# ---- 2. install it -------------------------------------------------------------
install_deb() { "${sudo_cmd[@]}" apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1; }
installed=1
if ! install_deb; then
  "${sudo_cmd[@]}" apt-get update -qq  # dependencies not in the package lists yet
  install_deb || { cat "$work/apt.log"; fail "apt-get install $deb failed"; }
fi
say "installed $(dpkg-query -W -f='${Package} ${Version}' "$package")"

# ---- 3. what landed where ------------------------------------------------------
listing=$(dpkg -L "$package")
expected=(
  '/usr/bin/tarkel_demo'
  '/usr/bin/tarkel_sim'
  '/usr/lib/(.*/)?libtarkel_dll\.so\.1\.0\.0'
  '/usr/lib/(.*/)?libtarkel_dll\.so\.1'
  '/usr/lib/(.*/)?libtarkel_dll\.so'
  '/usr/include/tarkel_dll\.h'
  '/usr/include/tarkel_trace\.h'
  '/usr/lib/(.*/)?cmake/tarkel_dll/tarkel_dllConfig\.cmake'
  '/usr/lib/(.*/)?cmake/tarkel_dll/tarkel_dllConfigVersion\.cmake'
  '/usr/lib/(.*/)?cmake/tarkel_dll/tarkel_dllTargets\.cmake'
  '/usr/lib/(.*/)?pkgconfig/tarkel_dll\.pc'
  '/usr/share/applications/tarkel_demo\.desktop'
  '/usr/share/icons/hicolor/48x48/apps/tarkel_demo\.png'
  '/usr/share/icons/hicolor/256x256/apps/tarkel_demo\.png'
  '/usr/share/icons/hicolor/scalable/apps/tarkel_demo\.svg'
  '/usr/share/tarkel/wireshark/tarkel\.lua'
)
for path in "${expected[@]}"; do
  grep -Eqx "$path" <<<"$listing" || fail "the package installs no $path"
done

library=$(grep -Ex '/usr/lib/(.*/)?libtarkel_dll\.so\.1\.0\.0' <<<"$listing")
soname=$(objdump -p "$library" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = libtarkel_dll.so.1 ] || fail "$library has SONAME '$soname', not libtarkel_dll.so.1"

for program in /usr/bin/tarkel_demo /usr/bin/tarkel_sim; do
  libraries=$(ldd "$program")
  if grep -q "not found" <<<"$libraries"; then
    echo "$libraries"
    fail "$program misses libraries"
  fi
done
[ "$(loaded_library /usr/bin/tarkel_demo)" = "$library" ] ||
  fail "tarkel_demo does not load the installed $library"

# The console starts and keeps running until it is stopped (exit 124 from
# timeout); its settings and logs go to a throw-away home.
mkdir -p "$work/home" "$work/empty-ports"
status=0
HOME="$work/home" XDG_RUNTIME_DIR="$work/home" TARKEL_PORT_DIR="$work/empty-ports" QT_QPA_PLATFORM=offscreen \
  timeout 3 /usr/bin/tarkel_demo >"$work/demo.log" 2>&1 || status=$?
[ "$status" = 124 ] || { cat "$work/demo.log"; fail "the installed tarkel_demo ended with status $status at start-up"; }
say "installed files in place, SONAME $soname, the console starts"

# ---- 4. the installed simulator -------------------------------------------------
ports="$work/ports"
/usr/bin/tarkel_sim --port COM7 --port-dir "$ports" --devices 0 --firmware "$firmware" \
  </dev/null >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 50); do
  [ -L "$ports/COM7" ] && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
[ -L "$ports/COM7" ] || { cat "$work/sim.log"; fail "the installed tarkel_sim published no COM7 link"; }
[ -c "$(readlink "$ports/COM7")" ] || fail "COM7 does not point at a terminal device"
say "tarkel_sim: $(head -n 1 "$work/sim.log")"

# ---- 5. programs linked against the installed library ---------------------------
run_smoke() {  # label, program
  local log="$2.log"
  [ "$(loaded_library "$2")" = "$library" ] || fail "the $1 does not load the installed $library"
  TARKEL_PORT_DIR="$ports" "$2" COM7 "$firmware" >"$log" 2>&1 || { cat "$log"; fail "the $1 failed against the simulator"; }
  say "$1: $(tail -n 1 "$log")"
}

if ! { cmake -S "$root/tests/install" -B "$work/cmake-build" -DCMAKE_BUILD_TYPE=Release >"$work/cmake.log" 2>&1 &&
  cmake --build "$work/cmake-build" >>"$work/cmake.log" 2>&1; }; then
  cat "$work/cmake.log"
  fail "tests/install does not build with find_package(tarkel_dll)"
fi
found=$(sed -n 's/^tarkel_dll_DIR:PATH=//p' "$work/cmake-build/CMakeCache.txt")
[[ "$found" == /usr/lib/* ]] || fail "find_package(tarkel_dll) took $found instead of the installed package"
run_smoke "find_package(tarkel_dll) build" "$work/cmake-build/install_smoke"

pc_libdir=$(pkg-config --variable=libdir tarkel_dll)
[ "$(readlink -f "$pc_libdir")" = "$(dirname "$library")" ] ||
  fail "tarkel_dll.pc names libdir $pc_libdir, but the library is in $(dirname "$library")"
# shellcheck disable=SC2046  # pkg-config prints several words on purpose
cc -Wall -Wextra -Werror -o "$work/pkgconfig_smoke" "$root/tests/install/install_smoke.c" "$root/tests/install/bus_smoke.c" \
  $(pkg-config --cflags --libs tarkel_dll) 2>"$work/cc.log" ||
  { cat "$work/cc.log"; fail "tests/install does not build with pkg-config tarkel_dll"; }
run_smoke "pkg-config build (tarkel_dll $(pkg-config --modversion tarkel_dll))" "$work/pkgconfig_smoke"

# ---- 6. the simulator stops and takes its link along ------------------------------
stop_simulator || fail "tarkel_sim did not end cleanly on SIGTERM"
if [ -e "$ports/COM7" ] || [ -L "$ports/COM7" ]; then fail "tarkel_sim left its COM7 link behind"; fi

# ---- 7. remove the package ---------------------------------------------------------
remove_package || fail "apt-get purge $package failed"
installed=0
! is_known "$package" || fail "dpkg still knows $package after apt-get purge"
if [ -e /usr/bin/tarkel_sim ] || [ -e "$library" ]; then fail "files of $package are left after apt-get purge"; fi

say "PASS ($((SECONDS - started)) s)"
