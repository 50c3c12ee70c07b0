"""Incoming inspection of card dispensers, as a pytest file.

Every dispenser the bench should have (``--tarkel-addresses``) goes through
the same steps, and each step of each device is one test, so the JUnit file
has a result per device and step (``test_3_scan_barcode[address5]``), and
the firmware version, the barcode read and the retain count of each device
as properties of the test suite (``address5 firmware``):

 1. the device answered the probe's reset (not absent, garbled or refusing),
    and its firmware version is one this lab accepts;
 2. card entry allowed, the machine reports no fault, and a card comes in;
 3. the card moves to the scan position and its barcode has a known format;
 4. the card moves to the front clamp;
 5. the sensors see it there, and only there;
 6. the card is ejected, and the channel is empty;
 7. the retain bin's counter is read.

A step that fails skips the later steps of that device; a device that is
missing or answers garbage fails its first step with the address and the
reason, so a dead line cannot pass. The line is probed when the first step
runs, not while pytest collects (``--collect-only`` needs no line). Run it
on a bench (the JUnit file beside the devices' papers)::

    pytest-3 incoming_inspection.py --tarkel-port COM3 --tarkel-addresses 0,1,5 --junitxml=inspection-COM3.xml

or against the simulator, which feeds a card into each empty device::

    tarkel_sim --port COM7 --devices 0,1,5 --auto-feed --feed-delay 200 &
    pytest-3 incoming_inspection.py --tarkel-port COM7 --tarkel-addresses 0,1,5 --junitxml=inspection.xml

Copy it and change the settings below to the lab's own.
"""

from __future__ import annotations

import contextlib
import os
import re
import time
from typing import Callable, Iterator, Optional

import pytest

import tarkel

# ---- the lab's settings ------------------------------------------------------------

# Firmware versions this lab accepts (searched in the reset's version text).
ACCEPTED_VERSION = re.compile(r"V\d+\.\d+")
# How long an operator has to insert a card (seconds).
CARD_TIMEOUT = float(os.environ.get("INSPECTION_CARD_TIMEOUT", "60"))
# Barcodes of the lab's test cards: EAN-13 with a good check digit, or the QR text.
QR_FORMAT = re.compile(r"[A-Z0-9-]+/A\d{2}/N\d{6}")
# Most cards a device may have retained when it arrives: new devices come with
# an empty bin (a lab that receives repaired ones allows more).
MOST_RETAINED = 0


def ean13_valid(code: str) -> bool:
    if not re.fullmatch(r"\d{13}", code):
        return False
    total = sum(int(digit) * (1 if i % 2 == 0 else 3) for i, digit in enumerate(code[:12]))
    return (10 - total % 10) % 10 == int(code[12])


# ---- the devices on the line --------------------------------------------------------

def port_of(config: pytest.Config) -> tuple[str, int]:
    port = config.getoption("tarkel_port")
    if not port:
        raise pytest.UsageError("name the bench's port: --tarkel-port COMn (and --tarkel-baud N)")
    return str(port), int(config.getoption("tarkel_baud"))


def addresses_of(config: pytest.Config) -> list[int]:
    addresses: Optional[list[int]] = config.getoption("tarkel_addresses")
    if not addresses:
        raise pytest.UsageError("name the addresses of the devices on the bench: --tarkel-addresses 0,1,5")
    return addresses


def pytest_generate_tests(metafunc: pytest.Metafunc) -> None:
    """One set of steps per address the bench should have."""
    if "address" in metafunc.fixturenames:
        metafunc.parametrize("address", addresses_of(metafunc.config), ids=lambda a: f"address{a}", scope="class")


@pytest.fixture(scope="session")
def bus(pytestconfig: pytest.Config) -> Iterator[tarkel.Bus]:
    port, baud = port_of(pytestconfig)
    with tarkel.open(port, baud=baud) as opened:
        yield opened


@pytest.fixture(scope="session")
def probed(bus: tarkel.Bus, pytestconfig: pytest.Config) -> dict[int, tarkel.ProbeResult]:
    """Every expected address reset once, before the first step: found, or
    absent, garbled or refusing, with the reason."""
    return bus.probe_outcomes(addresses_of(pytestconfig))


class Inspected:
    """One device under inspection: its calls (a :class:`tarkel.Device`,
    which takes no address) and what the steps so far found out."""

    def __init__(self, dispenser: tarkel.Device) -> None:
        self.dispenser = dispenser
        self.address = dispenser.address
        self.failed_step: Optional[str] = None

    @contextlib.contextmanager
    def step(self, name: str) -> Iterator[tarkel.Device]:
        if self.failed_step is not None:
            pytest.skip(f"device {self.address} failed the step '{self.failed_step}'")
        try:
            yield self.dispenser
        except (Exception, pytest.fail.Exception):  # pytest.fail is no Exception
            self.failed_step = name
            raise


@pytest.fixture(scope="class")
def device(bus: tarkel.Bus, address: int) -> Inspected:
    return Inspected(bus.device(address))


def wait_until(check: Callable[[], bool], timeout: float) -> bool:
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if check():
            return True
        time.sleep(0.1)
    return check()


# ---- the steps ---------------------------------------------------------------------


class TestIncomingInspection:
    def test_1_reset_and_version(self, probed: dict[int, tarkel.ProbeResult], device: Inspected,
                                 record_testsuite_property: Callable[[str, object], None]) -> None:
        with device.step("reset"):
            probe = probed[device.address]
            if probe.version is None:
                pytest.fail(f"device at {probe}")
            version = probe.version
            record_testsuite_property(f"address{device.address} firmware", version)
            assert ACCEPTED_VERSION.search(version), f"firmware '{version}' is not accepted"

    def test_2_allow_entry_and_wait_for_card(self, device: Inspected) -> None:
        with device.step("card entry") as dispenser:
            dispenser.set_entry(True)
            status = dispenser.query_state()
            assert status.machine is tarkel.MachineState.NORMAL, "the machine reports a fault"
            assert status.entry is tarkel.EntryState.ENABLED
            print(f"insert a card into device {device.address}")
            assert wait_until(lambda: dispenser.query_state().has_card, CARD_TIMEOUT), \
                f"no card within {CARD_TIMEOUT:g} s"

    def test_3_scan_barcode(self, device: Inspected,
                            record_testsuite_property: Callable[[str, object], None]) -> None:
        with device.step("scan") as dispenser:
            dispenser.move(tarkel.Position.SCAN)
            code = dispenser.read_barcode()
            record_testsuite_property(f"address{device.address} barcode", code)
            assert ean13_valid(code) or QR_FORMAT.fullmatch(code), f"barcode '{code}' has no known format"

    def test_4_move_to_front_clamp(self, device: Inspected) -> None:
        with device.step("front clamp") as dispenser:
            dispenser.eject_front()

    def test_5_sensors_at_front_clamp(self, device: Inspected) -> None:
        with device.step("sensors") as dispenser:
            status = dispenser.query_state()
            assert status.sensors == (True, False, False), f"sensors {status.captions()[:3]}"
            assert status.has_card

    def test_6_eject(self, device: Inspected) -> None:
        with device.step("eject") as dispenser:
            dispenser.eject()
            status = dispenser.query_state()
            assert status.channel is tarkel.Sensor.EMPTY and not status.has_card

    def test_7_retain_bin(self, device: Inspected,
                          record_testsuite_property: Callable[[str, object], None]) -> None:
        with device.step("retain bin") as dispenser:
            count = dispenser.read_retain_count()
            record_testsuite_property(f"address{device.address} retain count", count)
            assert count <= MOST_RETAINED, f"{count} cards in the retain bin"
