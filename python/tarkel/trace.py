"""Seeing the frames from a script: the library's trace hook as Python
objects, and capture files in the format of the console's bus monitor.

The library calls its trace hook after every device call, on the thread
that made it, with what was sent, every byte that came back, which of them
were the accepted answer, the result and the time taken
(``Tarkel_SetTraceHandler`` in tarkel_trace.h). Here each call becomes a
:class:`TraceRecord`::

    with bus.trace() as trace:          # only this bus's calls
        bus.query_state(0)
    for record in trace.records:
        print(record.command_name, record.request.hex(" "), record.answer.hex(" "), record.result_name)
    trace.write_pcapng("bus.pcapng")    # opens in Wireshark with wireshark/tarkel.lua

A callback gets each record as it comes instead (``bus.trace(print)``). It
runs while the device call waits for its result, so it should be short, and
it must not call the library (such a call raises :class:`ReentrantCall`).
"""

from __future__ import annotations

import ctypes
import datetime
import struct
import threading
from dataclasses import dataclass
from types import TracebackType
from typing import Any, BinaryIO, Callable, Final, Iterable, Iterator, Optional

from . import _native, bus_facts
from .errors import error_for


@dataclass(frozen=True)
class TraceRecord:
    """One device call as the library saw it.

    Attributes:
        address: the bus address (the low 8 bits of the argument).
        wall_time_micros: when the call began, microseconds since 1970 (UTC).
        duration_micros: from the call's start to the end of its answer wait.
        port: the port name as it was opened; "-" when the call did not get
            as far as the port.
        command, command_name: the command code on the wire and its name.
        sequence: the request's sequence byte; None when nothing was sent.
        request: the request frame as written (empty when nothing was sent).
        received: every byte read during the answer wait, in order.
        answer_offset, answer_length: where the accepted answer lies in
            ``received``; length 0 when no answer was accepted.
        result, result_name: what the call returned and its name as in the
            trace log and the runner's reports.
    """

    address: int
    wall_time_micros: int
    duration_micros: int
    port: str
    command: int
    command_name: str
    sequence: Optional[int]
    request: bytes
    received: bytes
    answer_offset: int
    answer_length: int
    result: int
    result_name: str

    @property
    def answer(self) -> bytes:
        """The accepted answer frame (empty when none was accepted)."""
        return self.received[self.answer_offset : self.answer_offset + self.answer_length]

    @property
    def discarded_before(self) -> bytes:
        """Received bytes the library discarded before the answer (all of
        them when no answer was accepted)."""
        if self.answer_length == 0:
            return self.received
        return self.received[: self.answer_offset]

    @property
    def discarded_after(self) -> bytes:
        """Received bytes after the answer (ignored by the library)."""
        if self.answer_length == 0:
            return b""
        return self.received[self.answer_offset + self.answer_length :]

    @property
    def discarded(self) -> bytes:
        """Every received byte that was not the answer."""
        return self.discarded_before + self.discarded_after

    @property
    def duration(self) -> float:
        """The call's duration in seconds."""
        return self.duration_micros / 1e6

    @property
    def wall_time(self) -> datetime.datetime:
        """When the call began (UTC)."""
        epoch = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)
        return epoch + datetime.timedelta(microseconds=self.wall_time_micros)

    @property
    def ok(self) -> bool:
        """Whether the call succeeded."""
        return self.result == bus_facts.OK

    @classmethod
    def from_struct(cls, record: _native.TraceRecordStruct) -> TraceRecord:
        """Copies a record the library handed to the hook."""

        def text(pointer: Optional[bytes]) -> str:
            return pointer.decode("utf-8", "backslashreplace") if pointer is not None else ""

        def data(pointer: Any, length: int) -> bytes:
            return ctypes.string_at(pointer, length) if length and pointer else b""

        result = int(record.result)
        name = text(record.resultName) if _native.record_has(record, "resultName") else bus_facts.result_name(result)
        return cls(
            address=int(record.address),
            wall_time_micros=int(record.wallTimeMicros),
            duration_micros=int(record.durationMicros),
            port=text(record.port),
            command=int(record.command),
            command_name=text(record.commandName),
            sequence=int(record.sequence) if record.sequence >= 0 else None,
            request=data(record.request, record.requestLength),
            received=data(record.received, record.receivedLength),
            answer_offset=int(record.answerOffset),
            answer_length=int(record.answerLength),
            result=result,
            result_name=name,
        )


TraceCallback = Callable[[TraceRecord], None]


# ---- the one hook of the process, shared by every Trace -----------------------

# The subscribed traces, replaced as a whole so that the hook reads it without
# a lock: Tarkel_SetTraceHandler waits for running deliveries, so a delivery
# must never wait for a thread that is installing the hook.
_traces: tuple[Trace, ...] = ()
_installing = threading.Lock()


def _deliver(pointer: Any, _context: Any) -> None:
    traces = _traces
    if not traces:
        return
    record = TraceRecord.from_struct(pointer.contents)
    for trace in traces:
        trace._offer(record)


# Kept alive for as long as the library may call it.
_HOOK: Final = _native.TRACE_HANDLER(_deliver)
_NO_HOOK: Final = _native.TRACE_HANDLER()  # a null function pointer: the hook is off


def _set_handler(installed: bool) -> None:
    library = _native.library()
    result = library.Tarkel_SetTraceHandler(_HOOK if installed else _NO_HOOK, None)
    if result != bus_facts.OK:
        raise error_for("Tarkel_SetTraceHandler", None, result)


def _subscribe(trace: Trace) -> None:
    global _traces
    with _installing:
        if trace in _traces:
            return
        if not _traces:
            _set_handler(True)
        _traces = _traces + (trace,)


def _unsubscribe(trace: Trace) -> None:
    global _traces
    with _installing:
        if trace not in _traces:
            return
        _traces = tuple(t for t in _traces if t is not trace)
        if not _traces:
            _set_handler(False)


class Trace:
    """Records of device calls, while started (a context manager).

    Without a callback the records are collected in :attr:`records`; with
    one, each record is handed to it as it comes. With ``port`` only the
    calls on that port count. Several traces may run at once.
    """

    def __init__(self, callback: Optional[TraceCallback] = None, port: Optional[str] = None) -> None:
        self.callback = callback
        self.port = port
        self.records: list[TraceRecord] = []
        self._lock = threading.Lock()

    def start(self) -> Trace:
        """Starts receiving records (again)."""
        _subscribe(self)
        return self

    def stop(self) -> None:
        """Stops receiving records; when this returns none will come."""
        _unsubscribe(self)

    def __enter__(self) -> Trace:
        return self.start()

    def __exit__(self, kind: Optional[type[BaseException]], value: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        self.stop()

    def __iter__(self) -> Iterator[TraceRecord]:
        return iter(list(self.records))

    def __len__(self) -> int:
        return len(self.records)

    def write_pcapng(self, path: str) -> None:
        """Writes the collected records as a capture file (see
        :func:`write_pcapng`)."""
        write_pcapng(path, list(self.records))

    def _offer(self, record: TraceRecord) -> None:
        if self.port is not None and record.port != self.port:
            return
        if self.callback is not None:
            self.callback(record)
        else:
            with self._lock:
                self.records.append(record)


def trace(callback: Optional[TraceCallback] = None) -> Trace:
    """A started trace of every device call of this process, on any port
    (use it with ``with``, or call :meth:`Trace.stop`)."""
    return Trace(callback).start()


# ---- capture files ------------------------------------------------------------

#: Link type of the capture files: USER0, for private protocols.
CAPTURE_LINK_TYPE: Final = 147
PACKET_INBOUND: Final = 1  # device to host
PACKET_OUTBOUND: Final = 2  # host to device
DISCARDED_COMMENT: Final = "discarded by the library"
#: The tool's own record, the first comment of every packet, which only the
#: dissector reads (docs/protocol.md, section 9). A record here carries no
#: segments, so its discarded bytes are of the kind "unknown".
SEGMENT_MARKER: Final = "tarkel-segment: "
RESULT_MARKER: Final = "tarkel-result: "

_SECTION_HEADER: Final = 0x0A0D0D0A
_INTERFACE_DESCRIPTION: Final = 1
_ENHANCED_PACKET: Final = 6
_BYTE_ORDER_MAGIC: Final = 0x1A2B3C4D
_OPT_END: Final = 0
_OPT_COMMENT: Final = 1
_SHB_USER_APPLICATION: Final = 4
_IF_NAME: Final = 2
_EPB_FLAGS: Final = 2


def _padded(data: bytes) -> bytes:
    return data + b"\0" * (-len(data) % 4)


def _option(code: int, value: bytes) -> bytes:
    return struct.pack("<HH", code, len(value)) + _padded(value)


_END_OF_OPTIONS: Final = struct.pack("<HH", _OPT_END, 0)


def _block(out: BinaryIO, kind: int, body: bytes) -> None:
    total = len(body) + 12
    out.write(struct.pack("<II", kind, total) + body + struct.pack("<I", total))


def write_pcapng(path: str, records: Iterable[TraceRecord]) -> None:
    """Writes records as a pcapng capture file, as the console's bus monitor
    does (docs/protocol.md, "Capture files"): one interface per port name,
    link type USER0 (147), microsecond time stamps; per call the request
    (outbound, stamped with the call's start), then what came back (inbound,
    stamped with its end): the bytes before the answer, the answer, the bytes
    after it, each a packet of its own. The first comment of each packet is
    the tool's own record: "tarkel-result: <result name>" on the request,
    "tarkel-segment: answer" on the answer and "tarkel-segment: unknown" on
    discarded bytes, which also carry the comment "discarded by the library".
    Calls that sent nothing write no packet."""
    interfaces: dict[str, int] = {}
    with open(path, "wb") as out:
        header = struct.pack("<IHHq", _BYTE_ORDER_MAGIC, 1, 0, -1)
        header += _option(_SHB_USER_APPLICATION, b"tarkel bench tool") + _END_OF_OPTIONS
        _block(out, _SECTION_HEADER, header)

        def packet(interface: int, micros: int, direction: int, data: bytes, record: str, discarded: bool) -> None:
            if not data:
                return
            body = struct.pack("<IIIII", interface, (micros >> 32) & 0xFFFFFFFF, micros & 0xFFFFFFFF,
                               len(data), len(data))
            body += _padded(data) + _option(_EPB_FLAGS, struct.pack("<I", direction))
            body += _option(_OPT_COMMENT, record.encode())
            if discarded:
                body += _option(_OPT_COMMENT, DISCARDED_COMMENT.encode())
            _block(out, _ENHANCED_PACKET, body + _END_OF_OPTIONS)

        for record in records:
            if not record.request:
                continue
            interface = interfaces.get(record.port)
            if interface is None:
                interface = interfaces[record.port] = len(interfaces)
                body = struct.pack("<HHI", CAPTURE_LINK_TYPE, 0, 0)
                body += _option(_IF_NAME, record.port.encode()) + _END_OF_OPTIONS
                _block(out, _INTERFACE_DESCRIPTION, body)
            answered = record.wall_time_micros + record.duration_micros
            discarded = SEGMENT_MARKER + "unknown"
            packet(interface, record.wall_time_micros, PACKET_OUTBOUND, record.request,
                   RESULT_MARKER + record.result_name, False)
            packet(interface, answered, PACKET_INBOUND, record.discarded_before, discarded, True)
            packet(interface, answered, PACKET_INBOUND, record.answer, SEGMENT_MARKER + "answer", False)
            packet(interface, answered, PACKET_INBOUND, record.discarded_after, discarded, True)
