"""The tables the package keeps as data against the C++ ones of this build:
bus facts, the result name of every code, the console's status labels, the
device-text decoding of every GBK byte pair, and the package's version."""

from __future__ import annotations

import json
import os
import subprocess
import tempfile
from pathlib import Path
from typing import Any

import pytest

import tarkel
from tarkel import bus_facts


def tool(variable: str) -> str:
    path = os.environ.get(variable)
    if not path:
        pytest.skip(f"${variable} names no program of the build (run through ctest)")
    return path


@pytest.fixture(scope="module")
def facts() -> dict[str, Any]:
    output = subprocess.run([tool("TARKEL_FACTS_DUMP")], check=True, capture_output=True, text=True).stdout
    result: dict[str, Any] = json.loads(output)
    return result


def test_bus_facts_are_those_of_the_library(facts: dict[str, Any]) -> None:
    assert bus_facts.ADDRESS_COUNT == facts["addressCount"]
    assert list(bus_facts.BAUD_RATES) == facts["baudRates"]
    assert bus_facts.DEFAULT_BAUD == facts["defaultBaud"]
    assert bus_facts.COMMANDS == facts["commands"]
    names = {int(code): name for code, name in facts["resultNames"].items()}
    assert {code: bus_facts.result_name(code) for code in names} == names
    for name, code in bus_facts.COMMANDS.items():
        assert bus_facts.command_name(code) == name
    assert bus_facts.command_name(0x12) == "UNKNOWN"


def test_open_failures_and_shown_port_names_are_the_librarys(facts: dict[str, Any]) -> None:
    assert [bus_facts.OPEN_FAILURES[code] for code in range(1, len(facts["openFailures"]) + 1)] == facts["openFailures"]
    assert len(bus_facts.OPEN_FAILURES) == len(facts["openFailures"])
    assert bus_facts.open_failure(999) == "open failed"
    for name, shown in facts["redactedNames"].items():
        assert bus_facts.redacted_port_name(name) == shown, name


def test_exceptions_carry_the_reports_result_names(facts: dict[str, Any]) -> None:
    kinds = {1: tarkel.ParameterError, 2: tarkel.PortClosed, 3: tarkel.NoAnswer, 4: tarkel.BadFrame,
             5: tarkel.PortGone, 6: tarkel.PortFailed, 7: tarkel.ReentrantCall, 0x104: tarkel.Refused,
             0x1FF: tarkel.Refused, 0x100: tarkel.DeviceError, 77: tarkel.DeviceError}
    from tarkel.errors import error_for

    for code, kind in kinds.items():
        error = error_for("Tarkel_Reset", 2, code)
        assert type(error) is kind
        assert error.result_name == facts["resultNames"][str(code)]


def test_status_captions_are_the_consoles(facts: dict[str, Any]) -> None:
    for block in facts["statusBlocks"]:
        status = tarkel.Status.decode(bytes(block["bytes"]))
        assert status.captions(english=True) == block["english"]
        assert status.captions(english=False) == block["chinese"]


def test_status_fields_follow_the_bytes() -> None:
    status = tarkel.Status.decode(bytes([0x05, 0x31, 0x31, 0x31, 0x35, 59]))
    assert status.sensors == (True, False, True) and status.channel is tarkel.Sensor.HAVE_CARD
    assert (status.card_in_position, status.entry, status.machine, status.card_position) == (
        tarkel.CardInPosition.NORMAL, tarkel.EntryState.DISABLED, tarkel.MachineState.FAULT,
        tarkel.CardPosition.UNKNOWN)
    assert status.auto_eject_time == 59 and status.raw[4] == 0x35
    # Every stop position the typed API sets reads back typed; the console's
    # caption still calls the print position undefined.
    for where in tarkel.Termination:
        stops = tarkel.Status.decode(bytes([0, 0x30, 0x30, 0x30, where.value, 0]))
        assert stops.card_position is tarkel.CardPosition[where.name]
    assert stops.captions()[7] == "CARD POSITION, value = 50 UNKNOW VALUE"
    with pytest.raises(ValueError):
        tarkel.Status.decode(b"\0\0")


def test_device_text_is_decoded_as_the_console_does_for_every_gbk_pair() -> None:
    with tempfile.TemporaryDirectory(prefix="tarkel-pairs-") as folder:
        pairs = Path(folder) / "pairs.txt"
        subprocess.run([tool("TARKEL_DEVICE_TEXT_CHECK"), "--pairs", str(pairs)], check=True, capture_output=True)
        lines = pairs.read_text(encoding="utf-8").splitlines()
    assert len(lines) == 126 * 191
    differ = []
    for line in lines:
        code, _, expected = line.partition(" ")
        got = tarkel.decode_device_text(bytes.fromhex(code) + b"\0")
        if got != expected:
            differ.append((code, expected, got))
    assert differ == []


@pytest.mark.parametrize("data, text", [
    (b"\xb9\xcc\xbc\xfe V2\0", "固件 V2"),
    (b"123\r\n456\0", "123\\r\\n456"),
    (b"a\tb\x01\x1b\x7fc\0", "a\\tb\\x01\\x1B\\x7Fc"),
    (b"X\n12:00\xa3\xbaFAKE\0", "X\\n12:00：FAKE"),
    (b"\x81" b"0\0", "\\x810"),
    (b"OK\xb9\0", "OK\\xB9"),
    (b"\xa2\xab" b"A\xa2\xab\0", "\\xA2獳\\xA2\\xAB"),
    (b"AB\0CD", "AB"),
])
def test_device_text_sequences(data: bytes, text: str) -> None:
    assert tarkel.decode_device_text(data) == text


def test_version_is_the_projects() -> None:
    version = os.environ.get("TARKEL_PROJECT_VERSION")
    if not version:
        pytest.skip("$TARKEL_PROJECT_VERSION not set (run through ctest)")
    assert tarkel.__version__ == version
