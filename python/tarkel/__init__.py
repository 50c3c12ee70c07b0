"""tarkel: card dispensers on a serial line, from Python.

The device library (libtarkel_dll, tarkel_dll.dll on Windows) through
ctypes: every one of its calls as a method with a Python name, typed
results, and an exception for every failure::

    import tarkel

    with tarkel.open("COM3", baud=9600) as bus:
        for address, version in bus.probe().items():
            status = bus.query_state(address)
            print(address, version, status.machine.name, status.has_card)
        bus.move(0, tarkel.Position.SCAN)
        print(bus.read_barcode(0))

``bus.device(0)`` gives the same calls for one address without repeating
it. Calls go to ``logging.getLogger("tarkel")``.

The library is the installed one, or the file named in ``$TARKEL_DLL`` (a
build tree's ``libtarkel_dll.so``). Errors: :mod:`tarkel.errors`. Trace
records and capture files: :mod:`tarkel.trace`. The simulator as a pytest
fixture: :mod:`tarkel.testing`. Bus facts and result names:
:mod:`tarkel.bus_facts`. See docs/python.md.
"""

from __future__ import annotations

from . import bus_facts
from .bus import (
    FACTORY_DEFAULTS,
    Bus,
    Device,
    Position,
    ProbeOutcome,
    ProbeResult,
    ReaderMode,
    Termination,
    open,
    set_log,
)
from .device_text import decode_device_text
from .errors import (
    BadFrame,
    DeviceError,
    NoAnswer,
    ParameterError,
    PortClosed,
    PortFailed,
    PortGone,
    PortOpenError,
    ReentrantCall,
    Refused,
    TarkelError,
)
from .status import CardInPosition, CardPosition, EntryState, MachineState, Sensor, Status
from . import trace
from .trace import Trace, TraceRecord, TraceSegment, trace_calls, write_pcapng

__version__ = "1.2.0"

__all__ = [
    "FACTORY_DEFAULTS",
    "BadFrame",
    "Bus",
    "CardInPosition",
    "CardPosition",
    "Device",
    "DeviceError",
    "EntryState",
    "MachineState",
    "NoAnswer",
    "ParameterError",
    "PortClosed",
    "PortFailed",
    "PortGone",
    "PortOpenError",
    "Position",
    "ProbeOutcome",
    "ProbeResult",
    "ReaderMode",
    "ReentrantCall",
    "Refused",
    "Sensor",
    "Status",
    "TarkelError",
    "Termination",
    "Trace",
    "TraceRecord",
    "TraceSegment",
    "bus_facts",
    "decode_device_text",
    "open",
    "set_log",
    "trace",
    "trace_calls",
    "write_pcapng",
]
