"""Every exception of the package crosses a process boundary and a copy
whole: pickle (multiprocessing, ProcessPoolExecutor), copy and deepcopy give
an exception of the same class with the same fields and text."""

from __future__ import annotations

import copy
import errno
import inspect
import pickle
from typing import Any, Callable

import pytest

import tarkel
from tarkel import bus_facts, errors
from tarkel.testing import SimulatorError

# One of each class, with fields that differ from any default.
EXCEPTIONS: dict[type[BaseException], Callable[[], BaseException]] = {
    errors.TarkelError: lambda: errors.TarkelError("something failed"),
    errors.PortOpenError: lambda: errors.PortOpenError("COM9", 19200, 3, "no such port: /x/COM9", errno.ENOENT),
    errors.DeviceError: lambda: errors.DeviceError("Tarkel_Reset", 4, -99),
    errors.NoAnswer: lambda: errors.error_for("Tarkel_QueryState", 3, bus_facts.ERR_NO_ANSWER),
    errors.BadFrame: lambda: errors.error_for("Tarkel_Reset", 15, bus_facts.ERR_BAD_FRAME),
    errors.Refused: lambda: errors.error_for("Tarkel_EjectCardOut", 2, bus_facts.ERR_DEVICE + 4),
    errors.PortGone: lambda: errors.error_for("Tarkel_MoveCard", 1, bus_facts.ERR_PORT_GONE),
    errors.PortFailed: lambda: errors.error_for("Tarkel_MoveCard", 6, bus_facts.ERR_PORT),
    errors.PortClosed: lambda: errors.error_for("Tarkel_ReadBarcode", 7, bus_facts.ERR_HANDLE),
    errors.ReentrantCall: lambda: errors.error_for("Tarkel_QueryState", 0, bus_facts.ERR_REENTRANT),
    errors.ParameterError: lambda: errors.error_for("Tarkel_setlog", None, bus_facts.ERR_PARAM),
    SimulatorError: lambda: SimulatorError("tarkel_sim said no 'listening on' within 10 s"),
}


def fields(error: BaseException) -> dict[str, Any]:
    return {**vars(error), "str": str(error), "args": error.args,
            "errno": getattr(error, "errno", None), "strerror": getattr(error, "strerror", None)}


def round_trip(error: BaseException) -> BaseException:
    made: BaseException = pickle.loads(pickle.dumps(error))
    return made


def test_the_table_has_every_exception_class() -> None:
    classes = {kind for _, kind in inspect.getmembers(errors, inspect.isclass)
               if issubclass(kind, errors.TarkelError)}
    assert classes <= set(EXCEPTIONS)


@pytest.mark.parametrize("kind", EXCEPTIONS, ids=[kind.__name__ for kind in EXCEPTIONS])
def test_exceptions_pickle_and_copy_with_every_field(kind: type[BaseException]) -> None:
    error = EXCEPTIONS[kind]()
    assert type(error) is kind
    error.add_note("seen on bench 3")
    error.bench = "bench 3"  # type: ignore[attr-defined]  # a script's own field comes along too
    ways: list[tuple[str, Callable[[BaseException], BaseException]]] = [
        ("pickle", round_trip), ("copy", copy.copy), ("deepcopy", copy.deepcopy)]
    for name, again in ways:
        made = again(error)
        assert type(made) is kind, name
        assert fields(made) == fields(error), name
    if isinstance(error, errors.DeviceError):
        assert (error.call, error.address, error.result_name) != ("", None, "")
    if isinstance(error, tarkel.PortOpenError):
        assert pickle.loads(pickle.dumps(error)).errno == errno.ENOENT
