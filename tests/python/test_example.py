"""python/examples/incoming_inspection.py against the simulator, as a lab
runs it: a JUnit file with a result per device and step."""

from __future__ import annotations

import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
from pathlib import Path
from typing import Optional

import pytest

import tarkel
from tarkel.testing import Simulator, find_simulator

EXAMPLE = Path(__file__).resolve().parents[2] / "python" / "examples" / "incoming_inspection.py"
STEPS = ["test_1_reset_and_version", "test_2_allow_entry_and_wait_for_card", "test_3_scan_barcode",
         "test_4_move_to_front_clamp", "test_5_sensors_at_front_clamp", "test_6_eject", "test_7_retain_bin"]


def run_example(folder: str, *options: str, env_port_dir: Optional[str] = None) \
        -> tuple[subprocess.CompletedProcess[str], Path]:
    junit = Path(folder) / "inspection.xml"
    env = {**os.environ, "INSPECTION_CARD_TIMEOUT": "5"}
    if env_port_dir is not None:
        env["TARKEL_PORT_DIR"] = env_port_dir
    run = subprocess.run(
        [sys.executable, "-m", "pytest", "-p", "tarkel.testing", "-p", "no:cacheprovider", str(EXAMPLE),
         *options, f"--junitxml={junit}", "-q"],
        capture_output=True, text=True, timeout=300, cwd=folder, env=env)
    return run, junit


def outcomes(junit: Path) -> tuple[dict[tuple[str, str], str], dict[tuple[str, str], str], dict[str, str]]:
    """Per (device, step): its outcome, and the message of each failure; the
    suite's properties."""
    suite = ElementTree.parse(junit).getroot().find("testsuite")
    assert suite is not None
    results: dict[tuple[str, str], str] = {}
    messages: dict[tuple[str, str], str] = {}
    for case in suite.iter("testcase"):
        step, _, device = case.attrib["name"].partition("[")
        key = (device.rstrip("]"), step)
        outcome = "passed"
        for kind in ("failure", "skipped", "error"):
            found = case.find(kind)
            if found is not None:
                outcome = kind
                messages[key] = found.attrib.get("message", "")
        results[key] = outcome
    properties = {p.attrib["name"]: p.attrib["value"] for p in suite.iter("property")}
    return results, messages, properties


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
        run, junit = run_example(folder, "--tarkel-port", tarkel_sim.port, "--tarkel-baud", "9600",
                                 "--tarkel-addresses", "0,1,5")
        assert run.returncode == 1, run.stdout + run.stderr  # some tests failed
        results, _, properties = outcomes(junit)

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


# Lines where some expected devices cannot be inspected: each of them fails
# its first step with its address and the reason, its later steps are
# skipped, and the run fails; a healthy device beside them still passes.
# (simulator devices and options, addresses expected, per failing address
# the words its failure must name)
BROKEN_LINES = {
    "all silent": ([0, 1], ["--silent", "0,1"], "0,1", {0: ("absent", "NO_ANSWER"), 1: ("absent", "NO_ANSWER")}),
    "all garbled": ([0, 3], ["--corrupt", "1"], "0,3", {0: ("garbled", "BAD_FRAME"), 3: ("garbled", "BAD_FRAME")}),
    "one missing": ([0], ["--auto-feed", "--feed-delay", "100"], "0,4", {4: ("absent", "NO_ANSWER")}),
    "reset refused": ([2], ["--fail-rate", "RESET=1:BUSY"], "2", {2: ("refused", "DEVICE+BUSY")}),
}


@pytest.mark.parametrize("case", BROKEN_LINES)
def test_example_fails_for_a_missing_or_garbled_device(case: str, request: pytest.FixtureRequest) -> None:
    devices, args, expected, broken = BROKEN_LINES[case]
    with Simulator(find_simulator(request.config), devices=devices, args=args) as simulator, \
            tempfile.TemporaryDirectory(prefix="tarkel-inspection-") as folder:
        run, junit = run_example(folder, "--tarkel-port", simulator.port, "--tarkel-addresses", expected,
                                 env_port_dir=str(simulator.port_dir))
        assert run.returncode == 1, run.stdout + run.stderr
        results, messages, _ = outcomes(junit)
    expected_results: dict[tuple[str, str], str] = {}
    for address in [int(a) for a in expected.split(",")]:
        steps = {(f"address{address}", step): "passed" for step in STEPS}
        if address in broken:
            steps = {(f"address{address}", step): "skipped" for step in STEPS}
            steps[(f"address{address}", STEPS[0])] = "failure"
            outcome, result_name = broken[address]
            message = messages[(f"address{address}", STEPS[0])]
            assert f"address {address}: {outcome} ({result_name})" in message, message
        expected_results |= steps
    assert results == expected_results


def test_example_collects_without_a_line() -> None:
    """Collecting probes nothing: no port is named, and no line is needed."""
    with tempfile.TemporaryDirectory(prefix="tarkel-inspection-") as folder:
        run, _ = run_example(folder, "--collect-only", "--tarkel-addresses", "0,5")
    assert run.returncode == 0, run.stdout + run.stderr
    assert "14 tests collected" in run.stdout
