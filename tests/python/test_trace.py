"""Trace records against the simulator's own record of the same run, and the
capture file they make as the project's dissector reads it."""

from __future__ import annotations

import collections
import os
import shutil
import subprocess
import tempfile
from pathlib import Path
from typing import Any, Callable

import pytest

import tarkel
from tarkel.testing import Simulator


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
        with tarkel.trace() as everything:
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
    assert all(f[5] == "discarded by the library" and f[6] == "unknown" for f in frames if f[1] == "")
    assert [f[7] for f in frames if f[1] == "request"] == ["OK", "OK", "NO_ANSWER"]
    assert all(f[4] == "1" for f in frames if f[1])
