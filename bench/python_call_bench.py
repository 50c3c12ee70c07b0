"""What a call through the Python package costs over the same call from C:
status queries a second on one handle at 115200 baud, against one simulator
that paces its answers as a real line would (--emulate-wire-time), from C
(status_rate_bench) and from Python (tarkel.Bus.query_state), one run each
way. The Python package must reach 0.95 of the C rate. A run is cut into
slices that take turns (C, Python, C, Python, ...), so that a change in the
machine's load during the run falls on both ways alike. Beside the rates,
the processor time each side spent a call: their difference is what the
Python layer (interpreter, ctypes, argument checks, decoding) adds.

    python_call_bench --sim TARKEL_SIM --c-bench STATUS_RATE_BENCH [--seconds S] [--slices N] [--baud N]

Run through the wrapper that the build writes (bench/python_call_bench in
the build tree, with the library and programs of that build), or by
scripts/bench.sh. Prints rows for scripts/bench.sh's table
(figure, value, unit, target, met) on standard output, details on standard
error.
"""

from __future__ import annotations

import argparse
import os
import subprocess
import sys
import time

import tarkel
from tarkel.testing import Simulator

TARGET_SHARE = 0.95


def python_rate(port: str, baud: int, seconds: float) -> tuple[int, int, float, float]:
    """Calls, failures, seconds and processor seconds of the Python run."""
    calls = failures = 0
    with tarkel.open(port, baud=baud) as bus:
        for _ in range(5):
            bus.query_state(0)
        start = time.monotonic()
        cpu_start = time.process_time()
        elapsed = 0.0
        while elapsed < seconds:
            try:
                bus.query_state(0)
            except tarkel.DeviceError:
                failures += 1
            calls += 1
            elapsed = time.monotonic() - start
        cpu = time.process_time() - cpu_start
    return calls, failures, elapsed, cpu


def row(figure: str, value: float, decimals: int, unit: str, target: str = "-", met: str = "-") -> None:
    print(f"{figure}\t{value:.{decimals}f}\t{unit}\t{target}\t{met}")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sim", required=True, help="the tarkel_sim program")
    parser.add_argument("--c-bench", required=True, help="the status_rate_bench program")
    parser.add_argument("--seconds", type=float, default=5.0, help="length of each way's run (default 5)")
    parser.add_argument("--slices", type=int, default=5, help="turns each way takes (default 5)")
    parser.add_argument("--baud", type=int, default=115200, help="baud rate (default 115200)")
    options = parser.parse_args()
    piece = options.seconds / options.slices

    c_calls = c_failures = py_calls = py_failures = 0
    c_seconds = c_cpu = py_seconds = py_cpu = 0.0
    with Simulator(options.sim, devices=[0], args=["--emulate-wire-time", "--baud", str(options.baud)]) as simulator:
        # Both sides open the simulator's port by its name.
        os.environ["TARKEL_PORT_DIR"] = str(simulator.port_dir)
        for _ in range(options.slices):
            c_run = subprocess.run([options.c_bench, simulator.port, str(options.baud), str(piece)],
                                   capture_output=True, text=True, check=False)
            if c_run.returncode != 0:
                print(f"python_call_bench: status_rate_bench failed: {c_run.stdout}{c_run.stderr}", file=sys.stderr)
                return 1
            fields = c_run.stdout.split()
            c_calls += int(fields[1])
            c_failures += int(fields[3])
            c_seconds += float(fields[5])
            c_cpu += float(fields[9])
            calls, failures, seconds, cpu = python_rate(simulator.port, options.baud, piece)
            py_calls += calls
            py_failures += failures
            py_seconds += seconds
            py_cpu += cpu
    c_rate = c_calls / c_seconds
    py_rate = py_calls / py_seconds
    share = py_rate / c_rate
    print(f"  C: {c_calls} calls, {c_failures} failed, {c_rate:.1f}/s, {c_cpu:.3f} s processor time",
          file=sys.stderr)
    print(f"  Python: {py_calls} calls, {py_failures} failed, {py_rate:.1f}/s, {py_cpu:.3f} s processor time",
          file=sys.stderr)
    if c_failures or py_failures:
        print("python_call_bench: calls failed; the figures would not compare", file=sys.stderr)
        return 1
    baud = options.baud
    row(f"status queries from C, {baud} baud", c_rate, 1, "/s")
    row(f"status queries from Python (tarkel), {baud} baud", py_rate, 1, "/s")
    row("Python rate / C rate", share, 3, "ratio", f">= {TARGET_SHARE}", "yes" if share >= TARGET_SHARE else "no")
    c_cpu_call = c_cpu / c_calls * 1e6
    py_cpu_call = py_cpu / py_calls * 1e6
    row("processor time a status query from C", c_cpu_call, 1, "us")
    row("processor time a status query from Python", py_cpu_call, 1, "us")
    row("Python's processor time a call over C", py_cpu_call - c_cpu_call, 1, "us")
    return 0


if __name__ == "__main__":
    sys.exit(main())
