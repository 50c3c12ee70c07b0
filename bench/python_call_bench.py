"""What a call through the Python package costs over the same call from C:
status queries on one handle from C (status_rate_bench) and from Python
(tarkel.Bus.query_state), against one simulator, twice:

- with wire time: the simulator paces its answers as a line at the baud
  rate would (--emulate-wire-time), as on a bench. The Python package must
  reach 0.95 of the C rate there; the wire time dominates the rate, so it
  cannot show the package's own cost;
- without wire time: the simulator answers at once, so each side's own
  processor time a call is most of what it spends. A third way, the same
  loop through ctypes alone (no package), splits the Python side into the
  interpreter's and ctypes' share and the package's own (argument checks,
  buffers, decoding, the logger's level test).

A run is cut into slices that take turns (C, Python, ...), so that a
change in the machine's load during the run falls on every way alike. The
processor times are clock() in C and time.process_time() in Python.

    python_call_bench --sim TARKEL_SIM --c-bench STATUS_RATE_BENCH [--seconds S] [--slices N] [--baud N]

Run through the wrapper that the build writes (bench/python_call_bench in
the build tree, with the library and programs of that build), or by
scripts/bench.sh. Prints rows for scripts/bench.sh's table
(figure, value, unit, target, met) on standard output, details on standard
error.
"""

from __future__ import annotations

import argparse
import ctypes
import os
import subprocess
import sys
import time
from typing import Optional

import tarkel
from tarkel import _native
from tarkel.simulator import Simulator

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


def ctypes_rate(port: str, baud: int, seconds: float) -> tuple[int, int, float, float]:
    """The same loop calling Tarkel_QueryState through ctypes alone, as the
    package declares it, without the package's checks, buffers and
    decoding: the interpreter's and ctypes' share of a call."""
    library = _native.library()
    handle = library.Tarkel_CommOpenWithBaud(port.encode(), baud)
    if not handle:
        raise OSError(f"cannot open {port}")
    block = _native.StatusBlock()
    calls = failures = 0
    try:
        for _ in range(5):
            library.Tarkel_QueryState(handle, 0, ctypes.byref(block), None)
        start = time.monotonic()
        cpu_start = time.process_time()
        elapsed = 0.0
        while elapsed < seconds:
            if library.Tarkel_QueryState(handle, 0, ctypes.byref(block), None) != 0:
                failures += 1
            calls += 1
            elapsed = time.monotonic() - start
        cpu = time.process_time() - cpu_start
    finally:
        library.Tarkel_CommClose(handle)
    return calls, failures, elapsed, cpu


class Totals:
    """Calls, failures, seconds and processor seconds of one way, over its slices."""

    def __init__(self) -> None:
        self.calls = self.failures = 0
        self.seconds = self.cpu = 0.0

    def add(self, calls: int, failures: int, seconds: float, cpu: float) -> None:
        self.calls += calls
        self.failures += failures
        self.seconds += seconds
        self.cpu += cpu

    @property
    def rate(self) -> float:
        return self.calls / self.seconds

    @property
    def cpu_call(self) -> float:
        """Processor microseconds a call."""
        return self.cpu / self.calls * 1e6


def c_slice(program: str, port: str, baud: int, seconds: float) -> tuple[int, int, float, float]:
    run = subprocess.run([program, port, str(baud), str(seconds)], capture_output=True, text=True, check=False)
    if run.returncode != 0:
        raise RuntimeError(f"status_rate_bench failed: {run.stdout}{run.stderr}")
    fields = run.stdout.split()
    return int(fields[1]), int(fields[3]), float(fields[5]), float(fields[9])


def compare(options: argparse.Namespace, wire_time: bool) -> Optional[dict[str, Totals]]:
    """C, the package and bare ctypes in turns against one simulator, with
    or without wire-time emulation; None when calls failed."""
    ways = {"C": Totals(), "Python": Totals(), "ctypes": Totals()}
    piece = options.seconds / options.slices
    args = ["--emulate-wire-time", "--baud", str(options.baud)] if wire_time else []
    with Simulator(options.sim, devices=[0], args=args) as simulator:
        # Every way opens the simulator's port by its name.
        os.environ["TARKEL_PORT_DIR"] = str(simulator.port_dir)
        for _ in range(options.slices):
            ways["C"].add(*c_slice(options.c_bench, simulator.port, options.baud, piece))
            ways["Python"].add(*python_rate(simulator.port, options.baud, piece))
            if not wire_time:
                ways["ctypes"].add(*ctypes_rate(simulator.port, options.baud, piece))
    label = "wire time emulated" if wire_time else "no wire time"
    for name, totals in ways.items():
        if totals.calls:
            print(f"  {label}, {name}: {totals.calls} calls, {totals.failures} failed, {totals.rate:.1f}/s, "
                  f"{totals.cpu:.3f} s processor time", file=sys.stderr)
    if any(totals.failures for totals in ways.values()):
        print(f"python_call_bench: calls failed ({label}); the figures would not compare", file=sys.stderr)
        return None
    return ways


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

    try:
        line = compare(options, wire_time=True)
        bare = compare(options, wire_time=False)
    except (RuntimeError, OSError) as error:
        print(f"python_call_bench: {error}", file=sys.stderr)
        return 1
    if line is None or bare is None:
        return 1
    baud = options.baud
    share = line["Python"].rate / line["C"].rate
    row(f"status queries from C, {baud} baud", line["C"].rate, 1, "/s")
    row(f"status queries from Python (tarkel), {baud} baud", line["Python"].rate, 1, "/s")
    row("Python rate / C rate", share, 3, "ratio", f">= {TARGET_SHARE}", "yes" if share >= TARGET_SHARE else "no")
    row("processor time a status query from C", line["C"].cpu_call, 1, "us")
    row("processor time a status query from Python", line["Python"].cpu_call, 1, "us")
    row("Python's processor time a call over C", line["Python"].cpu_call - line["C"].cpu_call, 1, "us")
    # Without wire time the simulator answers at once: the rates show what
    # each side's own work costs, and the bare ctypes loop separates the
    # package's share from the interpreter's and ctypes'.
    row("status queries from C, no wire time", bare["C"].rate, 1, "/s")
    row("status queries from Python (tarkel), no wire time", bare["Python"].rate, 1, "/s")
    row("Python rate / C rate, no wire time", bare["Python"].rate / bare["C"].rate, 3, "ratio")
    row("processor time a call from C, no wire time", bare["C"].cpu_call, 1, "us")
    row("processor time a call through bare ctypes, no wire time", bare["ctypes"].cpu_call, 1, "us")
    row("processor time a call through tarkel, no wire time", bare["Python"].cpu_call, 1, "us")
    row("the package's own processor time a call (tarkel over bare ctypes)",
        bare["Python"].cpu_call - bare["ctypes"].cpu_call, 1, "us")
    row("Python's processor time a call over C, no wire time", bare["Python"].cpu_call - bare["C"].cpu_call, 1, "us")
    return 0


if __name__ == "__main__":
    sys.exit(main())
