"""The tarkel_sim fixture: settings by marker and by parameter, and that it
leaves no process, link or folder behind, also after a failing test."""

from __future__ import annotations

import json
import os
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

import tarkel
from tarkel.testing import Simulator, SimulatorError

INNER_TESTS = '''
import json, os, pytest, tarkel

def note(sim, name):
    with open(os.path.join(os.environ["NOTES"], name), "w") as f:
        json.dump({"pid": sim.process.pid, "dir": str(sim.port_dir), "link": str(sim.link),
                   "env": os.environ["TARKEL_PORT_DIR"]}, f)

def test_fails(tarkel_sim):
    note(tarkel_sim, "fails")
    bus = tarkel.open(tarkel_sim.port)   # left open on purpose
    bus.query_state(0)
    assert False, "this test fails"

@pytest.mark.tarkel_sim(devices=[2])
def test_raises(tarkel_sim):
    note(tarkel_sim, "raises")
    raise RuntimeError("the script broke")

@pytest.mark.tarkel_sim(devices=[1, 3], args=["--no-such-option"])
def test_bad_option(tarkel_sim):
    pass
'''


def alive(pid: int) -> bool:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie child of this process would still answer; the fixture waits for its children.
    return Path(f"/proc/{pid}/stat").read_text().split()[2] != "Z"


def test_failing_tests_leave_nothing_behind(pytester: pytest.Pytester, tmp_path: Path,
                                            monkeypatch: pytest.MonkeyPatch) -> None:
    notes = tmp_path / "notes"
    notes.mkdir()
    monkeypatch.setenv("NOTES", str(notes))
    monkeypatch.setenv("TARKEL_PORT_DIR", "/before/the/test")
    pytester.makepyfile(test_inner=INNER_TESTS)
    result = pytester.runpytest("-p", "tarkel.testing", "-p", "no:cacheprovider")
    result.assert_outcomes(failed=2, errors=1)
    result.stdout.fnmatch_lines(["E * tarkel_sim ended before it said 'listening on'*unknown option 'no-such-option'*"])
    for name in ("fails", "raises"):
        note = json.loads((notes / name).read_text())
        assert note["env"] == note["dir"]
        assert not alive(note["pid"])
        assert not Path(note["dir"]).exists() and not Path(note["link"]).is_symlink()
    assert os.environ["TARKEL_PORT_DIR"] == "/before/the/test"


@pytest.mark.parametrize("tarkel_sim", [{"devices": [4], "firmware": "PARAM V1"},
                                        {"devices": [0, 15], "port": "COM12"}], indirect=True)
def test_settings_by_parameter(tarkel_sim: Simulator) -> None:
    assert tarkel_sim.link.is_symlink() and tarkel_sim.link.name == tarkel_sim.port
    assert os.environ["TARKEL_PORT_DIR"] == str(tarkel_sim.port_dir)
    with tarkel.open(tarkel_sim.port) as bus:
        found = bus.probe()
    assert list(found) == tarkel_sim.devices
    if tarkel_sim.devices == [4]:
        assert found == {4: "PARAM V1"}


def test_control_line(tarkel_sim: Simulator) -> None:
    assert tarkel_sim.show(0).startswith("address 0 (started at 0): card")
    assert 'QR "HELLO"' in tarkel_sim.insert(0, "front", "qr", "HELLO")
    assert tarkel_sim.insert(0, "front").startswith("insert 0: ")  # the channel is taken
    with pytest.raises(SimulatorError, match="no device at address 9"):
        tarkel_sim.fault(9)
    assert tarkel_sim.running
    assert tarkel_sim.stop() == 0 and not tarkel_sim.running
    assert not tarkel_sim.port_dir.exists()
    with pytest.raises(SimulatorError, match="not running"):
        tarkel_sim.show(0)


def test_simulator_ends_when_its_owner_dies(tmp_path: Path) -> None:
    # A pytest process killed outright cannot stop its simulator; the
    # simulator then ends with its control line and takes its link along.
    script = tmp_path / "owner.py"
    script.write_text("import os, sys\n"
                      "from tarkel.testing import Simulator, find_simulator\n"
                      "sim = Simulator(find_simulator())\n"
                      "print(sim.process.pid, sim.link, flush=True)\n"
                      "os.kill(os.getpid(), 9)\n")
    run = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, timeout=60)
    assert run.returncode == -9, run.stderr
    pid, link = int(run.stdout.split()[0]), Path(run.stdout.split()[1])
    try:
        deadline = time.monotonic() + 10
        while alive(pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        assert not alive(pid)
        assert not link.is_symlink()
    finally:
        if alive(pid):
            os.kill(pid, signal.SIGKILL)
        shutil.rmtree(link.parent, ignore_errors=True)
