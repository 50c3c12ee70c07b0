#!/usr/bin/env bash
# Builds the tool and starts the console on a simulated bus:
#   the bus simulator publishes a few dispensers as a COM port in a private
#   port directory, the console finds it in its port list, and when the console
#   closes the simulator stops and its port link is removed.
# Options: see --help.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARKEL_BUILD_DIR:-$root/build}/main

port=COM1
devices=0,1,5
sim_args=()
usage() {
  cat <<USAGE
Usage: scripts/demo.sh [--port COMn] [--devices LIST] [--no-sim] [-- SIMULATOR OPTIONS...]
  --port COMn      port name the simulator publishes (default COM1, so it is the preselected entry)
  --devices LIST   bus addresses of the simulated dispensers (default 0,1,5)
  --no-sim         start the console alone (real serial ports)
  -- ...           further options for tarkel_sim (fault settings and more:
                   see 'build/main/src/sim/tarkel_sim --help')
The console needs a display; without one run: xvfb-run -a scripts/demo.sh
USAGE
}
use_sim=1
while [ $# -gt 0 ]; do
  case "$1" in
    --port) port=$2; shift 2 ;;
    --devices) devices=$2; shift 2 ;;
    --no-sim) use_sim=0; shift ;;
    -h|--help) usage; exit 0 ;;
    --) shift; sim_args=("$@"); break ;;
    *) echo "demo: unknown option '$1' (see --help)" >&2; exit 2 ;;
  esac
done

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "demo: no display found; run it under a desktop session or as: xvfb-run -a scripts/demo.sh" >&2
  exit 1
fi

"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target tarkel_demo $( [ $use_sim = 1 ] && echo tarkel_sim )

sim_pid=
port_dir=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  [ -n "$port_dir" ] && rm -rf "$port_dir"
}
trap cleanup EXIT INT TERM

if [ $use_sim = 1 ]; then
  port_dir=$(mktemp -d "${TMPDIR:-/tmp}/tarkel-ports.XXXXXX")
  export TARKEL_PORT_DIR=$port_dir
  "$build/src/sim/tarkel_sim" --port "$port" --devices "$devices" --auto-feed "${sim_args[@]}" </dev/null &
  sim_pid=$!
  for _ in $(seq 50); do [ -e "$port_dir/$port" ] && break; sleep 0.1; done
  [ -e "$port_dir/$port" ] || { echo "demo: the simulator did not publish $port" >&2; exit 1; }
fi

"$build/src/app/tarkel_demo"
