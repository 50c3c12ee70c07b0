#!/usr/bin/env bash
# Qt for 64-bit Windows, cross-built with mingw-w64 (posix threads) from
# Debian's own source packages of the host's Qt version, for the Windows build
# of the console and the runner (scripts/windows-build.sh). Three modules,
# each its own cached build with its own stamp, all in one prefix:
#   base    qt6-base   Core, Gui, Widgets and the `windows` platform plugin
#   svg     qt6-svg    Qt Svg (the charts rendered to SVG)
#   charts  qt6-charts Qt Charts (the Statistics window and tarkel_report)
# For each module, in this order:
#   - its stamp is "<name>-<host version>-<hash>", the hash over its build
#     options (and, for svg and charts, over the stamp of base they are built
#     against); `--print-stamps` prints the three;
#   - when the stamp in the prefix matches, the installed module is reused;
#   - else when the archive folder holds <stamp>.tar.xz, it is unpacked;
#   - else it is built: a deb-src entry for the archive the host's package
#     comes from, `apt-get source <source>=<host version>` (where the archive
#     does not serve it, the upstream tarball <source>_<upstream>.orig.tar.xz
#     in the archive folder), configured with the moc/rcc/uic of
#     qt6-base-dev-tools as host tools (QT_HOST_PATH=/usr);
#   - Svg or Charts without archive and source is left out (said in a
#     "WITHOUT" line): the Windows build then has no Statistics window and no
#     tarkel_report. Without Qt Base the script fails.
#
# The prefix is $TARKEL_QT_MINGW (default ~/.cache/tarkel/qt6-mingw); the
# archive folder $TARKEL_PREBUILT_CACHE (default ../shared/cache beside the
# repository). An archive holds the prefix folder by its name (qt6-mingw/...)
# with only that module's files, made with --make-archives DIR (see
# docs/install.md); a few files of Qt hold the absolute prefix, and an archive
# made under another prefix is rewritten to this one when unpacked.
#
# Usage: scripts/windows-qt.sh [--print-prefix | --print-stamps | --make-archives DIR]
#   --print-prefix        only print the install folder (for other scripts)
#   --print-stamps        only print the stamp of every module, one a line
#   --make-archives DIR   write DIR/<stamp>.tar.xz for every installed module
# Prints "windows qt: READY <prefix>" last, or "windows qt: FAIL: <reason>".
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${TARKEL_QT_MINGW:-$HOME/.cache/tarkel/qt6-mingw}
prefix_name=$(basename "$prefix")
cache=${TARKEL_PREBUILT_CACHE:-$root/../shared/cache}
mode=build
case "${1:-}" in
  --print-prefix)
    echo "$prefix"
    exit 0
    ;;
  --print-stamps) mode=stamps ;;
  --make-archives)
    mode=archives
    archive_dir=${2:?--make-archives needs a folder}
    ;;
  "") ;;
  *)
    echo "usage: $0 [--print-prefix | --print-stamps | --make-archives DIR]" >&2
    exit 2
    ;;
esac
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
started=$SECONDS

export DEBIAN_FRONTEND=noninteractive

say() { printf 'windows qt: %s\n' "$*"; }
# shellcheck source=shared.sh
source "$root/scripts/shared.sh"

# What the console and the runner need of Qt Base, and nothing more. Debian's
# source has no Wintab header (tablet events off), and the 6.4.2 platform
# plugin only compiles without OpenGL when dynamic GL is off as well. A shared
# Qt shares one C++ runtime with the programs using it: the linker flags of
# the toolchain file (-static, right for the self-contained device library)
# are cleared; the install rules put the runtime DLLs of mingw-w64 beside the
# Qt DLLs (cmake/WindowsPackaging.cmake).
# These options (their text) make the hash of the base stamp: an archive of
# Qt Base matches only while they stay as they are.
base_options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DCMAKE_EXE_LINKER_FLAGS= -DCMAKE_SHARED_LINKER_FLAGS= -DCMAKE_MODULE_LINKER_FLAGS=
  -DFEATURE_tabletevent=OFF -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_icu=OFF
  -DFEATURE_testlib=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
  -DFEATURE_vulkan=OFF -DFEATURE_zstd=OFF
)
# The add-on modules are configured through the Qt Base just installed (its
# qt.toolchain.cmake, which loads ours); Qt Quick and Qt Qml are not there, so
# Charts builds its Widgets part only.
addon_options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DCMAKE_EXE_LINKER_FLAGS= -DCMAKE_SHARED_LINKER_FLAGS= -DCMAKE_MODULE_LINKER_FLAGS=
)

# module: Debian source package, the host's development package whose version
# it follows, the stamp file in the prefix, a file only a complete install has.
modules=(base svg charts)
declare -A source_of=([base]=qt6-base [svg]=qt6-svg [charts]=qt6-charts)
declare -A dev_of=([base]=qt6-base-dev [svg]=qt6-svg-dev [charts]=qt6-charts-dev)
declare -A stamp_file_of=([base]=tarkel-qt.stamp [svg]=tarkel-qtsvg.stamp [charts]=tarkel-qtcharts.stamp)
declare -A key_file_of=([base]=bin/qt-cmake [svg]=bin/Qt6Svg.dll [charts]=bin/Qt6Charts.dll)
declare -A name_of=([base]=qt6-mingw [svg]=qt6svg-mingw [charts]=qt6charts-mingw)

# Progress of the installs goes to stderr, so that --print-stamps prints the
# stamps only.
install_missing qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-charts-dev g++-mingw-w64-x86-64-posix \
  binutils-mingw-w64-x86-64 libz-mingw-w64-dev cmake ninja-build dpkg-dev xz-utils >&2

hash_of() { printf '%s ' "$@" | md5sum | cut -c1-12; }
declare -A version_of stamp_of
for module in "${modules[@]}"; do
  version_of[$module]=$(dpkg-query -W -f='${Version}' "${dev_of[$module]}")
done
# The stamp file of base keeps the form "<version> <hash>" it has always had.
base_hash=$(hash_of "${base_options[@]}")
stamp_of[base]="${name_of[base]}-${version_of[base]}-$base_hash"
for module in svg charts; do
  stamp_of[$module]="${name_of[$module]}-${version_of[$module]}-$(hash_of "${addon_options[@]}" "${stamp_of[base]}")"
done
stamp_text() {  # module -> what its stamp file holds
  if [ "$1" = base ]; then echo "${version_of[base]} $base_hash"; else echo "${stamp_of[$1]}"; fi
}

if [ "$mode" = stamps ]; then
  for module in "${modules[@]}"; do echo "${stamp_of[$module]}"; done
  exit 0
fi

installed() {  # module: its stamp in the prefix matches and it is complete
  [ -f "$prefix/${stamp_file_of[$1]}" ] && [ "$(cat "$prefix/${stamp_file_of[$1]}")" = "$(stamp_text "$1")" ] &&
    [ -e "$prefix/${key_file_of[$1]}" ]
}

# The files of a module, relative to the prefix: an add-on module lists what
# it installed in tarkel-<module>.files; base is everything else.
files_of() {  # module
  local module
  if [ "$1" != base ]; then
    cat "$prefix/tarkel-$1.files"
    return
  fi
  (cd "$prefix" && find . -mindepth 1 \( -type f -o -type l \) | sed 's|^\./||' | sort) >"$prefix.base-files"
  for module in svg charts; do
    [ -f "$prefix/tarkel-$module.files" ] && cat "$prefix/tarkel-$module.files"
  done | sort >"$prefix.addon-files"
  comm -23 "$prefix.base-files" "$prefix.addon-files"
  rm -f "$prefix.base-files" "$prefix.addon-files"
}

if [ "$mode" = archives ]; then
  mkdir -p "$archive_dir"
  archive_dir=$(cd "$archive_dir" && pwd)
  for module in "${modules[@]}"; do
    installed "$module" || { say "${stamp_of[$module]}: not installed, no archive"; continue; }
    step=$SECONDS
    files_of "$module" | sed "s|^|$prefix_name/|" >"$prefix.list"
    tar -C "$(dirname "$prefix")" --no-recursion -cJf "$archive_dir/${stamp_of[$module]}.tar.xz" -T "$prefix.list"
    rm -f "$prefix.list"
    say "wrote $archive_dir/${stamp_of[$module]}.tar.xz ($(du -h "$archive_dir/${stamp_of[$module]}.tar.xz" | cut -f1), $(since "$step"))"
  done
  exit 0
fi

# ---- unpacking an archive ---------------------------------------------------------------
# The prefix an archive was made under: tarkel-prefix (written by this script
# beside each module's stamp), else the one Qt Base's build internals record.
origin_of() {  # unpacked prefix folder, module
  if [ -f "$1/tarkel-$2.prefix" ]; then
    cat "$1/tarkel-$2.prefix"
  elif [ -f "$1/lib/cmake/Qt6BuildInternals/QtBuildInternalsExtra.cmake" ]; then
    sed -n 's/^ *set(qtbi_orig_prefix "\(.*\)")$/\1/p' "$1/lib/cmake/Qt6BuildInternals/QtBuildInternalsExtra.cmake"
  fi
}

unpack() {  # module; true when the archive was there and is now installed
  local module=$1 archive="$cache/${stamp_of[$1]}.tar.xz" tmp origin top step=$SECONDS
  [ -f "$archive" ] || return 1
  mkdir -p "$(dirname "$prefix")"
  tmp=$(mktemp -d "$prefix.unpack.XXXXXX")
  # One folder at the top, named like the prefix it was made from.
  if ! tar -C "$tmp" -xJf "$archive" || [ "$(find "$tmp" -mindepth 1 -maxdepth 1 | wc -l)" != 1 ]; then
    rm -rf "$tmp"
    fail "$archive does not unpack to one folder"
  fi
  top=$(find "$tmp" -mindepth 1 -maxdepth 1)
  [ "$top" = "$tmp/$prefix_name" ] || mv "$top" "$tmp/$prefix_name"
  if [ "$(cat "$tmp/$prefix_name/${stamp_file_of[$module]}" 2>/dev/null)" != "$(stamp_text "$module")" ]; then
    rm -rf "$tmp"
    fail "$archive holds no ${stamp_file_of[$module]} with '$(stamp_text "$module")'"
  fi
  # Qt's .pc, .prl, qmake and CMake files name the prefix they were installed
  # to; the libraries themselves find their folder at run time.
  origin=$(origin_of "$tmp/$prefix_name" "$module")
  if [ -n "$origin" ] && [ "$origin" != "$prefix" ]; then
    grep -rlIF "$origin" "$tmp/$prefix_name" | while read -r file; do
      sed -i "s|$origin|$prefix|g" "$file"
    done
  fi
  if [ "$module" = base ]; then
    rm -rf "$prefix"
    mv "$tmp/$prefix_name" "$prefix"
  else
    remove_module "$module"
    cp -a "$tmp/$prefix_name/." "$prefix/"
  fi
  rm -rf "$tmp"
  installed "$module" || fail "${stamp_of[$module]}: the unpacked module is incomplete"
  say "unpacked ${stamp_of[$module]} from $cache in $(since "$step")"
}

# Removes the files of an add-on module installed before (another version, or
# an interrupted build).
remove_module() {  # module
  [ -f "$prefix/tarkel-$1.files" ] || return 0
  (cd "$prefix" && xargs -r -d '\n' rm -f <"tarkel-$1.files")
}

# ---- building from source ---------------------------------------------------------------
deb_src_ready=0
fetch_source() {  # module work-folder
  local module=$1 work=$2 uri dist suite component source=${source_of[$1]} version=${version_of[$1]}
  if [ "$deb_src_ready" = 0 ]; then
    # "qt6-svg-dev |    6.4.2-2 | http://deb.debian.org/debian bookworm/main amd64 Packages"
    read -r uri dist < <(apt-cache madison "${dev_of[$module]}" | awk -F' [|] ' -v v="$version" \
      '{ gsub(/ /, "", $2) } $2 == v { split($3, f, " "); print f[1], f[2]; exit }')
    [ -n "${uri:-}" ] || fail "no archive offers ${dev_of[$module]} $version"
    suite=${dist%%/*}
    component=${dist#*/}
    if ! apt-get source --print-uris -qq "$source=$version" 2>/dev/null | grep -q dsc; then
      say "adding deb-src $uri $suite $component"
      printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        "$uri" "$suite" "$component" | "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/tarkel-deb-src.sources >/dev/null
      "${sudo_cmd[@]}" apt-get update -qq
    fi
    deb_src_ready=1
  fi
  # Where the archive does not serve the source, its upstream tarball in the
  # archive folder (named as Debian names it) stands in.
  local orig="$cache/${source}_${version%-*}.orig.tar.xz"
  if ! (cd "$work" && apt-get source -qq "$source=$version" >"$work/source.log" 2>&1); then
    if [ ! -f "$orig" ]; then
      tail -n 5 "$work/source.log" | sed 's/^/  /'
      missing_source="apt-get source $source=$version failed and there is no $orig"
      return 1
    fi
    rm -rf "${work:?}"/*
    tar -C "$work" -xJf "$orig" || fail "$orig does not unpack"
    say "apt-get source $source=$version failed: building from $orig"
    source_note="$source $version: built from the upstream tarball ${orig##*/} (Debian's source package could not be fetched, so without Debian's patches)"
  else
    source_note="$source $version: built from Debian's source package (apt-get source $source=$version)"
  fi
  src=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n1)
  [ -f "$src/CMakeLists.txt" ] || fail "no unpacked $source source in $work"
}

build() {  # module
  local module=$1 work="$prefix.build-$1" step options
  step=$SECONDS
  rm -rf "$work"
  mkdir -p "$work"
  fetch_source "$module" "$work" || { rm -rf "$work"; return 1; }
  say "${source_of[$module]} ${version_of[$module]} source in $(since "$step")"

  step=$SECONDS
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  if [ "$module" = base ]; then
    options=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" "${base_options[@]}")
  else
    # The chainloaded toolchain is named explicitly: the one Qt Base recorded
    # may be a path of the machine that made its archive.
    options=(-DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/Qt6/qt.toolchain.cmake"
      -DQT_CHAINLOAD_TOOLCHAIN_FILE="$toolchain" "${addon_options[@]}")
  fi
  cmake -G Ninja -S "$src" -B "$work/build" -Wno-dev -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    "${launcher[@]}" "${options[@]}" >"$work/configure.log" 2>&1 ||
    { tail -n 60 "$work/configure.log"; fail "configuring ${source_of[$module]} for mingw-w64 failed (log: $work/configure.log)"; }
  say "${source_of[$module]} configured in $(since "$step")"

  step=$SECONDS
  nice cmake --build "$work/build" -j"${TARKEL_QT_JOBS:-$(nproc)}" >"$work/build.log" 2>&1 ||
    { grep -B2 -A8 -m3 "error" "$work/build.log" | head -n 60; fail "building ${source_of[$module]} for mingw-w64 failed (log: $work/build.log)"; }
  say "${source_of[$module]} built in $(since "$step")"

  if [ "$module" = base ]; then
    rm -rf "$prefix"
  else
    remove_module "$module"
  fi
  cmake --install "$work/build" >"$work/install.log" 2>&1 ||
    { tail -n 30 "$work/install.log"; fail "installing ${source_of[$module]} failed"; }
  if [ "$module" != base ]; then
    # (install_manifest.txt has no newline after its last line)
    { sed -e "s|/\./|/|g" -e "s|^$prefix/||" "$work/build/install_manifest.txt"
      echo
      printf '%s\n' "${stamp_file_of[$module]}" "tarkel-$module.files" "tarkel-$module.prefix" "tarkel-$module.source"; } |
      grep -v '^$' | sort -u >"$prefix/tarkel-$module.files"
  fi
  echo "$prefix" >"$prefix/tarkel-$module.prefix"
  # Where the source came from: the notice of the installer
  # (cmake/WindowsLicences.cmake) quotes it.
  echo "$source_note" >"$prefix/tarkel-$module.source"
  stamp_text "$module" >"$prefix/${stamp_file_of[$module]}"
  installed "$module" || fail "${key_file_of[$module]} missing in $prefix after installing ${source_of[$module]}"
  rm -rf "$work"
  say "${stamp_of[$module]} built and installed in $(since "$module_started")"
}

without=()
for module in "${modules[@]}"; do
  module_started=$SECONDS
  if installed "$module"; then
    say "reusing ${stamp_of[$module]} in $prefix"
  elif ! unpack "$module"; then
    say "no $cache/${stamp_of[$module]}.tar.xz: building ${source_of[$module]} ${version_of[$module]}"
    if ! build "$module"; then
      # Qt Base is needed; without Svg or Charts the Windows build still
      # makes the console, without its Statistics window and tarkel_report.
      [ "$module" = base ] && fail "$missing_source"
      say "WITHOUT ${source_of[$module]}: $missing_source"
      without+=("${source_of[$module]}")
    fi
  fi
done
[ -f "$prefix/plugins/platforms/qwindows.dll" ] || fail "platforms/qwindows.dll missing in $prefix"
if [ ${#without[@]} -gt 0 ]; then
  say "Qt ${version_of[base]} for mingw-w64 ready without ${without[*]} in $(since "$started")"
else
  say "Qt ${version_of[base]} (base, svg, charts) for mingw-w64 ready in $(since "$started")"
fi
say "READY $prefix"
