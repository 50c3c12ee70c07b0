"""The hints of the enum parameters: mypy takes a member of the parameter's
own enum or its code as an int, and refuses another enum's member (an
IntEnum is an int, so a hint of "int" would let it through)."""

from __future__ import annotations

import enum
import os
import subprocess
import sys
import typing
from pathlib import Path

import pytest

import tarkel
from tarkel import bus as bus_module

# Lines of a script, each with whether mypy must take it.
USES = [
    ("bus.move(0, tarkel.Position.SCAN)", True),
    ("bus.move(0, 0x34)", True),
    ("bus.set_termination(0, tarkel.Termination.PRINT)", True),
    ("bus.set_termination(0, 0x30)", True),
    ("bus.set_reader_mode(0, tarkel.ReaderMode.ALL_ON)", True),
    ("bus.set_reader_mode(0, 0x32)", True),
    ("bus.move(0, tarkel.Termination.PRINT)", False),
    ("bus.move(0, tarkel.ReaderMode.ONLY_1D)", False),
    ("bus.set_reader_mode(0, tarkel.Position.SCAN)", False),
    ("bus.set_termination(0, tarkel.CardPosition.READ)", False),
    ("bus.set_termination(0, tarkel.Position.SCAN)", False),
    ("bus.move(0, 0x31)", False),
    ("bus.set_reader_mode(0, True)", False),
]


def test_mypy_refuses_another_enum(tmp_path: Path) -> None:
    header = ["import tarkel", "", "", "def use(bus: tarkel.Bus) -> None:"]
    script = tmp_path / "uses.py"
    script.write_text("\n".join(header + [f"    {line}" for line, _ in USES]) + "\n")
    package = Path(tarkel.__file__).resolve().parents[1]
    run = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-error-summary", "--cache-dir",
                          str(tmp_path / "cache"), str(script)], capture_output=True, text=True, timeout=300,
                         env={**os.environ, "MYPYPATH": str(package)})
    refused = {int(line.split(":")[1]) for line in run.stdout.splitlines() if ": error: " in line}
    expected = {len(header) + 1 + i for i, (_, taken) in enumerate(USES) if not taken}
    assert refused == expected, run.stdout + run.stderr
    assert run.returncode == 1


@pytest.mark.parametrize("hint, kind", [(bus_module.PositionArg, tarkel.Position),
                                        (bus_module.TerminationArg, tarkel.Termination),
                                        (bus_module.ReaderModeArg, tarkel.ReaderMode)])
def test_the_hints_codes_are_the_enums(hint: object, kind: type[enum.IntEnum]) -> None:
    members, codes = typing.get_args(hint)
    assert members is kind
    assert set(typing.get_args(codes)) == {member.value for member in kind}
