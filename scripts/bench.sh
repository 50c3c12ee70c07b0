#!/usr/bin/env bash
# Builds the benchmarks in a Release tree and runs them; prints one table of
# figures, each with its unit and its limit or target and whether it met it.
#
#   scripts/bench.sh [--soak-seconds S] [--startup-runs N]
#
#   --soak-seconds S   length of the cycle test whose memory is measured
#                      (default 60; docs/performance.md records a 600 s run)
#   --startup-runs N   console start-ups to take the median of (default 5)
#
# Build tree: build/bench (or $TARKEL_BUILD_DIR/bench). Every program's own
# details (single runs, spreads, what a figure is made of) go to
# <build tree>/bench-details.txt. See docs/performance.md for what each figure
# measures. Nothing here is a test: no figure fails the script; only a
# benchmark that cannot run does.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARKEL_BUILD_DIR:-$root/build}/bench
soak_seconds=60
startup_runs=5

usage() { sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; }
while [ $# -gt 0 ]; do
  case $1 in
    --soak-seconds) soak_seconds=${2:?}; shift 2 ;;
    --startup-runs) startup_runs=${2:?}; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "bench.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
done

"$root/scripts/deps.sh"
export QT_QPA_PLATFORM=offscreen
# The figures are those of the library's default timing.
unset TARKEL_TURNAROUND_MS

targets=(bus_bench window_freeze_bench append_log_bench startup_bench console_probe cycle_overhead_bench
         bus_monitor_bench trace_hook_bench statistics_window_bench status_rate_bench tarkel_sim tarkel_dll
         network_bench)
echo "bench.sh: building ${targets[*]} in $build" >&2
(cd "$root" && cmake --preset bench -B "$build" >/dev/null)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >/dev/null

bin=$build/bench
rows=$build/bench-rows.tsv
details=$build/bench-details.txt
: >"$rows"
: >"$details"
failed=0

machine() {
  local cpu cores mem os
  cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1)
  cores=$(nproc)
  mem=$(awk '/^MemTotal:/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)
  os="$(. /etc/os-release && echo "$PRETTY_NAME"), kernel $(uname -r)"
  echo "machine: ${cpu:-unknown CPU}, $cores cores, $mem memory, $os"
}

# run <name> <command...>: rows to the table, details to the details file.
run() {
  local name=$1; shift
  echo "bench.sh: running $name (load average $(cut -d' ' -f1-3 /proc/loadavg))" >&2
  echo "== $name" >>"$details"
  if ! "$@" >>"$rows" 2>>"$details"; then
    printf '%s\tFAILED\t-\tsee %s\t-\n' "$name" "$details" >>"$rows"
    failed=1
  fi
}

# The event-log append benchmark speaks Google Benchmark; its CSV becomes rows.
# With repetitions it reports aggregates, and the median is taken.
append_log_rows() {
  "$bin/append_log_bench" --benchmark_filter='BM_EventLogAppend/(0|250|499)/' --benchmark_format=csv |
    awk -F, '
      /^"BM_EventLogAppend\// {
        name = $1; gsub(/"/, "", name)
        split(name, part, "/"); n = part[2]
        if (name ~ /_(mean|stddev|cv)$/) next
        if (name ~ /_median$/) { median[n] = $3 } else if (!(n in plain)) { plain[n] = $3 }
        unit = $5
      }
      END {
        for (n in plain) t[n] = plain[n]
        for (n in median) t[n] = median[n]
        if (!(0 in t) || !(250 in t) || !(499 in t)) exit 1
        printf "AppendLog, 0 entries in the log\t%.2f\t%s\t-\t-\n", t[0], unit
        printf "AppendLog, 250 entries in the log\t%.2f\t%s\t-\t-\n", t[250], unit
        printf "AppendLog, 499 entries (empties the log first)\t%.2f\t%s\t<= 2 x 0 entries (%.2f %s)\t%s\n",
               t[499], unit, 2 * t[0], unit, (t[499] <= 2 * t[0]) ? "yes" : "no"
      }'
}

# The trace hook's costs (Google Benchmark, medians of five repetitions).
trace_hook_rows() {
  "$bin/trace_hook_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=csv |
    awk -F, '
      /_median"/ {
        name = $1; gsub(/"/, "", name); sub(/_median$/, "", name)
        t[name] = $3; unit = $5
      }
      END {
        if (!("BM_HookGateNoHandler" in t) || !("BM_CallRefusedAtHandleHookOff" in t)) exit 1
        printf "relaxed atomic load (for comparison)\t%.2f\t%s\t-\t-\n", t["BM_RelaxedAtomicLoad"], unit
        printf "trace hook, no handler: the gate of a device call\t%.2f\t%s\t<= 2 x a relaxed load (%.2f %s)\t%s\n",
               t["BM_HookGateNoHandler"], unit, 2 * t["BM_RelaxedAtomicLoad"], unit,
               (t["BM_HookGateNoHandler"] <= 2 * t["BM_RelaxedAtomicLoad"]) ? "yes" : "no"
        printf "trace hook: the re-entry check of every call\t%.2f\t%s\t-\t-\n", t["BM_ReentrancyCheck"], unit
        printf "device call refused at its handle, no handler\t%.1f\t%s\t-\t-\n", t["BM_CallRefusedAtHandleHookOff"], unit
        printf "device call refused at its handle, handler that ignores the record\t%.1f\t%s\t-\t-\n", t["BM_CallRefusedAtHandleHookOn"], unit
        printf "device call refused at its handle, bus monitor queue as handler\t%.1f\t%s\t-\t-\n", t["BM_CallRefusedAtHandleMonitorQueue"], unit
      }'
}

machine_before=$(machine)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
run bus_bench "$bin/bus_bench"
run window_freeze_bench "$bin/window_freeze_bench"
if [ -x "$bin/append_log_bench" ]; then
  run append_log_bench append_log_rows
fi
run startup_bench "$bin/startup_bench" --runs "$startup_runs" --soak-seconds "$soak_seconds"
run cycle_overhead_bench "$bin/cycle_overhead_bench"
run bus_monitor_bench "$bin/bus_monitor_bench"
if [ -x "$bin/trace_hook_bench" ]; then
  run trace_hook_bench trace_hook_rows
fi
run statistics_window_bench "$bin/statistics_window_bench"
run python_call_bench "$bin/python_call_bench"
run network_bench "$bin/network_bench"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# One table: figure | value | unit | limit or target | met
echo
echo "$machine_before"
echo "load average: $load_before before, $load_after after; $(date '+%Y-%m-%d %H:%M')"
echo
awk -F'\t' '
  { for (i = 1; i <= 5; i++) { cell[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) } }
  END {
    split("figure|value|unit|limit / target|met", head, "|")
    for (i = 1; i <= 5; i++) if (length(head[i]) > w[i]) w[i] = length(head[i])
    line = ""
    for (i = 1; i <= 5; i++) line = line sprintf("%-*s  ", w[i], head[i]); print line
    line = ""
    for (i = 1; i <= 5; i++) { dash = sprintf("%*s", w[i], ""); gsub(/ /, "-", dash); line = line dash "  " }; print line
    for (r = 1; r <= NR; r++) {
      line = sprintf("%-*s  %*s  %-*s  %-*s  %s", w[1], cell[r, 1], w[2], cell[r, 2], w[3], cell[r, 3], w[4], cell[r, 4], cell[r, 5])
      print line
    }
  }' "$rows"
echo
echo "details: $details"
exit $failed
