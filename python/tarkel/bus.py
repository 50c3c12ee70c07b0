"""A serial line with up to sixteen dispensers: :func:`open` and :class:`Bus`."""

from __future__ import annotations

import ctypes
import enum
import logging
import threading
import warnings
from dataclasses import dataclass
from types import TracebackType
from typing import Final, Iterable, Literal, Optional, Union

from . import _interrupt, _native, bus_facts
from .device_text import decode_device_text
from .errors import BadFrame, DeviceError, NoAnswer, PortClosed, PortOpenError, Refused, error_for
from .status import Status
from .trace import Trace, TraceCallback


class Position(enum.IntEnum):
    """Where :meth:`Bus.move` takes a card."""

    SCAN = 0x32
    PRINT2 = 0x33
    PRINT1 = 0x34


class Termination(enum.IntEnum):
    """Where an entered card stops (:meth:`Bus.set_termination`)."""

    READ = 0x30
    REAR = 0x31
    PRINT = 0x32


class ReaderMode(enum.IntEnum):
    """The barcode reader's mode (:meth:`Bus.set_reader_mode`): one switch
    for one-dimensional codes, one for QR codes."""

    ONLY_1D = 0x32  # 1D on, QR off
    QR_ON = 0x33  # QR on again
    ONLY_QR = 0x34  # QR on, 1D off
    ONE_D_ON = 0x35  # 1D on again
    ALL_ON = 0x36  # both on


class ProbeOutcome(enum.Enum):
    """What a reset at one address came to (:meth:`Bus.probe_outcomes`)."""

    FOUND = "found"  # a device answered with its firmware version
    ABSENT = "absent"  # nothing came back in time (NO_ANSWER)
    GARBLED = "garbled"  # bytes came back, but no valid answer among them (BAD_FRAME)
    REFUSED = "refused"  # a device answered with a refusal status (DEVICE+...)


# Which failed reset is which outcome; any other failure is not about the
# address (the port went away, the bus was closed) and is raised.
_PROBE_FAILURES: tuple[tuple[type[DeviceError], ProbeOutcome], ...] = (
    (NoAnswer, ProbeOutcome.ABSENT),
    (BadFrame, ProbeOutcome.GARBLED),
    (Refused, ProbeOutcome.REFUSED),
)


@dataclass(frozen=True)
class ProbeResult:
    """One address of a probe.

    Attributes:
        address: the bus address.
        outcome: a :class:`ProbeOutcome`.
        version: the firmware version text when FOUND, else None.
        error: the :class:`DeviceError` of the reset when not FOUND (its
            ``result_name`` says NO_ANSWER, BAD_FRAME or DEVICE+<status>).
    """

    address: int
    outcome: ProbeOutcome
    version: Optional[str] = None
    error: Optional[DeviceError] = None

    @property
    def found(self) -> bool:
        """Whether a device answered with its version."""
        return self.outcome is ProbeOutcome.FOUND

    def __str__(self) -> str:
        if self.error is None:
            return f"address {self.address}: {self.outcome.value} ({self.version})"
        return f"address {self.address}: {self.outcome.value} ({self.error.result_name})"


# What an enum parameter takes: a member of its own enum, or its code as a
# plain int. The codes are spelled out as Literal types so that mypy refuses
# a member of another enum (an IntEnum is an int, so "int" would let
# Termination.PRINT through as a Position); at run time _check_member refuses
# it with TypeError. test_enum_hints holds them equal to the enums' codes.
#: A :class:`Position`, or its code.
PositionArg = Union[Position, Literal[0x32, 0x33, 0x34]]
#: A :class:`Termination`, or its code.
TerminationArg = Union[Termination, Literal[0x30, 0x31, 0x32]]
#: A :class:`ReaderMode`, or its code.
ReaderModeArg = Union[ReaderMode, Literal[0x32, 0x33, 0x34, 0x35, 0x36]]


#: The package's logger: every device call at DEBUG (INFO for a refusal,
#: WARNING for no answer, a garbled answer or a port that failed), opens and
#: closes at INFO; trace records (the frames) at DEBUG on "tarkel.trace".
log = logging.getLogger("tarkel")
# A library adds no handler of its own (the script decides where records go),
# only this one, so that without any configuration warnings do not reach
# stderr through logging's last resort.
log.addHandler(logging.NullHandler())

# The level of each failed call's result: refusals are answers (a test
# provokes them); the others mean the line or a device is in trouble.
_LEVEL_OF_FAILURE: Final = {
    bus_facts.ERR_NO_ANSWER: logging.WARNING,
    bus_facts.ERR_BAD_FRAME: logging.WARNING,
    bus_facts.ERR_PORT_GONE: logging.WARNING,
    bus_facts.ERR_PORT: logging.WARNING,
}

#: The code of a factory reset (Tarkel_MacInit) that the console sends.
FACTORY_DEFAULTS = 0x30
_ENTRY_ALLOW = 0x30
_ENTRY_FORBID = 0x31
_BYTE_MAX = 0xFF


def _check_address(address: int, what: str = "address") -> int:
    if isinstance(address, bool) or not isinstance(address, int):
        raise TypeError(f"{what} must be an int, not {type(address).__name__}")
    if not 0 <= address <= bus_facts.HIGHEST_ADDRESS:
        raise ValueError(f"{what} {address} is not a bus address (0..{bus_facts.HIGHEST_ADDRESS})")
    return address


def _check_byte(value: int, what: str) -> int:
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{what} must be an int, not {type(value).__name__}")
    if not 0 <= value <= _BYTE_MAX:
        raise ValueError(f"{what} {value} does not fit its byte (0..{_BYTE_MAX})")
    return value


def _check_member(value: Union[enum.IntEnum, int], kind: type[enum.IntEnum]) -> int:
    # Another enum's member is a mistake (Termination.PRINT has the code of
    # Position.SCAN), whatever its value.
    if isinstance(value, bool) or not isinstance(value, int) or (
            isinstance(value, enum.Enum) and not isinstance(value, kind)):
        raise TypeError(f"expected a {kind.__name__} or its code as an int, not {type(value).__name__}")
    try:
        return int(kind(value))
    except ValueError:
        raise ValueError(f"{value!r} is not a {kind.__name__} ({', '.join(m.name for m in kind)})") from None


def _deprecated(old: str, new: str) -> None:
    warnings.warn(f"Bus.{old}() is deprecated, use Bus.{new}()", DeprecationWarning, stacklevel=3)


def check_baud(baud: int) -> int:
    """Raises TypeError for a baud rate that is not an int, ValueError for
    one the library does not open a port at."""
    if isinstance(baud, bool) or not isinstance(baud, int):
        raise TypeError(f"baud rate must be an int, not {type(baud).__name__}")
    if not bus_facts.is_baud_rate(baud):
        rates = ", ".join(str(rate) for rate in bus_facts.BAUD_RATES)
        raise ValueError(f"baud rate {baud!r} is not one of {rates}")
    return baud


def open(port: str, baud: Optional[int] = None) -> Bus:  # noqa: A001 - the name a reader expects
    """Opens a serial line with dispensers and returns its :class:`Bus`.

    ``port`` is ``"COM3"`` (on Linux a link in the port directory,
    ``$TARKEL_PORT_DIR``, see docs/protocol.md), or a device path such as
    ``"/dev/ttyUSB0"``. Without ``baud`` the port opens at the library's
    default, 9600 (``Tarkel_CommOpen``); ``baud`` must be one of
    :data:`tarkel.bus_facts.BAUD_RATES` (an int: TypeError otherwise;
    ValueError for another number; both before the library is loaded and
    the port touched). Raises :class:`PortOpenError` when the port cannot be
    opened. Use it with ``with`` so that the port is closed again::

        with tarkel.open("COM3", baud=9600) as bus:
            print(bus.reset(0))
    """
    if not isinstance(port, str):
        raise TypeError(f"port must be a str, not {type(port).__name__}")
    if "\0" in port:
        raise ValueError("port name with a zero character")
    if baud is not None:
        check_baud(baud)
    library = _native.library()  # after the arguments: a mistake is told as such without the library
    name = port.encode()
    if baud is None:
        handle = library.Tarkel_CommOpen(name)
        baud = bus_facts.DEFAULT_BAUD
    else:
        handle = library.Tarkel_CommOpenWithBaud(name, baud)
    if not handle:
        # Asked on the thread that opened: the library keeps the reason per thread.
        text = ctypes.create_string_buffer(512)
        os_error = ctypes.c_int(0)
        code = library.Tarkel_GetOpenError(text, len(text), ctypes.byref(os_error))
        shown = bus_facts.redacted_port_name(port)
        raise PortOpenError(shown, baud or bus_facts.DEFAULT_BAUD, code, text.value.decode("utf-8", "replace"),
                            os_error.value)
    _interrupt.install()
    log.info("opened %s at %d baud", bus_facts.redacted_port_name(port), baud)
    return Bus(handle, port, baud)


def set_log(folder: Optional[str]) -> None:
    """Switches the library's trace log on into ``folder`` (created if
    missing; a Windows drive path such as ``C:\\logs\\`` maps to a per-user
    folder on Linux, see docs/protocol.md), or off with None
    (``Tarkel_setlog``). Raises :class:`ParameterError` for a refused folder."""
    if folder is not None and not isinstance(folder, str):
        raise TypeError(f"folder must be a str or None, not {type(folder).__name__}")
    if folder is not None and "\0" in folder:
        raise ValueError("folder name with a zero character")
    library = _native.library()
    if folder is None:
        result = library.Tarkel_setlog(0, None)
    else:
        result = library.Tarkel_setlog(1, folder.encode())
    if result != bus_facts.OK:
        raise error_for("Tarkel_setlog", None, result)


class Bus:
    """An open serial line with up to sixteen dispensers.

    Made by :func:`open`. Every method takes the bus address (0..15) of the
    device it talks to, sends one request and waits for its answer; a failed
    call raises a :class:`DeviceError` subclass (see :mod:`tarkel.errors`).
    Calls from several threads are served one at a time; :meth:`device`
    gives one device's calls without the address. Ctrl-C during a call on
    the main thread ends it at once and closes the bus (:mod:`tarkel._interrupt`).
    Calls are logged to ``logging.getLogger("tarkel")``. Close the bus with
    :meth:`close` or by leaving its ``with`` block; one collected while open
    warns with ResourceWarning.
    """

    def __init__(self, handle: int, port: str, baud: int) -> None:
        self._handle: Optional[int] = handle
        self._lib = _native.library()
        self._closing = threading.Lock()
        #: The port name as opened.
        self.port = port
        #: The baud rate of the line.
        self.baud = baud
        self._shown_port = bus_facts.redacted_port_name(port)

    def __repr__(self) -> str:
        state = "closed" if self.closed else "open"
        return f"<tarkel.Bus {self._shown_port} {self.baud} baud, {state}>"

    # ---- open and close ------------------------------------------------------

    @property
    def closed(self) -> bool:
        """Whether the bus is closed."""
        return self._handle is None

    def close(self) -> None:
        """Closes the port (``Tarkel_CommClose``); a call under way on
        another thread ends with :class:`PortGone`. Closing twice does
        nothing."""
        with self._closing:
            handle, self._handle = self._handle, None
        if handle is not None:
            log.info("closing %s", self._shown_port)
            result = self._lib.Tarkel_CommClose(handle)
            if result != bus_facts.OK:
                raise error_for("Tarkel_CommClose", None, result)

    def __enter__(self) -> Bus:
        return self

    def __exit__(self, kind: Optional[type[BaseException]], value: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        self.close()

    def __del__(self) -> None:
        if getattr(self, "_handle", None) is None:
            return
        # As Python's own files do: a bus left open is a script's mistake
        # (the port stays busy until the collector comes by).
        warnings.warn(f"unclosed {self!r}", ResourceWarning, stacklevel=2, source=self)
        try:
            self.close()
        except Exception:  # noqa: BLE001 - a finalizer must not raise
            pass

    def _open_handle(self, call: str, address: int) -> int:
        handle = self._handle
        if handle is None:
            raise PortClosed(call, address, bus_facts.ERR_HANDLE)
        return handle

    def _call(self, call: str, address: int, *args: object) -> None:
        """Makes the C call ``call`` for ``address`` on this bus's handle and
        raises its exception if it failed. On the main thread the call can be
        ended by Ctrl-C (:mod:`tarkel._interrupt`)."""
        handle = self._open_handle(call, address)
        function = getattr(self._lib, call)
        if threading.get_ident() != _interrupt.MAIN_THREAD:
            result = function(handle, address, *args)
        else:
            _interrupt.running = self
            try:
                result = function(handle, address, *args)
            finally:
                _interrupt.running = None
        self._check(call, address, result)

    def _check(self, call: str, address: int, result: int) -> None:
        if result == bus_facts.OK:
            if log.isEnabledFor(logging.DEBUG):
                log.debug("%s address %d %s: OK", self._shown_port, address, call)
            return
        error = error_for(call, address, result)
        level = _LEVEL_OF_FAILURE.get(result, logging.INFO)
        if log.isEnabledFor(level):
            log.log(level, "%s address %d %s: %s", self._shown_port, address, call, error.result_name)
        raise error

    # ---- the device calls ----------------------------------------------------

    def reset(self, address: int) -> str:
        """Resets the device and returns its firmware version text, decoded
        as the console shows it (``Tarkel_Reset``)."""
        _check_address(address)
        version = ctypes.create_string_buffer(_native.VERSION_SIZE)
        self._call("Tarkel_Reset", address, version, None)
        return decode_device_text(version.raw)

    def query_state(self, address: int) -> Status:
        """The device's decoded status (``Tarkel_QueryState``)."""
        _check_address(address)
        block = _native.StatusBlock()
        self._call("Tarkel_QueryState", address, ctypes.byref(block), None)
        return Status.decode(ctypes.string_at(ctypes.addressof(block), 6))

    def move(self, address: int, position: PositionArg) -> None:
        """Moves the card to the scan position or a print position
        (``Tarkel_MoveCard``)."""
        _check_address(address)
        code = _check_member(position, Position)
        self._call("Tarkel_MoveCard", address, code)

    def _simple(self, call: str, address: int) -> None:
        _check_address(address)
        self._call(call, address, None)

    def eject_front(self, address: int) -> None:
        """Moves the card to the front clamp, where the customer sees it
        (``Tarkel_EjectCardFront``)."""
        self._simple("Tarkel_EjectCardFront", address)

    def eject(self, address: int) -> None:
        """Ejects the card at the front: it is handed out
        (``Tarkel_EjectCardOut``)."""
        self._simple("Tarkel_EjectCardOut", address)

    def move_to_rear(self, address: int) -> None:
        """Moves the card to the rear clamp (``Tarkel_CaptureCardBack``)."""
        self._simple("Tarkel_CaptureCardBack", address)

    def retain(self, address: int) -> None:
        """Retains the card: it goes into the retain bin and the retain
        counter counts it (``Tarkel_CaptureCardOut``)."""
        self._simple("Tarkel_CaptureCardOut", address)

    def capture_back(self, address: int) -> None:
        """Deprecated name of :meth:`move_to_rear`."""
        _deprecated("capture_back", "move_to_rear")
        self.move_to_rear(address)

    def capture(self, address: int) -> None:
        """Deprecated name of :meth:`retain` (in this package a capture is a
        pcapng file, :meth:`Trace.write_pcapng`)."""
        _deprecated("capture", "retain")
        self.retain(address)

    def clear_retain_count(self, address: int) -> None:
        """Sets the retain counter to 0 (``Tarkel_ClearRecycleCount``)."""
        self._simple("Tarkel_ClearRecycleCount", address)

    def read_retain_count(self, address: int) -> int:
        """The retain counter, 0..255 (``Tarkel_ReadRecycleCount``)."""
        _check_address(address)
        count = ctypes.c_ubyte(0)
        self._call("Tarkel_ReadRecycleCount", address, ctypes.byref(count), None)
        return int(count.value)

    def set_termination(self, address: int, where: TerminationArg) -> None:
        """Where an entered card stops (``Tarkel_SetCardTerminationPos``)."""
        _check_address(address)
        code = _check_member(where, Termination)
        self._call("Tarkel_SetCardTerminationPos", address, code, None)

    def set_entry(self, address: int, allowed: bool) -> None:
        """Allows or forbids card entry (``Tarkel_EnableWork``)."""
        _check_address(address)
        if not isinstance(allowed, bool):
            raise TypeError(f"allowed must be a bool, not {type(allowed).__name__}")
        code = _ENTRY_ALLOW if allowed else _ENTRY_FORBID
        self._call("Tarkel_EnableWork", address, code, None)

    def factory_reset(self, address: int, code: int = FACTORY_DEFAULTS) -> None:
        """Restores the factory settings: entry, stop position, eject time
        and reader mode; the address and retain counter stay
        (``Tarkel_MacInit``)."""
        _check_address(address)
        _check_byte(code, "factory reset code")
        self._call("Tarkel_MacInit", address, code, 0, None)

    def set_address(self, address: int, new_address: int) -> None:
        """Moves the device to another bus address; it answers this request
        from the old one and every later one at the new one
        (``Tarkel_SetMacAddr``)."""
        _check_address(address)
        _check_address(new_address, "new address")
        self._call("Tarkel_SetMacAddr", address, new_address, None)

    def set_auto_eject_time(self, address: int, seconds: int) -> None:
        """Seconds after which a card left at the front clamp is taken; 0
        leaves it there (``Tarkel_SetAutoEjectTime``). Devices take 0..59 and
        refuse more with BAD_PARAMETER."""
        _check_address(address)
        _check_byte(seconds, "seconds")
        self._call("Tarkel_SetAutoEjectTime", address, seconds, None)

    def read_barcode_bytes(self, address: int) -> bytes:
        """The barcode of the card as the device sent it, at most 1023 bytes
        (``Tarkel_ReadBarcode``)."""
        _check_address(address)
        data = ctypes.create_string_buffer(_native.BARCODE_SIZE)
        length = ctypes.c_int(0)
        self._call("Tarkel_ReadBarcode", address, data, ctypes.byref(length), None)
        return data.raw[: length.value]

    def read_barcode(self, address: int) -> str:
        """The barcode of the card, decoded as the console shows it
        (``Tarkel_ReadBarcode``)."""
        return decode_device_text(self.read_barcode_bytes(address))

    def set_reader_mode(self, address: int, mode: ReaderModeArg) -> None:
        """Switches the barcode reader's code kinds (``Tarkel_SetBarcode``)."""
        _check_address(address)
        code = _check_member(mode, ReaderMode)
        self._call("Tarkel_SetBarcode", address, code, None)

    # ---- more than one call ----------------------------------------------------

    def probe(self, addresses: Optional[Iterable[int]] = None) -> dict[int, str]:
        """Resets every address (or those given) in turn, as the console's
        Connect does, and returns the addresses that answered with their
        firmware versions. An address that does not answer, answers badly or
        refuses is left out (:meth:`probe_outcomes` says which and why); a
        port that goes away raises :class:`PortGone`."""
        return {address: result.version for address, result in self.probe_outcomes(addresses).items()
                if result.version is not None}

    def probe_outcomes(self, addresses: Optional[Iterable[int]] = None) -> dict[int, ProbeResult]:
        """Resets every address (or those given) in turn and returns what
        each came to, a :class:`ProbeResult` per address: FOUND with the
        firmware version, or ABSENT, GARBLED or REFUSED with the reset's
        exception. A test of the devices a bench should have checks each
        one's outcome, so a dead or garbled line fails instead of finding
        nothing to test. Failures that are not about an address (the port
        gone, the bus closed) raise."""
        chosen = range(bus_facts.ADDRESS_COUNT) if addresses is None else [_check_address(a) for a in addresses]
        results: dict[int, ProbeResult] = {}
        for address in chosen:
            try:
                results[address] = ProbeResult(address, ProbeOutcome.FOUND, version=self.reset(address))
            except DeviceError as error:
                outcome = next((o for kind, o in _PROBE_FAILURES if isinstance(error, kind)), None)
                if outcome is None:
                    raise
                results[address] = ProbeResult(address, outcome, error=error)
        return results

    def trace(self, callback: Optional[TraceCallback] = None) -> Trace:
        """A started :class:`Trace` of this bus's calls: use it with
        ``with``; without a callback it collects the records."""
        return Trace(callback, port=self.port).start()

    def device(self, address: int) -> Device:
        """The device at ``address`` as an object whose methods take no
        address: ``bus.device(3).eject()`` is ``bus.eject(3)``."""
        return Device(self, address)


class Device:
    """One device of a :class:`Bus` (:meth:`Bus.device`): the bus's calls
    for its address. It holds no state of its own; the bus serves the calls,
    and closing the bus ends them (:class:`PortClosed`)."""

    def __init__(self, bus: Bus, address: int) -> None:
        #: The bus the device is on.
        self.bus = bus
        #: Its bus address.
        self.address = _check_address(address)

    def __repr__(self) -> str:
        return f"<tarkel.Device {self.address} on {self.bus!r}>"

    def reset(self) -> str:
        """:meth:`Bus.reset`: resets the device, returns its firmware version."""
        return self.bus.reset(self.address)

    def query_state(self) -> Status:
        """:meth:`Bus.query_state`: the decoded status."""
        return self.bus.query_state(self.address)

    def move(self, position: PositionArg) -> None:
        """:meth:`Bus.move`: the card to the scan or a print position."""
        self.bus.move(self.address, position)

    def eject_front(self) -> None:
        """:meth:`Bus.eject_front`: the card to the front clamp."""
        self.bus.eject_front(self.address)

    def eject(self) -> None:
        """:meth:`Bus.eject`: the card handed out at the front."""
        self.bus.eject(self.address)

    def move_to_rear(self) -> None:
        """:meth:`Bus.move_to_rear`: the card to the rear clamp."""
        self.bus.move_to_rear(self.address)

    def retain(self) -> None:
        """:meth:`Bus.retain`: the card into the retain bin."""
        self.bus.retain(self.address)

    def clear_retain_count(self) -> None:
        """:meth:`Bus.clear_retain_count`: the retain counter to 0."""
        self.bus.clear_retain_count(self.address)

    def read_retain_count(self) -> int:
        """:meth:`Bus.read_retain_count`: the retain counter."""
        return self.bus.read_retain_count(self.address)

    def set_termination(self, where: TerminationArg) -> None:
        """:meth:`Bus.set_termination`: where an entered card stops."""
        self.bus.set_termination(self.address, where)

    def set_entry(self, allowed: bool) -> None:
        """:meth:`Bus.set_entry`: card entry allowed or forbidden."""
        self.bus.set_entry(self.address, allowed)

    def factory_reset(self, code: int = FACTORY_DEFAULTS) -> None:
        """:meth:`Bus.factory_reset`: the factory settings back."""
        self.bus.factory_reset(self.address, code)

    def set_address(self, new_address: int) -> Device:
        """:meth:`Bus.set_address`: moves the device to ``new_address`` and
        returns it there (this object keeps the old address)."""
        self.bus.set_address(self.address, new_address)
        return Device(self.bus, new_address)

    def set_auto_eject_time(self, seconds: int) -> None:
        """:meth:`Bus.set_auto_eject_time`: seconds until a card left at the
        front clamp is taken."""
        self.bus.set_auto_eject_time(self.address, seconds)

    def read_barcode_bytes(self) -> bytes:
        """:meth:`Bus.read_barcode_bytes`: the barcode as sent."""
        return self.bus.read_barcode_bytes(self.address)

    def read_barcode(self) -> str:
        """:meth:`Bus.read_barcode`: the barcode, decoded."""
        return self.bus.read_barcode(self.address)

    def set_reader_mode(self, mode: ReaderModeArg) -> None:
        """:meth:`Bus.set_reader_mode`: the reader's code kinds."""
        self.bus.set_reader_mode(self.address, mode)
