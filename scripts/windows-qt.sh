#!/usr/bin/env bash
# Qt Base for 64-bit Windows, cross-built with mingw-w64 (posix threads) from
# Debian's own source package of the host's Qt version, for the Windows build
# of the console and the runner (scripts/windows-build.sh).
#
#   - adds a deb-src entry for the archive the host's qt6-base comes from and
#     fetches that source with `apt-get source qt6-base=<host version>`;
#   - builds Core, Gui, Widgets and the `windows` platform plugin with the
#     moc/rcc/uic of qt6-base-dev-tools as host tools (QT_HOST_PATH=/usr);
#   - installs into $TARKEL_QT_MINGW (default ~/.cache/tarkel/qt6-mingw) and
#     writes a stamp there. When the stamp matches the host version and the
#     options below, the installed Qt is reused and nothing is built.
#
# Usage: scripts/windows-qt.sh [--print-prefix]
#   --print-prefix  only print the install folder (for other scripts)
# Prints "windows qt: READY <prefix>" last, or "windows qt: FAIL: <reason>".
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${TARKEL_QT_MINGW:-$HOME/.cache/tarkel/qt6-mingw}
if [ "${1:-}" = "--print-prefix" ]; then
  echo "$prefix"
  exit 0
fi
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
work="$prefix.build"  # source and build tree; removed after a good install
started=$SECONDS

export DEBIAN_FRONTEND=noninteractive

say() { printf 'windows qt: %s\n' "$*"; }
fail() {
  say "FAIL: $*"
  exit 1
}
since() { echo "$((SECONDS - $1)) s"; }

# What the console and the runner need of Qt, and nothing more. Debian's source
# has no Wintab header (tablet events off), and the 6.4.2 platform plugin only
# compiles without OpenGL when dynamic GL is off as well. A shared Qt shares
# one C++ runtime with the programs using it: the linker flags of the toolchain
# file (-static, right for the self-contained device library) are cleared; the
# install rules put the runtime DLLs of mingw-w64 beside the Qt DLLs
# (cmake/WindowsPackaging.cmake).
qt_options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DCMAKE_EXE_LINKER_FLAGS= -DCMAKE_SHARED_LINKER_FLAGS= -DCMAKE_MODULE_LINKER_FLAGS=
  -DFEATURE_tabletevent=OFF -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_icu=OFF
  -DFEATURE_testlib=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
  -DFEATURE_vulkan=OFF -DFEATURE_zstd=OFF
)

# shellcheck source=shared.sh
source "$root/scripts/shared.sh"

install_missing qt6-base-dev qt6-base-dev-tools g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
  libz-mingw-w64-dev cmake ninja-build dpkg-dev
version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
stamp="$version $(printf '%s ' "${qt_options[@]}" | md5sum | cut -c1-12)"

if [ -f "$prefix/tarkel-qt.stamp" ] && [ "$(cat "$prefix/tarkel-qt.stamp")" = "$stamp" ] &&
  [ -x "$prefix/bin/qt-cmake" ]; then
  say "reusing Qt $version in $prefix"
  say "READY $prefix"
  exit 0
fi

# ---- the source of the host's version ---------------------------------------------
step=$SECONDS
# "qt6-base-dev | 6.4.2+dfsg-10 | http://deb.debian.org/debian bookworm/main amd64 Packages"
read -r uri dist < <(apt-cache madison qt6-base-dev | awk -F' [|] ' -v v="$version" \
  '$2 == v { split($3, f, " "); print f[1], f[2]; exit }')
[ -n "${uri:-}" ] || fail "no archive offers qt6-base-dev $version"
suite=${dist%%/*}
component=${dist#*/}
if ! apt-get source --print-uris -qq "qt6-base=$version" 2>/dev/null | grep -q dsc; then
  say "adding deb-src $uri $suite $component"
  printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$uri" "$suite" "$component" | "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/tarkel-deb-src.sources >/dev/null
  "${sudo_cmd[@]}" apt-get update -qq
fi
rm -rf "$work"
mkdir -p "$work"
(cd "$work" && apt-get source -qq "qt6-base=$version" >"$work/source.log" 2>&1) ||
  { cat "$work/source.log"; fail "apt-get source qt6-base=$version failed"; }
src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)
[ -f "$src/CMakeLists.txt" ] || fail "no unpacked qt6-base source in $work"
say "qt6-base $version source from $uri $suite in $(since "$step")"

# ---- configure, build, install ----------------------------------------------------------
step=$SECONDS
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -G Ninja -S "$src" -B "$work/build" -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  "${launcher[@]}" "${qt_options[@]}" >"$work/configure.log" 2>&1 ||
  { tail -n 60 "$work/configure.log"; fail "configuring Qt for mingw-w64 failed (log: $work/configure.log)"; }
say "configured in $(since "$step")"

step=$SECONDS
nice cmake --build "$work/build" -j"${TARKEL_QT_JOBS:-$(nproc)}" >"$work/build.log" 2>&1 ||
  { grep -B2 -A8 -m3 "error" "$work/build.log" | head -n 60; fail "building Qt for mingw-w64 failed (log: $work/build.log)"; }
say "built in $(since "$step")"

rm -rf "$prefix"
cmake --install "$work/build" >"$work/install.log" 2>&1 || { tail -n 30 "$work/install.log"; fail "installing Qt failed"; }
[ -f "$prefix/bin/Qt6Widgets.dll" ] && [ -f "$prefix/plugins/platforms/qwindows.dll" ] ||
  fail "Qt6Widgets.dll or platforms/qwindows.dll missing in $prefix"
echo "$stamp" >"$prefix/tarkel-qt.stamp"
rm -rf "$work"
say "Qt $version for mingw-w64 installed in $prefix ($(since "$started"))"
say "READY $prefix"
