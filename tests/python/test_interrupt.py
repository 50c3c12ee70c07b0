"""Ctrl-C during a long device call on the main thread ends it promptly:
the bus is closed from the watcher thread and KeyboardInterrupt follows,
instead of waiting the call out."""

from __future__ import annotations

import signal
import subprocess
import sys
import time

from tarkel.testing import find_simulator

# A 900-byte barcode at 1200 baud, paced as on the wire: the call takes
# about 7.6 s.
LONG_CALL = """
import sys, time, tarkel
from tarkel.simulator import Simulator
with Simulator(sys.argv[1], devices=[0], args=["--emulate-wire-time", "--baud", "1200"]) as sim:
    with tarkel.open(str(sim.link), baud=1200) as bus:
        sim.insert(0, "front", "1d", "7" * 900)
        bus.move(0, tarkel.Position.SCAN)
        print("calling", flush=True)
        start = time.monotonic()
        try:
            bus.read_barcode(0)
            print("finished", bus.closed)
        except KeyboardInterrupt:
            print("interrupted", bus.closed)
"""


def test_ctrl_c_ends_a_long_call() -> None:
    child = subprocess.Popen([sys.executable, "-c", LONG_CALL, find_simulator()], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout is not None
        assert child.stdout.readline() == "calling\n"
        time.sleep(0.5)  # into the answer's bytes
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=60)
        took = time.monotonic() - sent
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert (out, child.returncode) == ("interrupted True\n", 0), err
    # Generous against a loaded machine, well below the 7 s the call has left.
    assert took < 4, took
