#!/usr/bin/env bash
# Tests the Debian packages made from a build tree, the way a user meets them:
#   1. cpack builds libtarkel-dll1, libtarkel-dll-dev, tarkel-bench and
#      python3-tarkel, and their dependencies are checked (the exact library
#      for the other three; python3-tarkel is for every architecture);
#   2. lintian checks all four: no error and no warning (a warning that stays
#      has an override with its reason in packaging/lintian/);
#   3. apt-get installs the four on a machine without any of them;
#   4. the installed files are where they belong (the multiarch library
#      folder), the library has its SONAME and is in the loader's cache (the
#      ldconfig trigger ran), every installed program finds its libraries,
#      the console starts, and man -w finds the page of every installed
#      program and of every call of the installed header;
#   5. the installed simulator publishes a COM port link in a temporary port
#      directory, and the installed tarkel_cycle runs a few passes against it;
#   6. a small C program (tests/install) is built against the INSTALLED
#      libtarkel-dll-dev twice, through find_package(tarkel_dll) and through
#      pkg-config, and both run a short session with the simulator (reset and
#      status of address 0, an empty address, a closed handle);
#   7. /usr/bin/python3 imports the installed package and talks to the
#      simulator through the installed library, and pytest-3 loads the
#      tarkel_sim fixture by itself (and with -p tarkel.testing too) and
#      runs it with the installed tarkel_sim;
#   8. the simulator stops and its link is gone;
#   9. apt-get purges the four packages, and not one of their files or
#      folders is left (no byte-compiled module either), nor the library in
#      the loader's cache.
# Prints "package test: PASS" or "package test: FAIL: <reason>" last; exit 0
# on PASS. Leaves no process, link, package or temporary file behind, also
# when it fails or is interrupted.
#
# Usage: scripts/package-test.sh BUILD_DIR     (a configured and built tree with the console)
#   TARKEL_LINTIAN_OUT=FILE  also writes lintian's report of the packages to FILE
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: scripts/package-test.sh BUILD_DIR}" && pwd)
firmware="PACKAGE TEST V1"
started=$SECONDS

export DEBIAN_FRONTEND=noninteractive
# Other installs on the machine hold dpkg's lock for a while; wait for it.
apt_get=(apt-get -o DPkg::Lock::Timeout=600)

work=""
sim_pid=""
installed=0
packages=()  # filled from the built files: library, development, programs, Python

say() { printf 'package test: %s\n' "$*"; }
# shellcheck source=shared.sh
source "$root/scripts/shared.sh"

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

# Purge, not only remove: no trace of the packages stays in dpkg's records.
purge_packages() {  # packages...
  local known=() p
  for p in "$@"; do is_known "$p" && known+=("$p"); done
  [ ${#known[@]} -eq 0 ] && return 0
  "${sudo_cmd[@]}" "${apt_get[@]}" purge -y -qq "${known[@]}" >/dev/null
}

# The file that the dynamic loader picks for libtarkel_dll.so.1 in a program.
loaded_library() { ldd "$1" | awk '$1 == "libtarkel_dll.so.1" { print $3 }' | xargs -r readlink -f; }
# The cache listing is long: grep -q would stop reading it early, and under
# pipefail the writer's broken pipe would fail the check.
in_loader_cache() { grep -q 'libtarkel_dll\.so\.1 ' <<<"$(ldconfig -p)"; }

cleanup() {
  local status=$?
  stop_simulator || true
  if [ "$installed" = 1 ]; then
    purge_packages "${packages[@]}" || say "could not remove ${packages[*]}; remove them with: apt-get purge ${packages[*]}"
  fi
  [ -n "$work" ] && rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---- tools -------------------------------------------------------------------
# dpkg-shlibdeps (dpkg-dev) and file find the packages' dependencies; lintian
# checks them; man-db answers man -w; cc, cmake and pkg-config build the
# program that links the installed library.
need=()
for p in dpkg-dev file lintian man-db pkg-config gcc cmake make; do
  is_installed "$p" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  say "installing ${need[*]}"
  "${sudo_cmd[@]}" "${apt_get[@]}" update -qq
  "${sudo_cmd[@]}" "${apt_get[@]}" install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
# Minimal images tell dpkg to drop manual pages; then no package has any.
if grep -Eqs '^path-exclude=?/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
  fail "dpkg on this machine drops manual pages (path-exclude in /etc/dpkg/dpkg.cfg.d); remove that line to test the packages"
fi

[ -f "$build/CPackConfig.cmake" ] || fail "$build has no CPackConfig.cmake (configure it with this tree first)"
grep -q '^TARKEL_BUILD_CONSOLE:BOOL=ON' "$build/CMakeCache.txt" ||
  fail "$build is configured without the console (TARKEL_BUILD_CONSOLE=OFF)"
grep -q '^TARKEL_BUILD_MANPAGES:BOOL=ON' "$build/CMakeCache.txt" ||
  fail "$build is configured without manual pages (TARKEL_BUILD_MANPAGES=OFF)"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=/usr/lib/$multiarch

work=$(mktemp -d /tmp/tarkel-package-test.XXXXXX)
chmod 755 "$work"  # apt reads the .deb files as its own unprivileged user

# ---- 1. build the packages -----------------------------------------------------
say "building the packages from $build"
(cd "$build" && cpack -G DEB -B "$work/cpack" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
find_deb() { find "$work/cpack" -maxdepth 1 -name "$1_*.deb" | head -n 1; }
lib_deb=$(find_deb 'libtarkel-dll[0-9]*')
dev_deb=$(find_deb libtarkel-dll-dev)
bench_deb=$(find_deb tarkel-bench)
python_deb=$(find_deb python3-tarkel)
for deb in "$lib_deb" "$dev_deb" "$bench_deb" "$python_deb"; do
  [ -n "$deb" ] || { ls "$work/cpack"; fail "cpack did not make all four packages"; }
done
debs=("$lib_deb" "$dev_deb" "$bench_deb" "$python_deb")
library_package=$(dpkg-deb -f "$lib_deb" Package)
packages=("$library_package" libtarkel-dll-dev tarkel-bench python3-tarkel)
version=$(dpkg-deb -f "$lib_deb" Version)
for deb in "${debs[@]}"; do
  say "$(basename "$deb"): Depends: $(dpkg-deb -f "$deb" Depends)"
done
depends() { dpkg-deb -f "$1" Depends | tr ',' '\n' | sed 's/^ *//'; }
depends "$dev_deb" | grep -Fqx "$library_package (= $version)" ||
  fail "libtarkel-dll-dev does not depend on exactly $library_package $version"
depends "$bench_deb" | grep -Eq "^$library_package( |$)" || fail "tarkel-bench does not depend on $library_package"
depends "$bench_deb" | grep -q '^libqt6widgets6' || fail "tarkel-bench does not depend on the Qt 6 widgets runtime"
depends "$lib_deb" | grep -q '^libc6' || fail "$library_package has no dependencies from dpkg-shlibdeps"
depends "$python_deb" | grep -Fqx "$library_package (= $version)" ||
  fail "python3-tarkel does not depend on exactly $library_package $version"
depends "$python_deb" | grep -Fqx 'python3:any (>= 3.10)' || fail "python3-tarkel does not depend on python3 >= 3.10"
[ "$(dpkg-deb -f "$python_deb" Architecture)" = all ] || fail "python3-tarkel is not for every architecture"
[ "$(dpkg-deb --ctrl-tarfile "$lib_deb" | tar -xO ./triggers)" = "activate-noawait ldconfig" ] ||
  fail "$library_package does not run ldconfig by trigger"
# Only python3-tarkel has maintainer scripts: they byte-compile its modules on
# install and remove them again (packaging/python).
for deb in "$lib_deb" "$dev_deb" "$bench_deb"; do
  if dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -Eq '^\./(preinst|postinst|prerm|postrm)$'; then
    fail "$(basename "$deb") has maintainer scripts"
  fi
done

# ---- 2. lintian -------------------------------------------------------------------
# Errors and warnings fail; info tags and overridden tags are shown.
lintian_status=0
lintian --display-info --show-overrides --fail-on error,warning "${debs[@]}" >"$work/lintian.raw" 2>&1 || lintian_status=$?
grep -v 'running with root privileges' "$work/lintian.raw" >"$work/lintian.txt" || true
sed 's/^/  /' "$work/lintian.txt"
[ -n "${TARKEL_LINTIAN_OUT:-}" ] && cp "$work/lintian.txt" "$TARKEL_LINTIAN_OUT"
[ "$lintian_status" = 0 ] || fail "lintian found errors or warnings in the packages (exit $lintian_status)"
say "lintian: no error, no warning"

# ---- 3. install them ---------------------------------------------------------------
# A package left installed by an interrupted earlier run would hide a broken
# install; start from a machine without any of them.
if is_known "${packages[0]}" || is_known "${packages[1]}" || is_known "${packages[2]}" || is_known "${packages[3]}"; then
  say "purging packages left by an earlier run"
  purge_packages "${packages[@]}"
fi
! in_loader_cache || fail "libtarkel_dll.so.1 is in the loader's cache before the install (ldconfig -p)"
install_debs() { "${sudo_cmd[@]}" "${apt_get[@]}" install -y -qq "${debs[@]}" >"$work/apt.log" 2>&1; }
installed=1
if ! install_debs; then
  "${sudo_cmd[@]}" "${apt_get[@]}" update -qq  # dependencies not in the package lists yet
  install_debs || { cat "$work/apt.log"; fail "apt-get install of the four packages failed"; }
fi
for p in "${packages[@]}"; do
  is_installed "$p" || fail "$p is not installed"
done
say "installed ${packages[*]} $version"

# ---- 4. what landed where ------------------------------------------------------
for p in "${packages[@]}"; do dpkg -L "$p" >"$work/files.$p"; done
expect() {  # package, path regexes...
  local p=$1 path
  shift
  for path in "$@"; do
    grep -Eqx "$path" "$work/files.$p" || fail "$p installs no $path"
  done
}
expect "$library_package" "$libdir/libtarkel_dll\.so\.1\.[0-9]+\.[0-9]+" "$libdir/libtarkel_dll\.so\.1" \
  "/usr/share/doc/$library_package/copyright" "/usr/share/doc/$library_package/changelog\.gz"
expect libtarkel-dll-dev "$libdir/libtarkel_dll\.so" '/usr/include/tarkel_dll\.h' '/usr/include/tarkel_trace\.h' \
  "$libdir/cmake/tarkel_dll/tarkel_dllConfig\.cmake" "$libdir/cmake/tarkel_dll/tarkel_dllConfigVersion\.cmake" \
  "$libdir/cmake/tarkel_dll/tarkel_dllTargets\.cmake" "$libdir/pkgconfig/tarkel_dll\.pc" \
  '/usr/share/man/man3/tarkel_dll\.3\.gz' '/usr/share/doc/libtarkel-dll-dev/copyright'
expect tarkel-bench /usr/bin/tarkel_demo /usr/bin/tarkel_sim /usr/bin/tarkel_cycle /usr/bin/tarkel_report \
  '/usr/share/applications/tarkel_demo\.desktop' '/usr/share/icons/hicolor/48x48/apps/tarkel_demo\.png' \
  '/usr/share/icons/hicolor/256x256/apps/tarkel_demo\.png' '/usr/share/icons/hicolor/scalable/apps/tarkel_demo\.svg' \
  '/usr/share/doc/tarkel-bench/copyright' '/usr/share/tarkel/wireshark/tarkel\.lua'
expect python3-tarkel '/usr/lib/python3/dist-packages/tarkel/__init__\.py' '/usr/lib/python3/dist-packages/tarkel/py\.typed' \
  '/usr/lib/python3/dist-packages/tarkel-[0-9.]+\.dist-info/METADATA' \
  '/usr/lib/python3/dist-packages/tarkel-[0-9.]+\.dist-info/entry_points\.txt' '/usr/share/doc/python3-tarkel/copyright'

library=$(grep -Ex "$libdir/libtarkel_dll\.so\.1\.[0-9]+\.[0-9]+" "$work/files.$library_package")
soname=$(objdump -p "$library" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = libtarkel_dll.so.1 ] || fail "$library has SONAME '$soname', not libtarkel_dll.so.1"
in_loader_cache || fail "libtarkel_dll.so.1 is not in the loader's cache after the install (the ldconfig trigger did not run)"

programs=$(grep -E '^/usr/bin/' "$work/files.tarkel-bench")
for program in $programs; do
  libraries=$(ldd "$program")
  if grep -q "not found" <<<"$libraries"; then
    echo "$libraries"
    fail "$program misses libraries"
  fi
  if objdump -p "$program" | grep -Eq '^ *(RPATH|RUNPATH) '; then fail "$program has a library search path of its own"; fi
done
[ "$(loaded_library /usr/bin/tarkel_demo)" = "$library" ] ||
  fail "tarkel_demo does not load the installed $library"

# Manual pages: one for every installed program, one for every call of the
# installed header (man -w prints where the page is, or fails).
pages=0
for program in $programs; do
  man -w "$(basename "$program")" >/dev/null 2>&1 || fail "man -w $(basename "$program"): no manual page"
  pages=$((pages + 1))
done
calls=$(grep -oE 'TARKEL_CALL +Tarkel_[A-Za-z0-9_]+' /usr/include/tarkel_dll.h | awk '{ print $2 }')
[ -n "$calls" ] || fail "no calls found in /usr/include/tarkel_dll.h"
for call in $calls; do
  man -w 3 "$call" >/dev/null 2>&1 || fail "man -w 3 $call: no manual page"
  pages=$((pages + 1))
done
say "man -w 3 Tarkel_QueryState: $(man -w 3 Tarkel_QueryState)"

# The console starts and keeps running until it is stopped (exit 124 from
# timeout); its settings and logs go to a throw-away home.
mkdir -p "$work/home" "$work/empty-ports"
status=0
HOME="$work/home" XDG_RUNTIME_DIR="$work/home" TARKEL_PORT_DIR="$work/empty-ports" QT_QPA_PLATFORM=offscreen \
  timeout 3 /usr/bin/tarkel_demo >"$work/demo.log" 2>&1 || status=$?
[ "$status" = 124 ] || { cat "$work/demo.log"; fail "the installed tarkel_demo ended with status $status at start-up"; }
say "installed files in place, SONAME $soname in the loader's cache, $pages manual pages, the console starts"

# ---- 5. the installed simulator and runner ---------------------------------------
ports="$work/ports"
/usr/bin/tarkel_sim --port COM7 --port-dir "$ports" --devices 0 --firmware "$firmware" --auto-feed --feed-delay 100 \
  </dev/null >"$work/sim.log" 2>&1 &
sim_pid=$!
wait_for_port_link "$ports/COM7" "$sim_pid" || { cat "$work/sim.log"; fail "the installed tarkel_sim published no COM7 link"; }
[ -c "$(readlink "$ports/COM7")" ] || fail "COM7 does not point at a terminal device"
say "tarkel_sim: $(head -n 1 "$work/sim.log")"

# The HTML report is drawn by the installed tarkel_report, found beside
# tarkel_cycle (not on PATH).
timeout 60 env PATH=/nonexistent TARKEL_PORT_DIR="$ports" HOME="$work/home" XDG_RUNTIME_DIR="$work/home" \
  /usr/bin/tarkel_cycle --port COM7 --addresses 0 --ops scan,eject --passes 3 --report "$work/cycle.html" \
  >"$work/cycle.log" 2>&1 || { cat "$work/cycle.log"; fail "the installed tarkel_cycle failed against the simulator"; }
grep -q '<svg' "$work/cycle.html" 2>/dev/null ||
  { cat "$work/cycle.log"; fail "the installed tarkel_cycle drew no HTML report with the installed tarkel_report"; }
say "tarkel_cycle: $(tail -n 1 "$work/cycle.log")"

# ---- 6. programs linked against the installed library ---------------------------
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
[ "$(readlink -f "$found")" = "$libdir/cmake/tarkel_dll" ] ||
  fail "find_package(tarkel_dll) took $found instead of the installed package"
run_smoke "find_package(tarkel_dll) build" "$work/cmake-build/install_smoke"

pc_libdir=$(pkg-config --variable=libdir tarkel_dll)
[ "$(readlink -f "$pc_libdir")" = "$(dirname "$library")" ] ||
  fail "tarkel_dll.pc names libdir $pc_libdir, but the library is in $(dirname "$library")"
# shellcheck disable=SC2046  # pkg-config prints several words on purpose
cc -Wall -Wextra -Werror -o "$work/pkgconfig_smoke" "$root/tests/install/install_smoke.c" "$root/tests/install/bus_smoke.c" \
  $(pkg-config --cflags --libs tarkel_dll) 2>"$work/cc.log" ||
  { cat "$work/cc.log"; fail "tests/install does not build with pkg-config tarkel_dll"; }
run_smoke "pkg-config build (tarkel_dll $(pkg-config --modversion tarkel_dll))" "$work/pkgconfig_smoke"

# ---- 7. the Python package ----------------------------------------------------------
# The installed interpreter, package and library, not those of the source tree.
python_env=(env -u PYTHONPATH -u TARKEL_DLL -u TARKEL_SIM TARKEL_PORT_DIR="$ports" HOME="$work/home" PYTHONDONTWRITEBYTECODE=1)
"${python_env[@]}" /usr/bin/python3 -c "import tarkel" || fail "/usr/bin/python3 cannot import the installed tarkel"
answer=$(cd "$work" && "${python_env[@]}" /usr/bin/python3 -c '
import tarkel
with tarkel.open("COM7") as bus:
    print(bus.reset(0), bus.query_state(0).machine.name, tarkel.__file__)
' 2>&1) || { echo "$answer"; fail "the installed Python package failed against the simulator"; }
[ "$answer" = "$firmware NORMAL /usr/lib/python3/dist-packages/tarkel/__init__.py" ] ||
  fail "the installed Python package answered '$answer'"
say "python3-tarkel: $answer"
# Its metadata as pip and PyPI read it: the SPDX licence name and the classifiers.
metadata=$(find /usr/lib/python3/dist-packages -path '*/tarkel-*.dist-info/METADATA' | head -n 1)
for field in 'License: MIT' 'Requires-Python: >=3.10' 'Classifier: License :: OSI Approved :: MIT License' \
  'Classifier: Operating System :: POSIX :: Linux' 'Classifier: Programming Language :: Python :: 3.10'; do
  grep -Fqx "$field" "$metadata" || fail "the installed tarkel metadata has no '$field'"
done
# pytest finds the plugin through the package's entry point, and the fixture
# finds the installed tarkel_sim on the PATH; once by the entry point alone,
# once with "-p tarkel.testing" too, as the quick start loads it (one plugin,
# not two under different names).
mkdir -p "$work/pytest"
printf '%s\n' 'import tarkel' '' 'def test_fixture(tarkel_sim):' '    with tarkel.open(tarkel_sim.port) as bus:' \
  '        assert bus.probe() == {0: "TARKEL-SIM V1.0"}' >"$work/pytest/test_installed.py"
for plugin_options in "" "-p tarkel.testing"; do
  # shellcheck disable=SC2086  # the options are words on purpose
  (cd "$work/pytest" && "${python_env[@]}" PATH=/usr/bin:/bin pytest-3 -q -p no:cacheprovider $plugin_options \
    test_installed.py >"$work/pytest.log" 2>&1) ||
    { cat "$work/pytest.log"; fail "pytest-3 ${plugin_options:-without -p} with the installed plugin failed"; }
  say "pytest-3 ${plugin_options:-without -p} with the installed plugin: $(tail -n 1 "$work/pytest.log")"
done

# ---- 8. the simulator stops and takes its link along ------------------------------
stop_simulator || fail "tarkel_sim did not end cleanly on SIGTERM"
if [ -e "$ports/COM7" ] || [ -L "$ports/COM7" ]; then fail "tarkel_sim left its COM7 link behind"; fi

# ---- 9. purge the packages: nothing of them stays ------------------------------------
purge_packages "${packages[@]}" || fail "apt-get purge ${packages[*]} failed"
installed=0
for p in "${packages[@]}"; do
  ! is_known "$p" || fail "dpkg still knows $p after apt-get purge"
done
# Every file and every folder of their own (a folder that no other package
# shares) must be gone; shared folders such as /usr/share/man/man3 stay.
left=()
while IFS= read -r path; do
  [ "$path" != "/." ] || continue
  [ -e "$path" ] || [ -L "$path" ] || continue
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    [ -n "$(dpkg-query -S "$path" 2>/dev/null)" ] && continue  # still owned by another package
  fi
  left+=("$path")
done < <(cat "$work"/files.* | sort -u)
[ ${#left[@]} -eq 0 ] || fail "left after apt-get purge: ${left[*]}"
! in_loader_cache || fail "libtarkel_dll.so.1 is still in the loader's cache after the purge"

say "PASS ($(since "$started"))"
