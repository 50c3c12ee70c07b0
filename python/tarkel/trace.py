"""Seeing the frames from a script: the library's trace hook as Python
objects, and capture files written by the library's own writer, the one of
``tarkel_cycle --capture`` and the console's bus monitor.

The library calls its trace hook after every device call, on the thread
that made it, with what was sent, every byte that came back, which of them
were the accepted answer, what every other received byte was (segments), the
result and the time taken (``Tarkel_SetTraceHandler`` in tarkel_trace.h).
Here each call becomes a :class:`TraceRecord`::

    with bus.trace() as trace:          # only this bus's calls (tarkel.trace_calls(): every bus)
        bus.query_state(0)
    for record in trace.records:
        print(record.command_name, record.request.hex(" "), record.answer.hex(" "), record.result_name)
    trace.write_pcapng("bus.pcapng")    # opens in Wireshark with wireshark/tarkel.lua

A callback gets each record as it comes instead (``bus.trace(print)``). It
runs while the device call waits for its result, so it should be short, and
it must not call the library (such a call raises :class:`ReentrantCall`);
:meth:`Trace.stop` is allowed there.
"""

from __future__ import annotations

import ctypes
import datetime
import logging
import os
import sys
import threading
import types
import warnings
from dataclasses import dataclass
from types import TracebackType
from typing import Any, Callable, Final, Iterable, Iterator, Optional, Union

from . import _native, bus_facts
from .errors import error_for


@dataclass(frozen=True)
class TraceSegment:
    """What the library took a run of received bytes for:
    ``received[offset : offset + length]`` was of ``kind``, a
    ``TARKEL_SEGMENT_`` code of tarkel_trace.h (1 echo, 2 noise, 3 the
    accepted answer, 4 bad checksum, 5 wrong address, 6 wrong sequence,
    7 wrong command, 8 bad data, 9 incomplete, 10 surplus)."""

    offset: int
    length: int
    kind: int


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
        segments: the received bytes cut into :class:`TraceSegment`, in
            order, covering every byte; empty when the library did not
            classify them (the capture writer then does).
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
    segments: tuple[TraceSegment, ...] = ()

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
        segments: tuple[TraceSegment, ...] = ()
        if _native.record_has(record, "segmentCount") and record.segmentCount and record.segments:
            segments = tuple(TraceSegment(int(s.offset), int(s.length), int(s.kind))
                             for s in record.segments[: record.segmentCount])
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
            segments=segments,
        )


TraceCallback = Callable[[TraceRecord], None]


# ---- the one hook of the process, shared by every Trace -----------------------

# The subscribed traces, replaced as a whole so that the hook reads it without
# a lock: Tarkel_SetTraceHandler waits for running deliveries, so a delivery
# must never wait for a thread that is installing the hook. _members guards
# the replacement only (never held across a library call), so a callback may
# stop its trace; _installing guards the hook itself.
_traces: tuple[Trace, ...] = ()
_members = threading.Lock()
_installing = threading.Lock()
_hook_installed = False
# Set on a thread while the hook delivers a record on it.
_delivering = threading.local()
# The frames of the traced calls, at DEBUG (a child of the package's logger).
_frame_log = logging.getLogger("tarkel.trace")


def _deliver(pointer: Any, _context: Any) -> None:
    traces = _traces
    if not traces:
        return
    record = TraceRecord.from_struct(pointer.contents)
    if _frame_log.isEnabledFor(logging.DEBUG):
        _frame_log.debug("%s address %d %s: sent %s, received %s: %s", record.port, record.address,
                         record.command_name, record.request.hex(" ") or "-", record.received.hex(" ") or "-",
                         record.result_name)
    _delivering.active = True
    try:
        for trace in traces:
            trace._offer(record)
    finally:
        _delivering.active = False


# Kept alive for as long as the library may call it.
_HOOK: Final = _native.TRACE_HANDLER(_deliver)
_NO_HOOK: Final = _native.TRACE_HANDLER()  # a null function pointer: the hook is off


def _set_handler(installed: bool) -> None:
    library = _native.library()
    result = library.Tarkel_SetTraceHandler(_HOOK if installed else _NO_HOOK, None)
    if result != bus_facts.OK:
        raise error_for("Tarkel_SetTraceHandler", None, result)


def _subscribe(trace: Trace) -> None:
    global _traces, _hook_installed
    with _installing:
        with _members:
            if trace in _traces:
                return
            _traces = _traces + (trace,)
        if not _hook_installed:
            try:
                _set_handler(True)
            except BaseException:
                with _members:
                    _traces = tuple(t for t in _traces if t is not trace)
                raise
            _hook_installed = True


def _settle_hook() -> None:
    """Takes the hook out when no trace is left."""
    global _hook_installed
    with _installing:
        with _members:
            unused = not _traces
        if unused and _hook_installed:
            _set_handler(False)
            _hook_installed = False


def _unsubscribe(trace: Trace) -> None:
    global _traces
    with _members:
        if trace not in _traces:
            return
        _traces = tuple(t for t in _traces if t is not trace)
    if getattr(_delivering, "active", False):
        # Inside a callback: no record reaches this trace any more, but the
        # library refuses to change its hook from its own delivery (it waits
        # for deliveries to end). A helper thread takes it out as soon as
        # this delivery is over.
        threading.Thread(target=_settle_hook, name="tarkel trace hook", daemon=True).start()
    else:
        _settle_hook()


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
        """Stops receiving records; when this returns none will come. Also
        from inside the trace's own callback."""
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


def trace_calls(callback: Optional[TraceCallback] = None) -> Trace:
    """A started trace of every device call of this process, on any port
    (use it with ``with``, or call :meth:`Trace.stop`)."""
    return Trace(callback).start()


class _TraceModule(types.ModuleType):
    """This module, callable as the function ``tarkel.trace()`` was before it
    became the module's name: earlier scripts keep working, and warn."""

    def __call__(self, callback: Optional[TraceCallback] = None) -> Trace:
        warnings.warn("tarkel.trace() is deprecated, use tarkel.trace_calls()", DeprecationWarning, stacklevel=2)
        return trace_calls(callback)


sys.modules[__name__].__class__ = _TraceModule


# ---- capture files ------------------------------------------------------------


class _RecordStruct:
    """A record as the C struct the library reads, with the buffers it
    points to kept alive beside it."""

    def __init__(self, record: TraceRecord) -> None:
        self._port = record.port.encode("utf-8")
        self._name = record.command_name.encode("utf-8")
        self._result_name = record.result_name.encode("utf-8")
        self._request = (ctypes.c_ubyte * len(record.request)).from_buffer_copy(record.request)
        self._received = (ctypes.c_ubyte * len(record.received)).from_buffer_copy(record.received)
        self._segments = (_native.TraceSegmentStruct * len(record.segments))(
            *(_native.TraceSegmentStruct(s.offset, s.length, s.kind) for s in record.segments))
        self.struct = _native.TraceRecordStruct(
            size=ctypes.sizeof(_native.TraceRecordStruct),
            address=record.address,
            wallTimeMicros=record.wall_time_micros,
            durationMicros=record.duration_micros,
            port=self._port,
            command=record.command,
            sequence=-1 if record.sequence is None else record.sequence,
            commandName=self._name,
            request=ctypes.cast(self._request, ctypes.POINTER(ctypes.c_ubyte)) if record.request else None,
            requestLength=len(record.request),
            receivedLength=len(record.received),
            received=ctypes.cast(self._received, ctypes.POINTER(ctypes.c_ubyte)) if record.received else None,
            answerOffset=record.answer_offset,
            answerLength=record.answer_length,
            result=record.result,
            resultName=self._result_name,
            segments=ctypes.cast(self._segments, ctypes.POINTER(_native.TraceSegmentStruct))
            if record.segments else None,
            segmentCount=len(record.segments),
        )


_REASON_SIZE: Final = 1024


def write_pcapng(path: Union[str, "os.PathLike[str]"], records: Iterable[TraceRecord]) -> None:
    """Writes records as a pcapng capture file through the library's writer
    (``Tarkel_CaptureOpen`` in tarkel_trace.h), the one of ``tarkel_cycle
    --capture`` and the console's bus monitor, so the same calls make the
    same packets (docs/protocol.md, "Capture files"): per call the request,
    then each received segment (echo, noise, the answer, every refused
    candidate) as a packet of its own, with the call's result and each
    segment's kind in the comments that ``wireshark/tarkel.lua`` reads.
    Calls that sent nothing write no packet. An existing file is replaced.

    Raises:
        OSError: the file could not be created or written (the message is
            the library's reason, "<path>: <the system's reason>").
    """
    name = os.fsencode(path)  # TypeError for a path of the wrong type, before the library is loaded
    library = _native.library()
    why = ctypes.create_string_buffer(_REASON_SIZE)
    capture = library.Tarkel_CaptureOpen(name, why, _REASON_SIZE)
    if not capture:
        raise OSError(why.value.decode("utf-8", "backslashreplace"))
    try:
        for record in records:
            kept = _RecordStruct(record)
            if library.Tarkel_CaptureWrite(capture, ctypes.byref(kept.struct)) != bus_facts.OK:
                break  # the capture has stopped; the close says why
    finally:
        result = library.Tarkel_CaptureClose(capture, why, _REASON_SIZE)
    if result != bus_facts.OK:
        raise OSError(why.value.decode("utf-8", "backslashreplace"))
