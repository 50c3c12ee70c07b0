#!/usr/bin/env bash
# The runner's soak: tarkel_cycle against the simulator for a long run, with
# every output a long run uses (checkpoints, a capture ring, the log, the
# JSON report), its resident memory and the calls so far sampled at every
# checkpoint. Prints one row a sample and the memory each call costs once the
# run is under way. Not a test: nothing fails on a figure; only a run that
# cannot start or does not end well does.
#
#   scripts/soak-runner.sh [--minutes N] [--baud N] [--sample-seconds S]
#
#   --minutes N          length of the run (default 10)
#   --baud N             the line's rate, wire time emulated (default 115200)
#   --sample-seconds S   seconds between samples and checkpoints (default 60)
#
# Build tree: build/bench (or $TARKEL_BUILD_DIR/bench), Release, as
# scripts/bench.sh uses. The run's files live in a temporary folder that is
# removed at the end, the simulator and the runner with it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARKEL_BUILD_DIR:-$root/build}/bench
minutes=10
baud=115200
sample=60

usage() { sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; }
while [ $# -gt 0 ]; do
  case $1 in
    --minutes) minutes=${2:?}; shift 2 ;;
    --baud) baud=${2:?}; shift 2 ;;
    --sample-seconds) sample=${2:?}; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "soak-runner.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
done

"$root/scripts/deps.sh"
unset TARKEL_TURNAROUND_MS
echo "soak-runner.sh: building tarkel_cycle and tarkel_sim in $build" >&2
(cd "$root" && cmake --preset bench -B "$build" >/dev/null)
cmake --build "$build" -j"$(nproc)" --target tarkel_cycle tarkel_sim >/dev/null
bin=$build/bin

work=$(mktemp -d)
sim_pid='' cycle_pid=''
cleanup() {
  for pid in $cycle_pid $sim_pid; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export TARKEL_PORT_DIR=$work/ports

"$bin/tarkel_sim" --port COM9 --devices 0-3 --auto-feed --feed-delay 200 --emulate-wire-time --baud "$baud" \
  --seed 7 >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do [ -e "$work/ports/COM9" ] && break; sleep 0.1; done
[ -e "$work/ports/COM9" ] || { cat "$work/sim.out" >&2; echo "soak-runner.sh: the simulator did not start" >&2; exit 1; }

"$bin/tarkel_cycle" --port COM9 --baud "$baud" --addresses 0-3 --duration "${minutes}m" --checkpoint "$sample" \
  --capture "$work/run.pcapng" --capture-ring 8M:4 --report "$work/run.json" --log "$work/run.log" --quiet \
  >"$work/cycle.out" 2>"$work/cycle.err" &
cycle_pid=$!

# Calls so far: every attempt the last checkpoint (or the final report) counts.
calls() {
  /usr/bin/python3 -c '
import json, sys
try:
    report = json.load(open(sys.argv[1]))
except (OSError, ValueError):
    print(0); sys.exit()
print(sum(row["attempts"] for row in report["totals"]))' "$work/run.json"
}
rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$cycle_pid/status" 2>/dev/null || echo 0; }

echo "minute	resident KiB	calls (last checkpoint)	capture files	capture KiB"
start=$(date +%s)
samples=()
while kill -0 "$cycle_pid" 2>/dev/null; do
  sleep "$sample"
  kill -0 "$cycle_pid" 2>/dev/null || break
  sleep 1  # the checkpoint of this interval is written
  now_rss=$(rss) now_calls=$(calls)
  files=$(find "$work" -maxdepth 1 -name 'run_*.pcapng' | wc -l)
  kib=$(du -sk --apparent-size "$work"/run_*.pcapng 2>/dev/null | awk '{ s += $1 } END { print s + 0 }')
  printf '%.1f\t%s\t%s\t%s\t%s\n' "$(echo "($(date +%s) - $start) / 60" | bc -l)" "$now_rss" "$now_calls" "$files" "$kib"
  samples+=("$now_rss:$now_calls")
done
status=0
wait "$cycle_pid" || status=$?
cycle_pid=''
[ "$status" -eq 0 ] || { cat "$work/cycle.err" >&2; echo "soak-runner.sh: tarkel_cycle ended with $status" >&2; exit 1; }
grep -q '"final": true' "$work/run.json" || { echo "soak-runner.sh: no final report" >&2; exit 1; }

echo
echo "final report: $(calls) calls; $(grep -c . "$work/run.log") log lines"
if [ "${#samples[@]}" -ge 2 ]; then
  first=${samples[0]} last=${samples[-1]}
  awk -v a="$first" -v b="$last" 'BEGIN {
    split(a, x, ":"); split(b, y, ":")
    if (y[2] > x[2]) printf "memory per call after the first sample: %.2f bytes (%d KiB over %d calls)\n",
      (y[1] - x[1]) * 1024 / (y[2] - x[2]), y[1] - x[1], y[2] - x[2]
  }'
fi
