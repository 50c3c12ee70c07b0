"""Every call of the package against the simulator: its success path, and
each kind of failure as its exception with call, address and result name."""

from __future__ import annotations

import ctypes.util
import errno
import json
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path
from typing import Callable

import pytest

import tarkel
from tarkel.testing import Simulator

FIRMWARE = "PY TEST V2"


@pytest.mark.tarkel_sim(devices=[0, 5], firmware=FIRMWARE)
def test_every_call_succeeds_and_does_what_it_says(tarkel_sim: Simulator) -> None:
    with tarkel.open(tarkel_sim.port, baud=115200) as bus:
        assert bus.probe() == {0: FIRMWARE, 5: FIRMWARE}
        assert bus.reset(5) == FIRMWARE

        bus.set_entry(0, False)
        assert bus.query_state(0).entry is tarkel.EntryState.DISABLED
        bus.set_entry(0, True)
        for where in tarkel.Termination:  # each stop position reads back as set
            bus.set_termination(0, where)
            assert bus.query_state(0).card_position is tarkel.CardPosition[where.name]
        bus.set_termination(0, tarkel.Termination.READ)

        tarkel_sim.insert(0, "front", "1d", "4006381333931")
        status = bus.query_state(0)
        assert status.has_card and status.sensors == (False, True, False)
        assert status.channel is tarkel.Sensor.HAVE_CARD
        assert status.raw == bytes([0x02, 0x31, 0x30, 0x30, 0x30, 0])

        bus.move(0, tarkel.Position.SCAN)
        assert bus.query_state(0).sensors == (True, True, False)
        assert bus.read_barcode(0) == "4006381333931"
        assert bus.read_barcode_bytes(0) == b"4006381333931"
        bus.set_reader_mode(0, tarkel.ReaderMode.ONLY_QR)
        with pytest.raises(tarkel.Refused) as unreadable:
            bus.read_barcode(0)
        assert unreadable.value.status_name == "BARCODE_UNREADABLE"
        bus.set_reader_mode(0, tarkel.ReaderMode.ALL_ON)

        bus.move(0, tarkel.Position.PRINT1)
        assert bus.query_state(0).sensors == (False, True, True)
        bus.eject_front(0)
        assert bus.query_state(0).sensors == (True, False, False)
        bus.move_to_rear(0)
        assert bus.query_state(0).sensors == (False, False, True)

        bus.clear_retain_count(0)
        bus.retain(0)
        assert not bus.query_state(0).has_card
        assert bus.read_retain_count(0) == 1
        bus.clear_retain_count(0)
        assert bus.read_retain_count(0) == 0

        bus.set_auto_eject_time(0, 17)
        assert bus.query_state(0).auto_eject_time == 17
        bus.factory_reset(0)
        assert bus.query_state(0).auto_eject_time == 0

        tarkel_sim.insert(0, "front")
        bus.eject(0)
        assert not bus.query_state(0).has_card

        bus.set_address(5, 9)
        assert bus.reset(9) == FIRMWARE
        with pytest.raises(tarkel.NoAnswer):
            bus.reset(5)


@pytest.mark.tarkel_sim(devices=[0])
def test_old_names_of_the_card_moves_warn_and_still_work(tarkel_sim: Simulator) -> None:
    """capture() and capture_back() were the names of retain() and
    move_to_rear() before "capture" came to mean a pcapng file only; scripts
    that use them keep working and are told the new name."""
    with tarkel.open(tarkel_sim.port) as bus:
        cases: list[tuple[Callable[[int], None], str, Callable[[], bool]]] = [
            (bus.capture_back, "Bus.move_to_rear()", lambda: bus.query_state(0).sensors == (False, False, True)),
            (bus.capture, "Bus.retain()",
             lambda: not bus.query_state(0).has_card and bus.read_retain_count(0) == 1),
        ]
        for old, new, done in cases:
            bus.clear_retain_count(0)
            tarkel_sim.insert(0, "front")
            with pytest.warns(DeprecationWarning, match=re.escape(new)) as warned:
                old(0)
            assert [Path(w.filename).name for w in warned] == [Path(__file__).name], "the warning names the caller"
            assert done(), new
            if bus.query_state(0).has_card:
                bus.retain(0)


def test_trace_log_on_and_off(tarkel_sim: Simulator) -> None:
    with tempfile.TemporaryDirectory(prefix="tarkel-log-") as folder, tarkel.open(tarkel_sim.port) as bus:
        tarkel.set_log(folder)
        try:
            bus.query_state(0)
        finally:
            tarkel.set_log(None)
        bus.query_state(0)
        lines = [line for log in Path(folder).iterdir() for line in log.read_text().splitlines()]
        assert len([line for line in lines if "cmd=QUERY_STATE" in line]) == 1
        with pytest.raises(tarkel.ParameterError) as refused:
            tarkel.set_log("relative/folder")
        assert refused.value.result_name == "PARAM" and isinstance(refused.value, ValueError)


@pytest.mark.tarkel_sim(devices=[0, 1], args=["--fail-rate", "EJECT_OUT=1:BUSY"])
def test_refusals_carry_the_status(tarkel_sim: Simulator) -> None:
    with tarkel.open(tarkel_sim.port) as bus:
        cases: list[tuple[Callable[[], object], str, int, int, str]] = [
            (lambda: bus.eject_front(1), "Tarkel_EjectCardFront", 1, 4, "DEVICE+NO_CARD"),
            (lambda: bus.eject(0), "Tarkel_EjectCardOut", 0, 8, "DEVICE+BUSY"),
            (lambda: bus.set_auto_eject_time(1, 60), "Tarkel_SetAutoEjectTime", 1, 3, "DEVICE+BAD_PARAMETER"),
        ]
        for call, name, address, status, result_name in cases:
            with pytest.raises(tarkel.Refused) as refused:
                call()
            error = refused.value
            assert (error.call, error.address, error.result_name) == (name, address, result_name)
            assert (error.status, error.result) == (status, 0x100 + status)
            assert str(error) == f"{name} at address {address}: {result_name}"


def test_absent_address_is_no_answer(tarkel_sim: Simulator) -> None:
    with tarkel.open(tarkel_sim.port, baud=115200) as bus:
        with pytest.raises(tarkel.NoAnswer) as missing:
            bus.query_state(3)
        assert (missing.value.call, missing.value.address, missing.value.result_name) == (
            "Tarkel_QueryState", 3, "NO_ANSWER")
        assert bus.probe() == {0: "TARKEL-SIM V1.0"}


@pytest.mark.tarkel_sim(args=["--corrupt", "1"])
def test_corrupted_answer_is_bad_frame(tarkel_sim: Simulator) -> None:
    with tarkel.open(tarkel_sim.port) as bus:
        with pytest.raises(tarkel.BadFrame) as bad:
            bus.query_state(0)
        assert bad.value.result_name == "BAD_FRAME"
        assert bus.probe() == {}


def test_unplugged_port_is_gone_until_opened_again(tarkel_sim: Simulator) -> None:
    with tarkel.open(tarkel_sim.port) as bus:
        bus.query_state(0)
        tarkel_sim.unplug(0.5)
        for _ in range(2):  # and every later call on that bus
            with pytest.raises(tarkel.PortGone) as gone:
                bus.query_state(0)
            assert gone.value.result_name == "PORT_GONE"
        with pytest.raises(tarkel.PortGone):
            bus.probe()
    tarkel_sim.wait_plugged()
    with tarkel.open(tarkel_sim.port) as bus:
        assert bus.query_state(0).machine is tarkel.MachineState.NORMAL


def test_faults_and_silence_set_on_the_control_line(tarkel_sim: Simulator) -> None:
    with tarkel.open(tarkel_sim.port) as bus:
        tarkel_sim.fault(0)
        assert bus.query_state(0).machine is tarkel.MachineState.FAULT
        assert tarkel_sim.insert(0, "rear") == "insert 0: refused: machine fault"
        with pytest.raises(tarkel.Refused) as fault:
            bus.move(0, tarkel.Position.SCAN)
        assert fault.value.result_name == "DEVICE+MACHINE_FAULT"
        tarkel_sim.fault(0, on=False)
        tarkel_sim.silent(0)
        with pytest.raises(tarkel.NoAnswer):
            bus.reset(0)
        tarkel_sim.silent(0, on=False)
        assert bus.reset(0)


def test_open_failures() -> None:
    with tempfile.TemporaryDirectory(prefix="tarkel-ports-") as empty:
        previous = os.environ.get("TARKEL_PORT_DIR")
        os.environ["TARKEL_PORT_DIR"] = empty
        try:
            with pytest.raises(tarkel.PortOpenError) as missing:
                tarkel.open("COM9")
            assert (missing.value.port, missing.value.baud) == ("COM9", 9600)
            assert isinstance(missing.value, OSError)
            # The library's reason, naming the link it looked for.
            link = os.path.join(empty, "COM9")
            assert missing.value.code == 3
            assert missing.value.reason.startswith(f"no such port: {link} is missing; make it with: tarkel_ports link COM9")
            assert str(missing.value) == f"cannot open COM9 at 9600 baud: {missing.value.reason}"

            with pytest.raises(tarkel.PortOpenError) as absent:
                tarkel.open(os.path.join(empty, "ttyUSB7"), baud=19200)
            assert (absent.value.code, absent.value.os_error, absent.value.errno) == (3, errno.ENOENT, errno.ENOENT)

            # A password given in a URL is never shown.
            with pytest.raises(tarkel.PortOpenError) as secret:
                tarkel.open("rfc2217://user:se?cret@127.0.0.1:1")
            assert secret.value.code == 1
            assert secret.value.port == "rfc2217://***@127.0.0.1:1"
            assert "cret" not in str(secret.value) and "cret" not in secret.value.reason
        finally:
            if previous is None:
                del os.environ["TARKEL_PORT_DIR"]
            else:
                os.environ["TARKEL_PORT_DIR"] = previous


def test_bad_arguments_fail_before_any_byte_is_sent(tarkel_sim: Simulator) -> None:
    with tarkel.open(tarkel_sim.port) as bus, tarkel.trace_calls() as trace:
        cases: list[tuple[Callable[[], object], type[Exception]]] = [
            (lambda: bus.reset(16), ValueError),
            (lambda: bus.query_state(-1), ValueError),
            (lambda: bus.query_state(True), TypeError),
            (lambda: bus.eject("0"), TypeError),  # type: ignore[arg-type]
            (lambda: bus.move(0, 0x31), ValueError),  # type: ignore[arg-type]
            (lambda: bus.set_termination(0, 0x40), ValueError),  # type: ignore[arg-type]
            (lambda: bus.set_reader_mode(0, 0x37), ValueError),  # type: ignore[arg-type]
            (lambda: bus.set_address(0, 16), ValueError),
            (lambda: bus.set_auto_eject_time(0, 256), ValueError),
            (lambda: bus.factory_reset(0, -1), ValueError),
            (lambda: bus.set_entry(0, 1), TypeError),  # type: ignore[arg-type]
            # Another enum's member, though its code is one of these: TypeError.
            (lambda: bus.move(0, tarkel.Termination.PRINT), TypeError),  # type: ignore[arg-type]
            (lambda: bus.set_reader_mode(0, tarkel.Position.SCAN), TypeError),  # type: ignore[arg-type]
            (lambda: bus.set_termination(0, tarkel.ReaderMode.ONLY_1D), TypeError),  # type: ignore[arg-type]
            (lambda: bus.set_termination(0, tarkel.CardPosition.READ), TypeError),  # type: ignore[arg-type]
            (lambda: bus.move(0, 50.0), TypeError),  # type: ignore[arg-type]
            (lambda: tarkel.open(tarkel_sim.port, baud=1234), ValueError),
            (lambda: tarkel.open(tarkel_sim.port, baud=115201), ValueError),
        ]
        for call, kind in cases:
            with pytest.raises(kind):
                call()
        bus.close()
        assert bus.closed
        bus.close()  # a second close does nothing
        closed_calls: list[Callable[[], object]] = [lambda: bus.reset(0), lambda: bus.query_state(0),
                                                    lambda: bus.eject(0), lambda: bus.read_barcode(0), bus.probe]
        for closed_call in closed_calls:
            with pytest.raises(tarkel.PortClosed) as closed:
                closed_call()
            assert (closed.value.result_name, closed.value.address) == ("HANDLE", 0)
    assert trace.records == []
    record = tarkel_sim.record()
    assert [a["commands"] for a in record["addresses"]] == [{}] and record["discardedBytes"] == 0


def test_calls_from_a_trace_callback_are_refused(tarkel_sim: Simulator) -> None:
    refusals: list[str] = []

    def call_back(record: tarkel.TraceRecord) -> None:
        try:
            bus.query_state(0)
        except tarkel.ReentrantCall as error:
            refusals.append(error.result_name)

    with tarkel.open(tarkel_sim.port) as bus:
        with bus.trace(call_back):
            bus.reset(0)
        assert refusals == ["REENTRANT"]


# Calls with a mistake in their arguments, made where no library can be
# loaded: each raises its argument error, not the loader's OSError (wrong
# type TypeError, wrong value ValueError).
BEFORE_THE_LIBRARY = """
import json, sys, tarkel
calls = {
    "baud 1234": lambda: tarkel.open("COM1", baud=1234),
    "baud '9600'": lambda: tarkel.open("COM1", baud="9600"),
    "baud True": lambda: tarkel.open("COM1", baud=True),
    "port 3": lambda: tarkel.open(3),
    "port with NUL": lambda: tarkel.open("COM\\0"),
    "log folder 5": lambda: tarkel.set_log(5),
    "capture path 5": lambda: tarkel.write_pcapng(5, []),
    "good arguments": lambda: tarkel.open("COM1", baud=9600),
}
raised = {}
for name, call in calls.items():
    try:
        call()
    except Exception as error:
        raised[name] = [type(error).__name__, str(error)]
json.dump(raised, sys.stdout)
"""


def run_without_library(library: str) -> dict[str, list[str]]:
    run = subprocess.run([sys.executable, "-c", BEFORE_THE_LIBRARY], capture_output=True, text=True, timeout=60,
                         env={**os.environ, "TARKEL_DLL": library})
    assert run.returncode == 0, run.stderr
    raised: dict[str, list[str]] = json.loads(run.stdout)
    return raised


def test_arguments_are_checked_before_the_library_is_loaded(tmp_path: Path) -> None:
    missing = str(tmp_path / "libtarkel_dll.so.1")
    raised = run_without_library(missing)
    assert {name: kind for name, (kind, _) in raised.items()} == {
        "baud 1234": "ValueError", "baud '9600'": "TypeError", "baud True": "TypeError", "port 3": "TypeError",
        "port with NUL": "ValueError", "log folder 5": "TypeError", "capture path 5": "TypeError",
        "good arguments": "OSError"}
    assert raised["good arguments"][1].startswith(f"cannot load the device library {missing}")


def test_a_wrong_library_file_names_the_missing_function() -> None:
    other = ctypes.util.find_library("m")
    assert other is not None
    kind, message = run_without_library(other)["good arguments"]
    assert kind == "OSError"
    assert f"{other} has no function Tarkel_setlog: not the tarkel device library" in message, message
