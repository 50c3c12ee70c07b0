"""The exceptions of the package.

Every failed device call raises a :class:`DeviceError`; its subclass says
the kind, and every one carries the C call, the bus address and the result's
name as the trace log and the runner's reports write it::

    TarkelError
    ├── PortOpenError           the port could not be opened
    └── DeviceError             a device call failed (call, address, result, result_name)
        ├── NoAnswer            NO_ANSWER: nothing came back in time
        ├── BadFrame            BAD_FRAME: bytes came, but no valid answer among them
        ├── Refused             DEVICE+...: the device answered with a status (status, status_name)
        ├── PortGone            PORT_GONE: the port went away or failed during or before the call
        ├── PortFailed          PORT: the request could not be written
        ├── PortClosed          HANDLE: the bus was closed (raised before anything is sent)
        ├── ReentrantCall       REENTRANT: a call from inside a trace callback
        └── ParameterError      PARAM: the library refused an argument (also a ValueError)

Every exception pickles and copies with all its fields, so it crosses
``multiprocessing`` and ``concurrent.futures.ProcessPoolExecutor``.

Arguments the package can judge itself raise before the library is loaded
and any byte is sent, by one rule: an argument of the wrong type (a str for
an int, a bool for an address, another enum's member) raises ``TypeError``;
one of the right type with a value that is not allowed (an address above
15, a baud rate not on the list, a value that does not fit its byte) raises
``ValueError``.
"""

from __future__ import annotations

import sys
from typing import Any, Optional

from . import bus_facts


class TarkelError(Exception):
    """Base of every exception of this package."""


class PortOpenError(TarkelError, OSError):
    """The port could not be opened: a malformed name, no such port, not a
    terminal, in use by another program, a server that refuses, and so on.

    Attributes:
        port, baud: what was opened.
        code: the library's reason (``TARKEL_OPEN_...`` of tarkel_trace.h,
            ``Tarkel_GetOpenError``; :data:`tarkel.bus_facts.OPEN_FAILURES` names
            them).
        reason: the library's sentence for it, naming the device or server.
        os_error: the operating system's error number behind it, 0 if none
            (also ``errno`` on Linux when not 0).
    """

    def __init__(self, port: str, baud: int, code: int = 16, reason: str = "", os_error: int = 0) -> None:
        why = reason or bus_facts.open_failure(code)
        super().__init__(f"cannot open {port} at {baud} baud: {why}")
        self.port = port
        self.baud = baud
        self.code = code
        self.reason = reason
        self.os_error = os_error
        if os_error and sys.platform != "win32":
            self.errno = os_error

    def __reduce__(self) -> tuple[Any, ...]:
        # OSError's own would make it again from its message alone; pickle
        # and copy (multiprocessing, ProcessPoolExecutor) need every field.
        return (type(self), (self.port, self.baud, self.code, self.reason, self.os_error), dict(self.__dict__))



class DeviceError(TarkelError):
    """A device call failed.

    Attributes:
        call: the C function, e.g. ``"Tarkel_QueryState"``.
        address: the bus address it was made for (None for calls without one).
        result: the library's result code.
        result_name: the result as the trace log and the runner's reports name
            it, e.g. ``"NO_ANSWER"`` or ``"DEVICE+NO_CARD"``.
    """

    def __init__(self, call: str, address: Optional[int], result: int) -> None:
        self.call = call
        self.address = address
        self.result = result
        self.result_name = bus_facts.result_name(result)
        where = f" at address {address}" if address is not None else ""
        super().__init__(f"{call}{where}: {self.result_name}")

    def __reduce__(self) -> tuple[Any, ...]:
        # Made again from its fields (Exception's own would pass the message
        # as the only argument), with anything set on it since.
        return (type(self), (self.call, self.address, self.result), dict(self.__dict__))


class NoAnswer(DeviceError):
    """No byte came back before the answer's deadline (``NO_ANSWER``): no
    device at that address, or it did not hear the request."""


class BadFrame(DeviceError):
    """Bytes came back but no valid answer among them (``BAD_FRAME``)."""


class Refused(DeviceError):
    """The device answered and refused (``DEVICE+<status>``).

    Attributes:
        status: the device's status code, e.g. 4.
        status_name: its name, e.g. ``"NO_CARD"`` (``"0x2A"`` for a code the
            bus does not define).
    """

    def __init__(self, call: str, address: Optional[int], result: int) -> None:
        super().__init__(call, address, result)
        status = bus_facts.refusal_status(result)
        self.status = status if status is not None else 0
        self.status_name = bus_facts.status_name(self.status)


class PortGone(DeviceError):
    """The port disappeared or failed (``PORT_GONE``); every later call on
    this bus fails the same way. Close it and open the port again."""


class PortFailed(DeviceError):
    """The request could not be written to the port (``PORT``)."""


class PortClosed(DeviceError):
    """The bus is closed (``HANDLE``). Raised before anything is sent; its
    address is the one the call was for."""


class ReentrantCall(DeviceError):
    """A device call from inside a trace callback (``REENTRANT``); the
    library refuses those, nothing was sent."""


class ParameterError(DeviceError, ValueError):
    """The library refused an argument (``PARAM``)."""


_BY_RESULT: dict[int, type[DeviceError]] = {
    bus_facts.ERR_PARAM: ParameterError,
    bus_facts.ERR_HANDLE: PortClosed,
    bus_facts.ERR_NO_ANSWER: NoAnswer,
    bus_facts.ERR_BAD_FRAME: BadFrame,
    bus_facts.ERR_PORT_GONE: PortGone,
    bus_facts.ERR_PORT: PortFailed,
    bus_facts.ERR_REENTRANT: ReentrantCall,
}


def error_for(call: str, address: Optional[int], result: int) -> DeviceError:
    """The exception for a failed call's result."""
    if bus_facts.refusal_status(result) is not None:
        return Refused(call, address, result)
    return _BY_RESULT.get(result, DeviceError)(call, address, result)
