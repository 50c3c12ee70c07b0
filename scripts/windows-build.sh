#!/usr/bin/env bash
# Windows build of the tool with the mingw-w64 cross compiler, tried under
# Wine against the bus simulator:
#   1. Qt Base, Qt Svg and Qt Charts for mingw-w64 (scripts/windows-qt.sh:
#      reused from its cache folder, unpacked from a prebuilt archive, or
#      built there);
#   2. cross-builds tarkel_dll.dll with its import library, the console
#      tarkel_demo.exe, the runner tarkel_cycle.exe and tarkel_report.exe (the
#      simulator and tarkel_ports are Linux only) and installs them with the
#      header, the CMake package, the Qt DLLs, the plugins, the licence
#      texts and the tool's source archive into a staging folder, stripped;
#   3. checks that the DLL exports exactly the twenty-five functions of
#      tarkel_dll.h and tarkel_trace.h and needs no DLL beside those of Windows,
#      that every staged DLL has its licence texts (and that one without fails),
#      that the source archive holds the tracked files of the tree;
#   4. builds tests/windows (win_smoke.exe) against the staged CMake package;
#   5. makes the installer tarkel-bench-<version>-win64.exe (cpack -G NSIS);
#   6. unless --no-wine, in a temporary Wine prefix with a Chinese font and
#      COM7 pointed at tarkel_sim (Linux, on a pseudo-terminal):
#      - win_smoke.exe COM7: the twenty-five functions resolve by name, the port
#        opens, address 0 resets and reports its status, an empty address stays
#        silent;
#      - device_text_check.exe: the device-text table through code page 936,
#        and every GBK pair decodes as the Linux build decodes it;
#      - the console on a virtual display (Xvfb), driven as an operator drives
#        it (tarkel_demo_screenshot.exe --chinese): its port list gains COM8
#        when COM8 appears in the prefix with the system's device notice
#        (device_notice.exe; Wine has no serial hot-plug) and loses it when it
#        goes, connects on COM7, finds the devices, runs cycle-test passes,
#        opens the Statistics window as its system menu does and sees it draw
#        the calls, a picture of it goes to OUTPUT_DIR/console-windows.png,
#        Esc closes it;
#      - tarkel_cycle.exe makes a short run on COM7 and writes its JSON report,
#        which is checked, and its HTML page (tarkel_report.exe), which the
#        Linux Chromium draws with its charts; its help offers no
#        --metrics-listen;
#      - the installer installs silently with every licence text, the
#        installed console shows its own window with its title and a control,
#        and the same check fails once platforms/qwindows.dll is removed; the
#        uninstaller removes every installed file.
#   The prefix runs without winemenubuilder (no menu entries or icons in the
#   host's home), and the run fails if it left any there.
# Prints "windows build: PASS" or "windows build: FAIL: <reason>" last. Leaves
# no process, link or temporary folder behind (the build output stays).
#
# Usage: scripts/windows-build.sh [--no-wine] [OUTPUT_DIR]
#   OUTPUT_DIR       default $TARKEL_BUILD_DIR/windows, else build/windows
#   TARKEL_SIM       a Linux tarkel_sim to use; default the one of the normal build
#                    ($TARKEL_BUILD_DIR/main, else build/main), built into
#                    OUTPUT_DIR/linux when missing (with device_text_check)
#   TARKEL_QT_MINGW  the Qt for mingw-w64 (see scripts/windows-qt.sh)
#   TARKEL_SCREENSHOT  where the console's picture goes (default
#                    OUTPUT_DIR/console-windows.png; the one of the documents:
#                    TARKEL_SCREENSHOT=docs/screenshots/console-windows.png)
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
screenshot=${TARKEL_SCREENSHOT:-$out/console-windows.png}
firmware="WINE SMOKE V1"
port=COM7
devices=0,1,5
started=$SECONDS

export DEBIAN_FRONTEND=noninteractive

scratch=""
sim_pid=""
xvfb_pid=""
handshake_pid=""
wineserver=/usr/lib/wine/wineserver64
wine=/usr/lib/wine/wine64

say() { printf 'windows build: %s\n' "$*"; }
# shellcheck source=shared.sh
source "$root/scripts/shared.sh"

stop_wine() {
  [ -n "${WINEPREFIX:-}" ] && [ -x "$wineserver" ] || return 0
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
}

stop_pid() {  # pid
  [ -n "$1" ] || return 0
  kill -TERM "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

cleanup() {
  local status=$?
  stop_pid "$handshake_pid"
  stop_pid "$sim_pid"
  stop_wine
  stop_pid "$xvfb_pid"
  [ -n "$scratch" ] && rm -rf "$scratch"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---- 1. Qt for mingw-w64 -----------------------------------------------------------
step=$SECONDS
"$root/scripts/windows-qt.sh" | sed 's/^/  /'
qt=$("$root/scripts/windows-qt.sh" --print-prefix)
[ -x "$qt/bin/qt-cmake" ] || fail "no Qt for mingw-w64 in $qt"
with_charts=0
[ -f "$qt/bin/Qt6Charts.dll" ] && [ -f "$qt/bin/Qt6Svg.dll" ] && with_charts=1
say "Qt for mingw-w64 ready in $(since "$step")"

# ---- 2. cross build and staging ------------------------------------------------
# The posix thread model of mingw-w64 is the one with std::thread and std::mutex.
step=$SECONDS
install_missing g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 cmake make nsis
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# The Qt prefix joins the toolchain's search root (TARKEL_MINGW_PREFIXES); its
# moc, rcc and uic are the host's (qt6-base-dev-tools).
# The preset "mingw" (CMakePresets.json): -O2 rather than Release's -O3, since
# GCC 12 at -O3 warns falsely about overlapping copies when a literal is
# prepended to a std::string (-Wrestrict, GCC bug 105329); the programs share
# the C++ runtime DLLs with Qt (no -static for executables), the device
# library keeps its own runtime inside.
(cd "$root" && cmake --preset mingw -B "$out/build" -DTARKEL_MINGW_PREFIXES="$qt" -DCMAKE_PREFIX_PATH="$qt" \
  "${launcher[@]}") >"$out/configure.log" 2>&1 ||
  { cat "$out/configure.log"; fail "configuring the mingw-w64 build failed"; }
nice cmake --build "$out/build" -j"$(nproc)" >"$out/build.log" 2>&1 ||
  { grep -B2 -A12 -m5 "error" "$out/build.log" | head -n 80; fail "the mingw-w64 build failed (log: $out/build.log)"; }
if grep -q "warning:" "$out/build.log"; then
  grep -A3 "warning:" "$out/build.log"
  fail "the mingw-w64 build has warnings"
fi
rm -rf "$out/stage"
cmake --install "$out/build" --prefix "$out/stage" >"$out/install.log" 2>&1 ||
  { cat "$out/install.log"; fail "installing the mingw-w64 build failed"; }
dll="$out/stage/bin/tarkel_dll.dll"
staged=(bin/tarkel_dll.dll lib/libtarkel_dll.dll.a include/tarkel_dll.h bin/tarkel_demo.exe bin/tarkel_cycle.exe
  bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll bin/platforms/qwindows.dll lib/pkgconfig/tarkel_dll.pc
  licences/LICENCES.txt)
[ "$with_charts" = 1 ] && staged+=(bin/tarkel_report.exe bin/Qt6Svg.dll bin/Qt6Charts.dll bin/platforms/qoffscreen.dll)
for file in "${staged[@]}"; do
  [ -f "$out/stage/$file" ] || fail "no $file installed"
done
# The installed folder is the user's choice: the .pc file names its own
# folder, never the staging folder of this build.
grep -qx 'prefix=${pcfiledir}/../..' "$out/stage/lib/pkgconfig/tarkel_dll.pc" ||
  fail "lib/pkgconfig/tarkel_dll.pc: $(head -n1 "$out/stage/lib/pkgconfig/tarkel_dll.pc"), not prefix=\${pcfiledir}/../.."
say "built and staged tarkel_dll.dll, tarkel_demo.exe, tarkel_cycle.exe$([ "$with_charts" = 1 ] && echo ", tarkel_report.exe") with Qt in $(since "$step")"

# Every DLL a staged program or DLL imports is either staged beside it or one
# of Windows' own: what the installer ships is complete.
if ! report=$(cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DSTAGE="$out/stage/bin" \
  -P "$root/cmake/CheckWindowsDll.cmake" 2>&1); then
  echo "$report"
  fail "staged programs import DLLs that are not staged"
fi
say "${report#-- }"

# Every staged program, DLL and plugin has its licence texts (the list in
# cmake/WindowsLicences.cmake); a DLL that is in no line of it fails, which a
# stray copy shows each time.
if ! report=$(cmake -DSTAGE="$out/stage/bin" -DLICENCES="$out/stage/licences" \
  -P "$root/cmake/CheckWindowsDll.cmake" 2>&1); then
  echo "$report"
  fail "the staged licence texts are incomplete"
fi
say "${report#-- }"
probe=$(mktemp -d /tmp/tarkel-licences.XXXXXX)
cp -r "$out/stage/bin" "$out/stage/licences" "$probe/"
cp "$probe/bin/zlib1.dll" "$probe/bin/unlisted1.dll"
if cmake -DSTAGE="$probe/bin" -DLICENCES="$probe/licences" -P "$root/cmake/CheckWindowsDll.cmake" >"$probe/out" 2>&1 ||
  ! grep -q "unlisted1.dll is in no line" "$probe/out"; then
  cat "$probe/out"
  rm -rf "$probe"
  fail "the licence check passes a DLL that has no licence"
fi
rm -rf "$probe"
say "a DLL without a licence fails the licence check"

# The tool's source goes with the programs (the GPL-3.0 of Qt Charts asks for
# it): the staged archive holds the tracked files of this tree, no more, no
# fewer (compared where the tree is a git checkout).
sources=("$out"/stage/source/tarkel-bench-*-source.tar.gz)
[ -f "${sources[0]}" ] || fail "no source/tarkel-bench-<version>-source.tar.gz installed"
tar -tzf "${sources[0]}" >"$out/source.list" 2>/dev/null || fail "${sources[0]##*/} does not unpack"
if [ "$(git -C "$root" rev-parse --show-toplevel 2>/dev/null)" = "$root" ]; then
  if ! diff <(git -C "$root" ls-files | sort) \
    <(sed -e 's#^[^/]*/##' -e '/\/$/d' -e '/^$/d' "$out/source.list" | sort) >"$out/source.diff"; then
    head -n 20 "$out/source.diff"
    fail "${sources[0]##*/} does not hold the tracked files of $root"
  fi
fi
say "staged the tool's source: ${sources[0]##*/}, $(grep -vc '/$' "$out/source.list") files"

# ---- 3. what the DLL exports and imports ----------------------------------------
if ! report=$(cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DDLL="$dll" -DHEADER_DIR="$root/src/device" \
  -P "$root/cmake/CheckWindowsDll.cmake" 2>&1); then
  echo "$report"
  fail "the export or import table of tarkel_dll.dll is wrong"
fi
say "${report#-- }"

# ---- 4. the Windows smoke program --------------------------------------------------
if ! { cmake -S "$root/tests/windows" -B "$out/smoke" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -Dtarkel_dll_DIR="$out/stage/lib/cmake/tarkel_dll" >"$out/smoke.log" 2>&1 &&
  cmake --build "$out/smoke" >>"$out/smoke.log" 2>&1; }; then
  cat "$out/smoke.log"
  fail "tests/windows does not build against the staged package"
fi
cp "$dll" "$out/smoke/"  # a Windows program finds its DLLs beside it
[ -f "$out/smoke/device_notice.exe" ] || fail "tests/windows made no device_notice.exe"
[[ "$(x86_64-w64-mingw32-objdump -p "$out/smoke/win_smoke.exe")" == *"DLL Name: tarkel_dll.dll"* ]] ||
  fail "win_smoke.exe does not import tarkel_dll.dll"
say "built win_smoke.exe against the staged CMake package"

# ---- 5. the installer ----------------------------------------------------------------
step=$SECONDS
rm -f "$out/build"/tarkel-bench-*-win64.exe
(cd "$out/build" && cpack -G NSIS >"$out/cpack.log" 2>&1) || { tail -n 40 "$out/cpack.log"; fail "cpack -G NSIS failed"; }
installer=$(ls "$out/build"/tarkel-bench-*-win64.exe 2>/dev/null | head -n1)
[ -n "$installer" ] || fail "cpack made no tarkel-bench-<version>-win64.exe"
say "made $(basename "$installer") ($(du -h "$installer" | cut -f1)) in $(since "$step")"

if [ "$run_wine" = 0 ]; then
  say "Wine step skipped (--no-wine)"
  say "PASS without the Wine run ($(since "$started"))"
  exit 0
fi

# ---- 6. under Wine against the simulator ----------------------------------------------
step=$SECONDS
# fonts-wine: Wine's own Tahoma, the face Windows' dialog font name stands for.
install_missing wine64 fonts-wine fonts-liberation2 xvfb xauth x11-utils fonts-wqy-microhei python3 chromium
[ -x "$wine" ] || fail "$wine is missing after installing wine64"
say "Wine ready in $(since "$step")"

# The Linux side: the simulator, and device_text_check for the GBK pairs.
linux=${TARKEL_BUILD_DIR:-$root/build}/main
sim=${TARKEL_SIM:-$linux/bin/tarkel_sim}
text_check=$(dirname "$(dirname "$sim")")/tests/common/device_text_check
if [ ! -x "$sim" ] || [ ! -x "$text_check" ]; then
  step=$SECONDS
  if ! { (cd "$root" && cmake --preset tools -B "$out/linux" "${launcher[@]}") >"$out/linux-build.log" 2>&1 &&
    nice cmake --build "$out/linux" --target tarkel_sim device_text_check -j"$(nproc)" >>"$out/linux-build.log" 2>&1; }; then
    cat "$out/linux-build.log"
    fail "building the Linux simulator failed"
  fi
  sim="$out/linux/bin/tarkel_sim"
  text_check="$out/linux/tests/common/device_text_check"
  say "built the Linux simulator and device_text_check in $(since "$step")"
fi

scratch=$(mktemp -d /tmp/tarkel-wine.XXXXXX)
mkdir -p "$scratch/tmp"
# Wine keeps its server socket folder in TMPDIR: inside the scratch folder it
# goes away with it.
export TMPDIR="$scratch/tmp"
export WINEPREFIX="$scratch/prefix" WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installer prompts; no winemenubuilder, which would put
# menu entries, desktop files and icons for the installer's Start-menu
# entries into the host's home.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# What Wine could leave in the host's home: checked at the end.
home_marker="$scratch/home-marker"
touch "$home_marker"
home_places=("$HOME/.local/share/applications" "$HOME/.local/share/icons" "$HOME/.config/menus"
  "$HOME/.local/share/desktop-directories" "$HOME/Desktop")
# The Windows Qt has its windows platform plugin only.
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

# A virtual display of our own for the whole Wine run: Wine's desktop process
# starts with the first program and keeps the display it found.
step=$SECONDS
for display in $(seq 90 120); do
  [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] || break
done
Xvfb ":$display" -screen 0 1600x1200x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
for _ in $(seq 50); do
  xdpyinfo >/dev/null 2>&1 && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
xdpyinfo >/dev/null 2>&1 || { cat "$scratch/xvfb.log"; fail "Xvfb did not start on $DISPLAY"; }

"$wine" wineboot --init >"$scratch/wineboot.log" 2>&1 || { cat "$scratch/wineboot.log"; fail "wineboot failed"; }
"$wineserver" -w
# A Chinese font for the captions: WenQuanYi Micro Hei in the prefix's Fonts
# folder, standing in for the fonts Qt asks Windows for Chinese text. The
# dialog font's name keeps Wine's own substitute (Tahoma, which Qt under Wine
# does not list), as in any prefix nobody tuned: the console falls back to
# the message font's face and then to a sans-serif one.
cp /usr/share/fonts/truetype/wqy/wqy-microhei.ttc "$WINEPREFIX/drive_c/windows/Fonts/"
cat >"$scratch/fonts.reg" <<'REG'
REGEDIT4

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\Fonts]
"WenQuanYi Micro Hei (TrueType)"="wqy-microhei.ttc"

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes]
"SimSun"="WenQuanYi Micro Hei"
"NSimSun"="WenQuanYi Micro Hei"
"Microsoft YaHei"="WenQuanYi Micro Hei"
"Microsoft YaHei UI"="WenQuanYi Micro Hei"
"SimHei"="WenQuanYi Micro Hei"
REG
(cd "$scratch" && "$wine" regedit /S fonts.reg >/dev/null 2>&1) || fail "the font registry entries did not import"
"$wineserver" -w
say "temporary Wine prefix with a Chinese font on display $DISPLAY made in $(since "$step")"

"$sim" --port "$port" --port-dir "$scratch/ports" --devices "$devices" --firmware "$firmware" --auto-feed \
  </dev/null >"$scratch/sim.log" 2>&1 &
sim_pid=$!
wait_for_port_link "$scratch/ports/$port" "$sim_pid" || { cat "$scratch/sim.log"; fail "tarkel_sim published no $port link"; }
pty=$(readlink "$scratch/ports/$port")
# Wine maps a COM port through a link in the prefix's dosdevices folder.
ln -sfn "$pty" "$WINEPREFIX/dosdevices/${port,,}"
say "$port of the Wine prefix -> $pty (tarkel_sim, addresses $devices)"

# Wine adds its own scheduling to every read; the documented turnaround
# override keeps a loaded machine from turning that into a missing answer.
export TARKEL_TURNAROUND_MS=${TARKEL_TURNAROUND_MS:-200}

run_wine() {  # seconds log program args...
  local seconds=$1 log=$2 status=0
  shift 2
  timeout "$seconds" "$wine" "$@" >"$log" 2>&1 || status=$?
  tr -d '\r' <"$log" | sed 's/^/  /'
  return "$status"
}

# -- the library's smoke program
step=$SECONDS
status=0
run_wine 120 "$scratch/win_smoke.log" "$out/smoke/win_smoke.exe" "$port" "$firmware" || status=$?
if [ "$status" != 0 ]; then
  grep -Eq "FAILED \(result [35]\)" "$scratch/win_smoke.log" &&
    say "no answer under Wine: see 'Windows build' in docs/install.md about the comm timeouts of the serial line"
  fail "win_smoke.exe under Wine ended with status $status"
fi
say "win_smoke.exe passed under Wine in $(since "$step")"

# The test programs run from a copy of the staged bin folder, beside the DLLs.
run="$scratch/run"
cp -r "$out/stage/bin" "$run"
cp "$out/build/tests/common/device_text_check.exe" "$out/build/tests/demo/tarkel_demo_screenshot.exe" "$run/"

# -- device texts through code page 936
step=$SECONDS
run_wine 120 "$scratch/text.log" "$run/device_text_check.exe" --pairs "Z:$scratch/pairs-windows.txt" ||
  fail "device_text_check.exe: the device-text table does not hold under Wine"
"$text_check" --pairs "$scratch/pairs-linux.txt" >/dev/null || fail "device_text_check (Linux) failed"
if ! cmp -s "$scratch/pairs-linux.txt" "$scratch/pairs-windows.txt"; then
  diff "$scratch/pairs-linux.txt" "$scratch/pairs-windows.txt" | head -n 20
  fail "$(diff "$scratch/pairs-linux.txt" "$scratch/pairs-windows.txt" | grep -c '^<') GBK pairs decode differently under Wine (< Linux, > Wine)"
fi
say "device texts: the table holds and all $(wc -l <"$scratch/pairs-linux.txt") GBK pairs decode as on Linux ($(since "$step"))"

# -- the console, driven as an operator drives it
step=$SECONDS
mkdir -p "$(dirname "$screenshot")"
picture="$scratch/console-windows.png"
statistics_picture="$scratch/statistics-windows.png"
# The port that comes and goes: when the console asks (a request file of its
# driver), COM8 appears in the prefix (a link to the simulator's terminal) and
# every window hears the system's arrival notice; then it goes the same way.
watched=COM8
handshake="$scratch/handshake"
mkdir -p "$handshake"
(
  for event in arrive remove; do
    for _ in $(seq 1200); do [ -f "$handshake/$event" ] && break; sleep 0.1; done
    [ -f "$handshake/$event" ] || exit 1
    if [ "$event" = arrive ]; then ln -sfn "$pty" "$WINEPREFIX/dosdevices/${watched,,}"; else rm -f "$WINEPREFIX/dosdevices/${watched,,}"; fi
    "$wine" "$out/smoke/device_notice.exe" "$event" "$watched" >>"$scratch/device_notice.log" 2>&1
  done
) &
handshake_pid=$!
console_options=(--port "$port" --chinese --attempts 3 --timeout 180 --port-watch "$watched,Z:$handshake")
[ "$with_charts" = 1 ] && console_options+=(--statistics "Z:$statistics_picture")
run_wine 240 "$scratch/console.log" "$run/tarkel_demo_screenshot.exe" "Z:$picture" "${console_options[@]}" ||
  { cat "$scratch/device_notice.log" 2>/dev/null; fail "the console under Wine did not finish its walk"; }
stop_pid "$handshake_pid"
handshake_pid=""
walk=("Chinese captions" "the port list gains the port that arrived (.*)$watched"
  "the port list loses the port that was removed" "Connect finds devices (.*): 3 addresses ticked"
  "every ticked operation ran often enough (.*): row 0: [1-9]" "Esc closes the console")
[ "$with_charts" = 1 ] && walk+=("the Statistics window opens" "the Statistics window draws the run (.*): [0-9]+ redraws, [1-9]")
# The face the dialog font resolved to, and the console's size: a sans-serif
# face, and the size its layout gives with the metrics of the Windows dialog
# fonts (a serif fallback made it 985x967).
opened=$(grep -E "the console opens \(.*\): " "$scratch/console.log" | head -n1 | sed 's/.*): //')
say "the console's dialog font in this prefix: $opened"
if [[ "$opened" =~ (Serif|Times|Roman|Batang|Song) ]] && [[ ! "$opened" =~ Sans ]]; then
  fail "the console fell back to a serif face: $opened"
fi
if [[ "$opened" =~ ([0-9]+)x([0-9]+)\ pixels ]] && [ "${BASH_REMATCH[2]}" -gt 880 ]; then
  fail "the console opened ${BASH_REMATCH[1]}x${BASH_REMATCH[2]}, taller than its layout with the dialog font's metrics"
fi
for line in "${walk[@]}"; do
  grep -Eq "$line" "$scratch/console.log" || fail "the console's walk under Wine has no '$line'"
done
[ -s "$picture" ] || fail "no picture of the console"
cp "$picture" "$screenshot"
if [ "$with_charts" = 1 ]; then
  [ -s "$statistics_picture" ] || fail "no picture of the Statistics window"
  cp "$statistics_picture" "$(dirname "$screenshot")/statistics-windows.png"
fi
say "the console under Wine followed $watched coming and going, connected, found addresses $devices, ran the cycle test$([ "$with_charts" = 1 ] && echo ", showed it in the Statistics window"), closed with Esc ($(since "$step")); picture: $screenshot"

# -- the runner, a short run with its report
step=$SECONDS
report="$scratch/cycle-report.json"
page="$scratch/cycle-report.html"
reports=(--report "Z:$report")
[ "$with_charts" = 1 ] && reports+=(--report "Z:$page")
run_wine 180 "$scratch/cycle.log" "$run/tarkel_cycle.exe" --port "$port" --probe --passes 3 --quiet \
  "${reports[@]}" --log "Z:$scratch/cycle-log.txt" || fail "tarkel_cycle.exe under Wine ended with an error"
python3 - "$report" "$devices" "$firmware" <<'PY' || fail "the report of tarkel_cycle.exe is not what the run did"
import json, sys
report = json.load(open(sys.argv[1], encoding="utf-8"))
addresses = [int(a) for a in sys.argv[2].split(",")]
assert report["tool"] == "tarkel_cycle", report["tool"]
assert report["settings"]["port"] == "COM7", report["settings"]["port"]
assert report["settings"]["addresses"] == addresses, report["settings"]["addresses"]
assert set(report["settings"]["firmware"].values()) == {sys.argv[3]}, report["settings"]["firmware"]
assert report["run"]["passes"] == 3 and report["run"]["exit_code"] == 0, report["run"]
totals = {row["operation"]: row for row in report["totals"]}
for operation in ("scan", "front", "eject"):
    row = totals[operation]
    assert row["attempts"] > 0 and row["successes"] == row["attempts"], (operation, row)
print("  report: %d addresses, %s" % (len(report["addresses"]),
      ", ".join("%s %d/%d" % (o, totals[o]["successes"], totals[o]["attempts"]) for o in ("scan", "front", "eject"))))
PY
if [ "$with_charts" = 1 ]; then
  [ -s "$page" ] || fail "tarkel_cycle.exe --report X.html wrote no page under Wine"
  mkdir -p "$scratch/chromium"
  /usr/bin/python3 "$root/tests/windows/chromium_charts.py" "$page" "$scratch/chromium" | sed 's/^/  /' ||
    fail "the page of tarkel_report.exe does not show its charts in Chromium"
fi
# --metrics-listen needs Qt's HTTP server, which the Windows build has not:
# the help must not offer it.
run_wine 60 "$scratch/cycle-help.log" "$run/tarkel_cycle.exe" --help >/dev/null || fail "tarkel_cycle.exe --help failed"
grep -q -- "--metrics-file" "$scratch/cycle-help.log" || fail "tarkel_cycle.exe --help does not offer --metrics-file"
! grep -q -- "--metrics-listen" "$scratch/cycle-help.log" || fail "tarkel_cycle.exe --help offers --metrics-listen"
# FILE.html needs tarkel_report.exe beside the runner: offered with it, neither
# offered nor taken without it.
if [ "$with_charts" = 1 ]; then
  grep -q -- "FILE.html" "$scratch/cycle-help.log" || fail "tarkel_cycle.exe --help does not offer FILE.html"
  html_help="offers FILE.html"
else
  ! grep -q -- "\.html" "$scratch/cycle-help.log" || fail "tarkel_cycle.exe --help offers .html without tarkel_report.exe"
  status=0
  run_wine 60 "$scratch/cycle-html.log" "$run/tarkel_cycle.exe" --port "$port" --passes 1 --report "Z:$page" >/dev/null ||
    status=$?
  { [ "$status" = 2 ] && grep -q "no tarkel_report" "$scratch/cycle-html.log" && [ ! -e "$page" ]; } ||
    fail "tarkel_cycle.exe --report X.html without tarkel_report.exe: status $status, not refused"
  html_help="neither offers nor takes FILE.html"
fi
say "tarkel_cycle.exe under Wine ran 3 passes and wrote its report$([ "$with_charts" = 1 ] && echo " and its page with charts"); its help has no --metrics-listen and $html_help ($(since "$step"))"

# -- the installer: silent install, the installed console starts, uninstall
step=$SECONDS
# NSIS takes /D= only unquoted and last; Wine quotes an argument with a space.
target='C:\tarkel-bench'
target_unix="$WINEPREFIX/drive_c/tarkel-bench"
run_wine 180 "$scratch/install.log" "$installer" /S "/D=$target" || fail "the silent install under Wine failed"
"$wineserver" -w
for file in bin/tarkel_demo.exe bin/tarkel_cycle.exe bin/tarkel_dll.dll bin/Qt6Widgets.dll bin/platforms/qwindows.dll \
  lib/libtarkel_dll.dll.a include/tarkel_dll.h licences/LICENCES.txt "source/${sources[0]##*/}" Uninstall.exe \
  $([ "$with_charts" = 1 ] && echo bin/tarkel_report.exe bin/Qt6Charts.dll); do
  [ -f "$target_unix/$file" ] || fail "the installer did not install $file"
done
links=$(find "$WINEPREFIX/drive_c" -path '*Start Menu*' -iname 'tarkel bench console.lnk' 2>/dev/null | head -n1 || true)
[ -n "$links" ] || fail "the installer made no Start-menu entry 'tarkel bench console'"
# Every licence text is among the installed files, and all of them on the
# licence page the installer showed.
if ! report=$(cmake -DSTAGE="$target_unix/bin" -DLICENCES="$target_unix/licences" \
  -P "$root/cmake/CheckWindowsDll.cmake" 2>&1); then
  echo "$report"
  fail "the installed licence texts are incomplete"
fi
for text in "$target_unix"/licences/*.txt; do
  [ "$(basename "$text")" = LICENCES.txt ] && continue
  grep -qF "==== licences\\$(basename "$text") ====" "$target_unix/licences/LICENCES.txt" ||
    fail "the installer's licence page lacks $(basename "$text")"
done
say "installed: ${report#-- }"

# The installed console shows its own window: its title, and one of its
# controls works: a click on its port list (src/console/layout_console.cpp:
# at 55,16, 48 units wide, of the 563 x 455 dialog units of the console)
# opens the list (tests/windows/window_probe.c). Then it is ended (it has no
# option to end by itself, and Esc needs an operator). It starts in Chinese.
console_title="tarkel系列测试工具 v20260527"
installed_console_shows() {  # log
  "$wine" "$target_unix/bin/tarkel_demo.exe" >"$1" 2>&1 &
  local console_pid=$! status=0
  timeout 90 "$wine" "$out/smoke/window_probe.exe" "$console_title" 60 79 22 563 455 >>"$1" 2>&1 || status=$?
  stop_wine
  wait "$console_pid" 2>/dev/null || true
  return "$status"
}
installed_console_shows "$scratch/installed.log" ||
  { cat "$scratch/installed.log"; fail "the installed tarkel_demo.exe showed no window with its title and control"; }
# The same check must fail when the console cannot start: without its
# platform plugin Qt shows only a message box.
mv "$target_unix/bin/platforms/qwindows.dll" "$scratch/qwindows.dll"
if installed_console_shows "$scratch/installed-without-plugin.log"; then
  cat "$scratch/installed-without-plugin.log"
  fail "the installed-console check passes without platforms/qwindows.dll"
fi
mv "$scratch/qwindows.dll" "$target_unix/bin/platforms/qwindows.dll"
say "the installed console shows its title and its port list opens ($(grep -o 'opened a list.*' "$scratch/installed.log")); without platforms/qwindows.dll the check fails"
run_wine 180 "$scratch/uninstall.log" "$target_unix/Uninstall.exe" /S || fail "the silent uninstall failed"
"$wineserver" -w
# The uninstaller copies itself away and removes the folder after it returns.
for _ in $(seq 50); do
  [ -z "$(find "$target_unix" -type f 2>/dev/null)" ] && break
  sleep 0.2
done
left=$(find "$target_unix" -type f 2>/dev/null | head -n 5 || true)
[ -z "$left" ] || fail "the uninstaller left files behind: $left"
say "installer: silent install, the installed console's window, silent uninstall ($(since "$step"))"

# Nothing of Wine's in the host's home: no menu entries, desktop files or
# icons for the installer's Start-menu entries.
stop_wine
left=$(find "${home_places[@]}" -newer "$home_marker" \( -iname '*wine*' -o -iname '*tarkel*' \) 2>/dev/null | head -n 5 || true)
[ -z "$left" ] || fail "the Wine run left files in the host's home: $left"
say "nothing left in the host's home (menus, desktop files, icons)"

if [ "$with_charts" = 1 ]; then
  say "PASS ($(since "$started"))"
else
  say "PASS without Qt Charts and Qt Svg: the Statistics window and tarkel_report.exe were not built or checked (see 'Qt for Windows' in docs/install.md) ($(since "$started"))"
fi
