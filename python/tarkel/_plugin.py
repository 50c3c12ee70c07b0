"""The pytest plugin of :mod:`tarkel.testing` (see there): its options,
marker and fixtures."""

from __future__ import annotations

import argparse
import contextlib
import os
import re
import shutil
import tempfile
from pathlib import Path
from typing import Any, Generator, Iterable, Iterator, Optional, Sequence

import pytest

from .simulator import Simulator, find_simulator
from .trace import Trace, TraceRecord

PORT_DIR_VARIABLE = "TARKEL_PORT_DIR"
# The fixtures whose tests get their calls traced for the report.
_FIXTURES = ("tarkel_sim", "tarkel_sim_factory", "tarkel_sim_session")
# Most records a failing test's report shows (the latest).
REPORT_RECORDS = 200
_TRACE_KEY = pytest.StashKey[Trace]()

_SETTINGS = ("devices", "firmware", "args", "port")
_ADDRESS_COUNT = 16


def _address_list(text: str) -> list[int]:
    """--tarkel-addresses: bus addresses separated by commas, each once."""
    try:
        addresses = [int(part) for part in text.split(",")]
    except ValueError:
        raise argparse.ArgumentTypeError(f"'{text}' is not a list of bus addresses such as 0,1,5") from None
    if any(not 0 <= a < _ADDRESS_COUNT for a in addresses) or len(set(addresses)) != len(addresses):
        raise argparse.ArgumentTypeError(f"'{text}': addresses are 0..{_ADDRESS_COUNT - 1}, each once")
    return addresses


def pytest_addoption(parser: pytest.Parser) -> None:
    group = parser.getgroup("tarkel", "card dispensers (tarkel)")
    group.addoption("--tarkel-sim", dest="tarkel_sim_program", metavar="PATH", default=None,
                    help="the tarkel_sim program for the tarkel_sim fixture (default: $TARKEL_SIM, then PATH)")
    group.addoption("--tarkel-port", dest="tarkel_port", metavar="COMn", default=None,
                    help="the port of a real bench, for scripts that read it")
    group.addoption("--tarkel-baud", dest="tarkel_baud", metavar="N", type=int, default=9600,
                    help="its baud rate (default 9600)")
    group.addoption("--tarkel-capture", dest="tarkel_capture", metavar="DIR", default=None,
                    help="write the calls of each failing test of the simulator fixtures as DIR/<test>.pcapng")
    group.addoption("--tarkel-addresses", dest="tarkel_addresses", metavar="LIST", type=_address_list, default=None,
                    help="the addresses of the devices on the bench, such as 0,1,5")


def pytest_configure(config: pytest.Config) -> None:
    config.addinivalue_line(
        "markers",
        "tarkel_sim(devices=[0], firmware=None, args=[], port='COM1'): the simulated bus of the tarkel_sim fixture",
    )


def _settings(request: pytest.FixtureRequest) -> dict[str, Any]:
    settings: dict[str, Any] = {}
    marker = request.node.get_closest_marker("tarkel_sim")
    if marker is not None:
        if marker.args:
            raise pytest.UsageError("the tarkel_sim marker takes keywords: " + ", ".join(_SETTINGS))
        settings.update(marker.kwargs)
    param = getattr(request, "param", None)
    if param is not None:
        if not isinstance(param, dict):
            raise pytest.UsageError("a tarkel_sim parameter is a dict of " + ", ".join(_SETTINGS))
        settings.update(param)
    unknown = set(settings) - set(_SETTINGS)
    if unknown:
        raise pytest.UsageError(f"unknown tarkel_sim settings {sorted(unknown)}; known: {', '.join(_SETTINGS)}")
    return settings


@contextlib.contextmanager
def _port_dir(path: Path) -> Iterator[None]:
    """TARKEL_PORT_DIR names ``path`` while the block runs, as before afterwards."""
    previous = os.environ.get(PORT_DIR_VARIABLE)
    os.environ[PORT_DIR_VARIABLE] = str(path)
    try:
        yield
    finally:
        if previous is None:
            os.environ.pop(PORT_DIR_VARIABLE, None)
        else:
            os.environ[PORT_DIR_VARIABLE] = previous


@pytest.fixture
def tarkel_sim(request: pytest.FixtureRequest) -> Generator[Simulator, None, None]:
    """A simulated bus on a port directory of its own (see :mod:`tarkel.testing`)."""
    settings = _settings(request)
    simulator = Simulator(find_simulator(request.config), **settings)
    try:
        with _port_dir(simulator.port_dir):
            yield simulator
    finally:
        simulator.stop()


class SimulatorFactory:
    """Starts simulated lines on demand, all in one port directory of its own
    (``TARKEL_PORT_DIR`` names it while the factory lives); at the end every
    one is stopped and the directory removed. Each call takes the settings of
    the ``tarkel_sim`` marker and returns a :class:`Simulator`; without a
    ``port`` the lines are COM1, COM2, ... in the order they were made."""

    def __init__(self, program: str) -> None:
        self.program = program
        self.port_dir = Path(tempfile.mkdtemp(prefix="tarkel-sims-"))
        self.simulators: list[Simulator] = []

    def __call__(self, devices: Iterable[int] = (0,), firmware: Optional[str] = None, args: Sequence[str] = (),
                 port: Optional[str] = None) -> Simulator:
        taken = {simulator.port for simulator in self.simulators}
        if port is None:
            port = next(f"COM{n}" for n in range(1, len(taken) + 2) if f"COM{n}" not in taken)
        elif port in taken:
            raise ValueError(f"this factory already has a line {port}")
        simulator = Simulator(self.program, port=port, devices=devices, firmware=firmware, args=args,
                              port_dir=self.port_dir)
        self.simulators.append(simulator)
        return simulator

    def stop(self) -> None:
        """Stops every line and removes the port directory."""
        try:
            for simulator in self.simulators:
                simulator.stop()
        finally:
            shutil.rmtree(self.port_dir, ignore_errors=True)


@contextlib.contextmanager
def _factory(config: pytest.Config) -> Iterator[SimulatorFactory]:
    factory = SimulatorFactory(find_simulator(config))
    try:
        with _port_dir(factory.port_dir):
            yield factory
    finally:
        factory.stop()


@pytest.fixture
def tarkel_sim_factory(pytestconfig: pytest.Config) -> Generator[SimulatorFactory, None, None]:
    """Several simulated lines for one test: ``tarkel_sim_factory(devices=[0, 3])``
    starts one more (see :class:`SimulatorFactory`)."""
    with _factory(pytestconfig) as factory:
        yield factory


@pytest.fixture(scope="session")
def tarkel_sim_session(pytestconfig: pytest.Config) -> Generator[SimulatorFactory, None, None]:
    """:func:`tarkel_sim_factory` for the whole session: lines started once
    and shared by the tests (a test that also uses a per-test fixture opens
    them by ``str(simulator.link)``, its own port directory being named then)."""
    with _factory(pytestconfig) as factory:
        yield factory


# ---- the calls of a failing test in its report -------------------------------------------


def _describe(record: TraceRecord) -> str:
    return (f"{record.wall_time:%H:%M:%S.%f} {record.port} address {record.address} {record.command_name}: "
            f"sent {record.request.hex(' ') or '-'}, received {record.received.hex(' ') or '-'}: "
            f"{record.result_name} ({record.duration * 1000:.1f} ms)")


@pytest.hookimpl(tryfirst=True)  # type: ignore[misc]  # pluggy's decorator has no hints
def pytest_runtest_setup(item: pytest.Item) -> None:
    if not any(name in getattr(item, "fixturenames", ()) for name in _FIXTURES):
        return
    try:
        item.stash[_TRACE_KEY] = Trace().start()
    except OSError:
        pass  # no library: nothing to trace (the test says why when it opens a port)


@pytest.hookimpl(hookwrapper=True)  # type: ignore[misc]  # pluggy's decorator has no hints
def pytest_runtest_makereport(item: pytest.Item, call: pytest.CallInfo[None]) -> Generator[None, Any, None]:
    outcome = yield
    report: pytest.TestReport = outcome.get_result()
    trace = item.stash.get(_TRACE_KEY, None)
    if trace is None:
        return
    if report.failed:
        records = list(trace.records)
        shown = records[-REPORT_RECORDS:]
        heading = f"tarkel calls ({len(shown)} of {len(records)})" if len(shown) < len(records) else "tarkel calls"
        report.sections.append((heading, "\n".join(_describe(r) for r in shown) or "no device call"))
        folder = item.config.getoption("tarkel_capture", default=None)
        if folder and records:
            Path(folder).mkdir(parents=True, exist_ok=True)
            name = re.sub(r"[^A-Za-z0-9_.-]+", "_", item.nodeid).strip("_")
            trace.write_pcapng(str(Path(folder) / f"{name}-{report.when}.pcapng"))
    if report.when == "teardown":
        trace.stop()
        del item.stash[_TRACE_KEY]
