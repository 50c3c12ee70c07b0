"""The device object (bus.device(3)), the package's logger and the warning
for a bus left open."""

from __future__ import annotations

import gc
import inspect
import logging
import subprocess
import sys
import warnings

import pytest

import tarkel
from tarkel.testing import Simulator

FIRMWARE = "DEV V1.4"


def test_a_device_has_every_call_of_the_bus_without_the_address() -> None:
    for name, method in inspect.getmembers(tarkel.Bus, inspect.isfunction):
        parameters = list(inspect.signature(method).parameters.values())
        if name.startswith("_") or len(parameters) < 2 or parameters[1].name != "address":
            continue
        if name in ("capture", "capture_back", "device"):  # deprecated names are not repeated
            continue
        assert hasattr(tarkel.Device, name), name
        of_device = list(inspect.signature(getattr(tarkel.Device, name)).parameters.values())
        assert [(p.name, p.annotation, p.default) for p in of_device[1:]] == \
            [(p.name, p.annotation, p.default) for p in parameters[2:]], name


@pytest.mark.tarkel_sim(devices=[0, 5], firmware=FIRMWARE)
def test_a_device_talks_to_its_own_address(tarkel_sim: Simulator) -> None:
    with tarkel.open(tarkel_sim.port) as bus:
        five = bus.device(5)
        assert (five.address, five.bus) == (5, bus) and "tarkel.Device 5" in repr(five)
        assert five.reset() == FIRMWARE
        tarkel_sim.insert(5, "front", "1d", "4006381333931")
        five.move(tarkel.Position.SCAN)
        assert five.read_barcode() == "4006381333931"
        five.set_termination(tarkel.Termination.PRINT)
        assert five.query_state().card_position is tarkel.CardPosition.PRINT
        assert bus.query_state(0).card_position is tarkel.CardPosition.READ  # the other device untouched
        with pytest.raises(tarkel.NoAnswer) as absent:
            bus.device(3).query_state()
        assert absent.value.address == 3
        moved = bus.device(0).set_address(9)
        assert moved.address == 9 and moved.reset() == FIRMWARE
        with pytest.raises(ValueError):
            bus.device(16)
        with pytest.raises(TypeError):
            five.move(tarkel.Termination.PRINT)  # type: ignore[arg-type]
    with pytest.raises(tarkel.PortClosed) as closed:
        five.eject()
    assert closed.value.address == 5


@pytest.mark.tarkel_sim(devices=[0], args=["--fail-rate", "EJECT_OUT=1:BUSY"])
def test_calls_and_frames_go_to_the_tarkel_logger(tarkel_sim: Simulator, caplog: pytest.LogCaptureFixture) -> None:
    caplog.set_level(logging.DEBUG, logger="tarkel")
    with tarkel.open(tarkel_sim.port) as bus:
        bus.reset(0)
        with tarkel.trace_calls(lambda record: None):
            bus.query_state(0)
        with pytest.raises(tarkel.NoAnswer):
            bus.reset(4)
        with pytest.raises(tarkel.Refused):
            bus.eject(0)
    got = [(r.name, r.levelname, r.getMessage()) for r in caplog.records]
    port = tarkel_sim.port
    assert got[0] == ("tarkel", "INFO", f"opened {port} at 9600 baud")
    assert ("tarkel", "DEBUG", f"{port} address 0 Tarkel_Reset: OK") in got
    # The fixture traces the test's calls, so each one's frames are logged,
    # once however many traces run.
    frames = [message for name, level, message in got if name == "tarkel.trace"]
    assert [frame.split(":")[0] for frame in frames] == [
        f"{port} address 0 RESET", f"{port} address 0 QUERY_STATE", f"{port} address 4 RESET",
        f"{port} address 0 EJECT_OUT"]
    assert frames[1].startswith(f"{port} address 0 QUERY_STATE: sent a5 00 ") and frames[1].endswith(": OK")
    assert frames[2].endswith("received -: NO_ANSWER")
    assert ("tarkel", "WARNING", f"{port} address 4 Tarkel_Reset: NO_ANSWER") in got
    assert ("tarkel", "INFO", f"{port} address 0 Tarkel_EjectCardOut: DEVICE+BUSY") in got
    assert got[-1] == ("tarkel", "INFO", f"closing {port}")


def test_a_bus_left_open_warns(tarkel_sim: Simulator) -> None:
    bus = tarkel.open(tarkel_sim.port)
    with pytest.warns(ResourceWarning, match=f"unclosed <tarkel.Bus {tarkel_sim.port} 9600 baud, open>"):
        del bus
        gc.collect()
    with warnings.catch_warnings():
        warnings.simplefilter("error", ResourceWarning)
        with tarkel.open(tarkel_sim.port) as closed:
            closed.reset(0)
        del closed
        gc.collect()
    # The collector closed the first: the port opens again.
    with tarkel.open(tarkel_sim.port) as again:
        assert again.reset(0)


def test_an_unconfigured_script_gets_no_log_lines(tarkel_sim: Simulator) -> None:
    # Without a handler of the script's own, logging would print warnings on
    # stderr by its last resort; a library leaves that choice to the script.
    script = ("import sys, tarkel\n"
              "with tarkel.open(sys.argv[1]) as bus:\n"
              "    print(bus.probe([0, 4]))\n")
    run = subprocess.run([sys.executable, "-c", script, tarkel_sim.port], capture_output=True, text=True, timeout=60)
    assert (run.returncode, run.stdout, run.stderr) == (0, "{0: 'TARKEL-SIM V1.0'}\n", "")
