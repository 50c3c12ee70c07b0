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


FACTORY_TESTS = '''
import json, os, pytest, tarkel

def note(name, simulators, port_dir):
    with open(os.path.join(os.environ["NOTES"], name), "w") as f:
        json.dump({"pids": [s.process.pid for s in simulators], "dir": str(port_dir)}, f)

def test_two_lines(tarkel_sim_factory):
    first = tarkel_sim_factory(devices=[0])
    second = tarkel_sim_factory(devices=[3], firmware="SECOND V1")
    note("two", [first, second], tarkel_sim_factory.port_dir)
    assert (first.port, second.port) == ("COM1", "COM2")
    with tarkel.open("COM1") as one, tarkel.open("COM2") as two:
        assert one.probe([0, 3]) == {0: "TARKEL-SIM V1.0"}
        assert two.probe([0, 3]) == {3: "SECOND V1"}
    assert False, "this test fails"

@pytest.mark.parametrize("run", [1, 2])
def test_session_line(tarkel_sim_session, run):
    line = tarkel_sim_session.simulators[0] if tarkel_sim_session.simulators else tarkel_sim_session(devices=[2])
    note(f"session{run}", [line], tarkel_sim_session.port_dir)
    with tarkel.open(line.port) as bus:
        assert bus.reset(2) == "TARKEL-SIM V1.0"
'''


def test_factories_make_several_lines_and_share_one_per_session(pytester: pytest.Pytester, tmp_path: Path,
                                                                monkeypatch: pytest.MonkeyPatch) -> None:
    notes = tmp_path / "notes"
    notes.mkdir()
    captures = tmp_path / "captures"
    monkeypatch.setenv("NOTES", str(notes))
    # The command line's program wins over the environment's.
    program = os.environ["TARKEL_SIM"]
    monkeypatch.setenv("TARKEL_SIM", str(tmp_path / "no-such-tarkel_sim"))
    pytester.makepyfile(test_inner=FACTORY_TESTS)
    result = pytester.runpytest_subprocess("-p", "tarkel.testing", "-p", "no:cacheprovider", "--tarkel-sim", program,
                                           "--tarkel-capture", str(captures))
    result.assert_outcomes(failed=1, passed=2)
    # The failing test's report holds its calls, and a capture of them.
    result.stdout.fnmatch_lines(["*- tarkel calls -*", "* COM1 address 0 RESET: sent a5 *: OK *",
                                 "* COM2 address 3 RESET: *: OK *"])
    assert [p.name for p in captures.iterdir()] == ["test_inner.py_test_two_lines-call.pcapng"]
    two, one, again = (json.loads((notes / name).read_text()) for name in ("two", "session1", "session2"))
    assert one == again  # one simulator for the session
    assert len(set(two["pids"])) == 2 and two["dir"] != one["dir"]
    for note in (two, one):
        assert not any(alive(pid) for pid in note["pids"])
        assert not Path(note["dir"]).exists()


def test_the_simulator_needs_no_pytest(tmp_path: Path) -> None:
    script = ("import sys\n"
              "sys.modules['pytest'] = None  # as where pytest is not installed\n"
              "import tarkel\n"
              "from tarkel.testing import Simulator, find_simulator\n"
              "with Simulator(find_simulator(), devices=[1]) as sim, tarkel.open(str(sim.link)) as bus:\n"
              "    print(bus.probe([0, 1]))\n")
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60, cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    assert run.stdout == "{1: 'TARKEL-SIM V1.0'}\n"
