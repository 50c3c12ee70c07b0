"""A pytest plugin: the bus simulator ``tarkel_sim`` as a fixture, so that a
lab tests its own scripts without hardware.

A test asks for ``tarkel_sim`` and gets a :class:`Simulator`: a simulated
bus published as :attr:`Simulator.port` (``"COM1"``) in a port directory of
its own (``$TARKEL_PORT_DIR`` is set to it for the test), and the handle of
the simulator's control line. Devices and fault settings come from a marker
or from an indirect parameter; afterwards the simulator is stopped and its
port directory removed, whatever the test did::

    import tarkel
    import pytest

    @pytest.mark.tarkel_sim(devices=[0, 3], args=["--fail-rate", "EJECT_OUT=1:BUSY"])
    def test_busy(tarkel_sim):
        with tarkel.open(tarkel_sim.port) as bus:
            tarkel_sim.insert(3, "front")
            with pytest.raises(tarkel.Refused) as refused:
                bus.eject(3)
            assert refused.value.status_name == "BUSY"

    @pytest.mark.parametrize("tarkel_sim", [{"devices": [0]}, {"devices": range(16)}], indirect=True)
    def test_probe(tarkel_sim): ...

Settings (marker keywords, or the keys of the parameter's dict):
    devices: bus addresses of the devices (default [0]).
    firmware: the version text the devices answer to a reset.
    args: more tarkel_sim options, e.g. ["--corrupt", "1"], ["--auto-feed",
        "--feed-delay", "100"], ["--emulate-wire-time", "--baud", "115200"]
        (``tarkel_sim --help`` lists them).
    port: the port name (default "COM1").

Several lines: ``tarkel_sim_factory(devices=[0])`` starts one more per call
(COM1, COM2, ... in one port directory); ``tarkel_sim_session`` is that
factory for the whole session. The fixtures wait for the simulator's
readiness (its "listening on" line). A failing test's report gets its device
calls (section "tarkel calls"); ``--tarkel-capture DIR`` writes them as a
pcapng file too.

:class:`Simulator` (module :mod:`tarkel.simulator`) needs no pytest; nor
does importing this module.

The simulator program is ``--tarkel-sim PATH``, else ``$TARKEL_SIM``, else
``tarkel_sim`` on the PATH (package tarkel-bench). The plugin is loaded by
pytest when the package is installed; from a source tree use
``pytest -p tarkel.testing``.

For scripts that run against a real bench too, the plugin adds the options
``--tarkel-port COMn``, ``--tarkel-baud N`` and ``--tarkel-addresses 0,1,5``
(the devices the bench should have, a list of ints), read with
``request.config.getoption("tarkel_port")``.
"""

from __future__ import annotations

from .simulator import (
    REPLY_TIMEOUT,
    SIM_VARIABLE,
    START_TIMEOUT,
    STOP_TIMEOUT,
    Simulator,
    SimulatorError,
    find_simulator,
)

try:
    # The plugin's hooks and fixtures, where pytest looks for them: in this
    # module. Without pytest the Simulator is still here.
    from ._plugin import (  # noqa: F401 - pytest finds them here
        SimulatorFactory,
        pytest_addoption,
        pytest_configure,
        pytest_runtest_makereport,
        pytest_runtest_setup,
        tarkel_sim,
        tarkel_sim_factory,
        tarkel_sim_session,
    )
except ModuleNotFoundError as missing:
    if missing.name != "pytest":
        raise

__all__ = ["REPLY_TIMEOUT", "SIM_VARIABLE", "START_TIMEOUT", "STOP_TIMEOUT", "Simulator", "SimulatorError",
           "find_simulator"]
