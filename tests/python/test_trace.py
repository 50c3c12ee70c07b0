"""Trace records against the simulator's own record of the same run, and the
capture file they make as the project's dissector reads it."""

from __future__ import annotations

import collections
import inspect
import os
import pydoc
import shutil
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import Any, Callable, Final, cast

import pytest

import tarkel
from tarkel.testing import Simulator, find_simulator


def run_mixed_session(bus: tarkel.Bus) -> None:
    """Calls that end in every way: answered, refused, dropped, corrupted, absent."""
    calls: list[Callable[[], object]] = [lambda: bus.query_state(0), lambda: bus.read_retain_count(1),
                                         lambda: bus.eject(0)]
    for _ in range(20):
        for call in calls:
            try:
                call()
            except tarkel.DeviceError:
                pass
    with pytest.raises(tarkel.NoAnswer):
        bus.reset(4)


def sim_counts(record: dict[str, Any]) -> dict[tuple[int, str], dict[str, int]]:
    return {(entry["address"], name): {key: command[key] for key in ("seen", "ok", "refused", "dropped", "corrupted")}
            for entry in record["addresses"] for name, command in entry["commands"].items()}


def trace_counts(records: list[tarkel.TraceRecord]) -> dict[tuple[int, str], dict[str, int]]:
    outcome = {"OK": "ok", "NO_ANSWER": "dropped", "BAD_FRAME": "corrupted"}
    counts: dict[tuple[int, str], collections.Counter[str]] = collections.defaultdict(collections.Counter)
    for record in records:
        counter = counts[(record.address, record.command_name)]
        counter["seen"] += 1
        counter["refused" if record.result_name.startswith("DEVICE+") else outcome[record.result_name]] += 1
    keys = ("seen", "ok", "refused", "dropped", "corrupted")
    return {key: {k: counter[k] for k in keys} for key, counter in counts.items()}


@pytest.mark.tarkel_sim(devices=[0, 1],
                        args=["--drop-rate", "READ_RECYCLE_COUNT=0.3", "--corrupt", "0.2", "--seed", "11"])
def test_trace_records_match_the_simulators_record(tarkel_sim: Simulator) -> None:
    with tarkel.open(tarkel_sim.port, baud=115200) as bus, bus.trace() as trace:
        run_mixed_session(bus)
    records = trace.records
    assert len(records) == 61
    assert trace_counts(records) == sim_counts(tarkel_sim.record())
    results = {record.result_name for record in records}
    assert {"OK", "DEVICE+NO_CARD", "NO_ANSWER", "BAD_FRAME"} <= results

    for sequence, record in enumerate(records):
        assert record.port == tarkel_sim.port and record.sequence == sequence % 256
        assert record.request[:4] == bytes([0xA5, record.address, record.sequence, record.command])
        assert record.command == tarkel.bus_facts.COMMANDS[record.command_name]
        assert record.result_name == tarkel.bus_facts.result_name(record.result)
        assert record.received == record.discarded_before + record.answer + record.discarded_after
        if record.answer:
            assert record.answer[:4] == bytes([0x5A, record.address, record.sequence, record.command])
        assert (len(record.answer) > 0) == (record.result_name not in ("NO_ANSWER", "BAD_FRAME"))
        assert (len(record.received) > 0) == (record.result_name != "NO_ANSWER")
        assert 0 < record.duration < 1


def test_a_callback_sees_each_call_as_it_comes_and_traces_nest(tarkel_sim: Simulator) -> None:
    seen: list[str] = []
    with tarkel.open(tarkel_sim.port) as bus:
        with tarkel.trace_calls() as everything:
            with bus.trace(lambda record: seen.append(record.command_name)):
                bus.reset(0)
                bus.query_state(0)
            bus.read_retain_count(0)
        bus.read_retain_count(0)  # no trace any more
    assert seen == ["RESET", "QUERY_STATE"]
    assert [r.command_name for r in everything.records] == ["RESET", "QUERY_STATE", "READ_RECYCLE_COUNT"]


@pytest.mark.tarkel_sim(devices=[0], args=["--noise", "1", "--seed", "5"])
def test_capture_file_reads_in_tshark_with_the_dissector(tarkel_sim: Simulator) -> None:
    tshark = shutil.which("tshark")
    dissector = os.environ.get("TARKEL_WIRESHARK_DISSECTOR")
    if tshark is None or not dissector:
        pytest.skip("tshark or $TARKEL_WIRESHARK_DISSECTOR missing")
    with tarkel.open(tarkel_sim.port) as bus, bus.trace() as trace:
        bus.reset(0)
        bus.query_state(0)
        with pytest.raises(tarkel.NoAnswer):
            bus.query_state(2)
    with tempfile.TemporaryDirectory(prefix="tarkel-capture-") as folder:
        capture = Path(folder) / "bus.pcapng"
        trace.write_pcapng(str(capture))
        fields = subprocess.run(
            [tshark, "-2", "-X", f"lua_script:{dissector}", "-r", str(capture), "-T", "fields", "-E", "separator=,",
             "-E", "occurrence=l", "-e", "frame.packet_flags_direction", "-e", "tarkel.kind", "-e", "tarkel.address",
             "-e", "tarkel.command_name", "-e", "tarkel.checksum.status", "-e", "frame.comment",
             "-e", "tarkel.verdict", "-e", "tarkel.result"],
            check=True, capture_output=True, text=True, env={**os.environ, "HOME": folder}).stdout.splitlines()
    frames = [line.split(",") for line in fields]
    # Per answered call: request, the noise before the answer (discarded), the answer.
    kinds = [(f[0][-1], f[1], f[3]) for f in frames]
    assert kinds == [("2", "request", "RESET"), ("1", "", ""), ("1", "answer", "RESET"),
                     ("2", "request", "QUERY_STATE"), ("1", "", ""), ("1", "answer", "QUERY_STATE"),
                     ("2", "request", "QUERY_STATE")]
    # The records carry the library's segments, so the noise is named as such
    # (the library's writer: the same verdicts as tarkel_cycle --capture).
    assert all(f[5] == "noise; discarded by the library" and f[6] == "noise" for f in frames if f[1] == "")
    assert [f[7] for f in frames if f[1] == "request"] == ["OK", "OK", "NO_ANSWER"]
    assert all(f[4] == "1" for f in frames if f[1])
    for record in trace.records:
        assert b"".join(record.received[s.offset : s.offset + s.length] for s in record.segments) == record.received
        assert [s.kind for s in record.segments if s.kind == 3] == ([3] if record.answer else [])


def test_a_capture_that_cannot_be_written_raises_with_the_librarys_reason(tmp_path: Path) -> None:
    missing = tmp_path / "no-such-folder" / "bus.pcapng"
    with pytest.raises(OSError, match="^" + str(missing) + ": No such file or directory$"):
        tarkel.write_pcapng(str(missing), [])
    existing = tmp_path / "old.pcapng"
    existing.write_bytes(b"x" * 1000)
    tarkel.write_pcapng(existing, [])
    assert len(existing.read_bytes()) < 100 and existing.read_bytes()[:4] == bytes.fromhex("0a0d0d0a")


# ---- the same line captured by tarkel_cycle and by a script --------------------

def pcapng_packets(path: Path) -> list[tuple[str, int, bytes, tuple[str, ...]]]:
    """Every packet of a capture as (interface name, direction flag, bytes,
    comments): everything but the time stamps."""
    data = path.read_bytes()
    interfaces: list[str] = []
    packets: list[tuple[str, int, bytes, tuple[str, ...]]] = []
    position = 0
    while position < len(data):
        kind, total = struct.unpack_from("<II", data, position)
        body = data[position + 8 : position + total - 4]
        position += total

        def options(at: int) -> dict[int, list[bytes]]:
            found: dict[int, list[bytes]] = collections.defaultdict(list)
            while at + 4 <= len(body):
                code, length = struct.unpack_from("<HH", body, at)
                if code == 0:
                    break
                found[code].append(body[at + 4 : at + 4 + length])
                at += 4 + length + (-length % 4)
            return found

        if kind == 1:
            interfaces.append(options(8)[2][0].decode())
        elif kind == 6:
            interface, _high, _low, captured, _length = struct.unpack_from("<IIIII", body)
            found = options(20 + captured + (-captured % 4))
            packets.append((interfaces[interface], struct.unpack("<I", found[2][0])[0], body[20 : 20 + captured],
                            tuple(comment.decode() for comment in found[1])))
    return packets


# The call a request frame asks for, for a script to make it again (start,
# address, sequence, command, data length, data, checksum).
REPLAY: dict[str, Callable[[tarkel.Bus, int, bytes], object]] = {
    "RESET": lambda bus, address, data: bus.reset(address),
    "QUERY_STATE": lambda bus, address, data: bus.query_state(address),
    "MOVE_CARD": lambda bus, address, data: bus.move(address, tarkel.Position(data[0])),
    "EJECT_FRONT": lambda bus, address, data: bus.eject_front(address),
    "EJECT_OUT": lambda bus, address, data: bus.eject(address),
    "CAPTURE_BACK": lambda bus, address, data: bus.capture_back(address),
    "CAPTURE_OUT": lambda bus, address, data: bus.capture(address),
    "READ_RECYCLE_COUNT": lambda bus, address, data: bus.read_retain_count(address),
    "CLEAR_RECYCLE_COUNT": lambda bus, address, data: bus.clear_retain_count(address),
    "READ_BARCODE": lambda bus, address, data: bus.read_barcode_bytes(address),
}

# Echo and noise on every answer: segments the old Python writer could only
# call "unknown". The seed makes the second simulator answer the same calls
# with the same bytes.
LINE: Final = ["--echo", "--noise", "1", "--seed", "7"]


@pytest.mark.tarkel_sim(devices=[0], args=LINE)
def test_a_script_captures_the_same_packets_as_tarkel_cycle(tarkel_sim: Simulator, tmp_path: Path,
                                                           monkeypatch: pytest.MonkeyPatch) -> None:
    cycle = os.environ.get("TARKEL_CYCLE")
    if not cycle:
        pytest.skip("$TARKEL_CYCLE missing")
    tool_capture, script_capture = tmp_path / "tool.pcapng", tmp_path / "script.pcapng"
    subprocess.run([cycle, "--port", tarkel_sim.port, "--passes", "1", "--capture", str(tool_capture), "--quiet"],
                   check=True, capture_output=True, timeout=120)
    tool = pcapng_packets(tool_capture)
    requests = [packet[2] for packet in tool if packet[1] == 2]
    assert len(requests) > 16, "the probe and a pass"

    # The same calls, from a script, on a fresh simulator of the same line.
    names = {code: name for name, code in tarkel.bus_facts.COMMANDS.items()}
    with Simulator(find_simulator(None), port=tarkel_sim.port, devices=[0], args=LINE) as again:
        monkeypatch.setenv("TARKEL_PORT_DIR", str(again.port_dir))
        with tarkel.open(again.port) as bus, bus.trace() as trace:
            for request in requests:
                replay = REPLAY[names[request[3]]]
                try:
                    replay(bus, request[1], request[5 : 5 + request[4]])
                except tarkel.TarkelError:
                    pass
        trace.write_pcapng(str(script_capture))
    script = pcapng_packets(script_capture)
    assert {packet[3][0].split(":")[0] for packet in script} == {"tarkel-result", "tarkel-segment"}
    assert any(packet[3][0] == "tarkel-segment: echo" for packet in script)
    assert any(packet[3][0] == "tarkel-segment: noise" for packet in script)
    assert script == tool


def test_a_callback_stops_its_own_trace(request: pytest.FixtureRequest, monkeypatch: pytest.MonkeyPatch) -> None:
    # Not the fixture: the plugin traces its tests, and the hook must be free to go.
    unraisable: list[str] = []  # an exception in a callback is printed and dropped: none may happen
    monkeypatch.setattr(sys, "unraisablehook", lambda hook: unraisable.append(repr(hook.exc_value)))
    seen: list[str] = []

    def first_only(record: tarkel.TraceRecord) -> None:
        seen.append(record.command_name)
        trace.stop()

    with Simulator(find_simulator(request.config)) as simulator, tarkel.open(str(simulator.link)) as bus:
        with bus.trace(first_only) as trace:
            bus.reset(0)
            bus.query_state(0)
        bus.read_retain_count(0)
    assert seen == ["RESET"] and unraisable == []
    # The hook goes once the delivery is over (a helper thread takes it out).
    deadline = time.monotonic() + 10
    while tarkel.trace._hook_installed and time.monotonic() < deadline:
        time.sleep(0.01)
    assert not tarkel.trace._hook_installed


def test_tarkel_trace_is_the_module() -> None:
    import tarkel.trace as trace_module

    assert inspect.ismodule(trace_module) and trace_module is sys.modules["tarkel.trace"] is tarkel.trace
    assert pydoc.render_doc("tarkel.trace").splitlines()[0].endswith("module tarkel.trace in tarkel")
    # The function's earlier name still works, and says which to use.
    with pytest.warns(DeprecationWarning, match="tarkel.trace_calls"):
        started = cast(Any, tarkel.trace)()
    assert isinstance(started, tarkel.Trace)
    started.stop()
