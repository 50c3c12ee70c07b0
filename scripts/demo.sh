#!/usr/bin/env bash
# Builds the tool and starts the console on a simulated bus:
#   the bus simulator publishes a few dispensers as a COM port in a private
#   port directory, the console finds it in its port list, and when the console
#   closes the simulator stops and its port link is removed.
# With --screenshot FILE.png it needs no display: the console runs on a
# virtual X display (Xvfb), connects to the simulated bus, runs a few passes
# of the cycle test, and a picture of it goes to FILE.png.
# Everything it needs is installed first (scripts/deps.sh), on a fresh machine
# too, before it looks for a display. Options: see --help.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARKEL_BUILD_DIR:-$root/build}/main
say() { printf 'demo: %s\n' "$*"; }
# shellcheck source=shared.sh
source "$root/scripts/shared.sh"

port=COM1
devices=0,1,5
sim_args=()
screenshot=
usage() {
  cat <<USAGE
Usage: scripts/demo.sh [--port COMn] [--devices LIST] [--no-sim] [--screenshot FILE.png] [-- SIMULATOR OPTIONS...]
  --port COMn            port name the simulator publishes (default COM1, so it is the preselected entry)
  --devices LIST         bus addresses of the simulated dispensers (default 0,1,5)
  --no-sim               start the console alone (real serial ports)
  --screenshot FILE.png  no display needed: run the console on a virtual display, connect, run a few
                         cycle-test passes, save a picture of the console to FILE.png and end
  -- ...                 further options for tarkel_sim (fault settings and more:
                         see 'build/main/bin/tarkel_sim --help')
The console needs a display; without one use --screenshot, or run: xvfb-run -a scripts/demo.sh
USAGE
}
use_sim=1
while [ $# -gt 0 ]; do
  case "$1" in
    --port) port=$2; shift 2 ;;
    --devices) devices=$2; shift 2 ;;
    --no-sim) use_sim=0; shift ;;
    --screenshot) screenshot=$2; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    --) shift; sim_args=("$@"); break ;;
    *) echo "demo: unknown option '$1' (see --help)" >&2; exit 2 ;;
  esac
done
if [ -n "$screenshot" ]; then
  [ $use_sim = 1 ] || { echo "demo: --screenshot runs the console on the simulated bus; leave out --no-sim" >&2; exit 2; }
  mkdir -p "$(dirname "$screenshot")"
  screenshot="$(cd "$(dirname "$screenshot")" && pwd)/$(basename "$screenshot")"
fi

"$root/scripts/deps.sh"

if [ -z "$screenshot" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "demo: no display found; run it under a desktop session, as: xvfb-run -a scripts/demo.sh," >&2
  echo "      or for a picture of it: scripts/demo.sh --screenshot console.png" >&2
  exit 1
fi

targets=(tarkel_demo)
[ $use_sim = 1 ] && targets+=(tarkel_sim)
[ -n "$screenshot" ] && targets+=(tarkel_demo_screenshot)
(cd "$root" && cmake --preset main -B "$build" >/dev/null)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

sim_pid=
port_dir=
state_dir=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  [ -n "$port_dir" ] && rm -rf "$port_dir"
  [ -n "$state_dir" ] && rm -rf "$state_dir"
  return 0
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ $use_sim = 1 ]; then
  port_dir=$(mktemp -d "${TMPDIR:-/tmp}/tarkel-ports.XXXXXX")
  export TARKEL_PORT_DIR=$port_dir
  "$build/bin/tarkel_sim" --port "$port" --devices "$devices" --auto-feed "${sim_args[@]}" </dev/null &
  sim_pid=$!
  wait_for_port_link "$port_dir/$port" "$sim_pid" || { echo "demo: the simulator did not publish $port" >&2; exit 1; }
fi

if [ -z "$screenshot" ]; then
  "$build/bin/tarkel_demo"
  exit 0
fi

# The library's trace log of this run goes to a folder that goes with it.
state_dir=$(mktemp -d "${TMPDIR:-/tmp}/tarkel-state.XXXXXX")
XDG_STATE_HOME=$state_dir QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tests/demo/tarkel_demo_screenshot" "$screenshot" --port "$port"
