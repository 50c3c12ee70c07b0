"""python/examples/incoming_inspection.py against the simulator, as a lab
runs it: a JUnit file with a result per device and step."""

from __future__ import annotations

import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import pytest

import tarkel
from tarkel.testing import Simulator

EXAMPLE = Path(__file__).resolve().parents[2] / "python" / "examples" / "incoming_inspection.py"
STEPS = ["test_1_reset_and_version", "test_2_allow_entry_and_wait_for_card", "test_3_scan_barcode",
         "test_4_move_to_front_clamp", "test_5_sensors_at_front_clamp", "test_6_eject", "test_7_retain_bin"]


# Device 5 has a machine fault and device 1 a card in its retain bin from the
# start: one fails at the card entry (its later steps are skipped), the
# other at the retain bin; device 0 passes everything.
@pytest.mark.tarkel_sim(devices=[0, 1, 5], firmware="DISPENSER V3.2",
                        args=["--auto-feed", "--feed-delay", "100", "--fault", "5"])
def test_example_writes_a_result_per_device_and_step(tarkel_sim: Simulator) -> None:
    tarkel_sim.insert(1, "front")
    with tarkel.open(tarkel_sim.port) as bus:
        bus.retain(1)  # to the retain bin; the feeder brings the next card
    with tempfile.TemporaryDirectory(prefix="tarkel-inspection-") as folder:
        junit = Path(folder) / "inspection.xml"
        run = subprocess.run(
            [sys.executable, "-m", "pytest", "-p", "tarkel.testing", "-p", "no:cacheprovider", str(EXAMPLE),
             "--tarkel-port", tarkel_sim.port, "--tarkel-baud", "9600", f"--junitxml={junit}", "-q"],
            capture_output=True, text=True, timeout=300, cwd=folder,
            env={**os.environ, "INSPECTION_CARD_TIMEOUT": "5"})
        assert run.returncode == 1, run.stdout + run.stderr  # some tests failed
        suite = ElementTree.parse(junit).getroot().find("testsuite")
        assert suite is not None
    results: dict[tuple[str, str], str] = {}
    for case in suite.iter("testcase"):
        step, _, device = case.attrib["name"].partition("[")
        outcome = "passed"
        for kind in ("failure", "skipped", "error"):
            if case.find(kind) is not None:
                outcome = kind
        results[(device.rstrip("]"), step)] = outcome
    properties = {p.attrib["name"]: p.attrib["value"] for p in suite.iter("property")}

    expected = {("address0", step): "passed" for step in STEPS}
    expected |= {("address1", step): "passed" for step in STEPS[:-1]} | {("address1", STEPS[-1]): "failure"}
    expected |= {("address5", STEPS[0]): "passed", ("address5", STEPS[1]): "failure"}
    expected |= {("address5", step): "skipped" for step in STEPS[2:]}
    assert results == expected
    assert {name: value for name, value in properties.items() if "barcode" not in name} == {
        "address0 firmware": "DISPENSER V3.2", "address1 firmware": "DISPENSER V3.2",
        "address5 firmware": "DISPENSER V3.2", "address0 retain count": "0", "address1 retain count": "1"}
    assert properties["address0 barcode"].startswith("6900") and properties["address1 barcode"].startswith("6901")
    assert "address5 barcode" not in properties
    assert "the machine reports a fault" in run.stdout and "warning" not in run.stdout
