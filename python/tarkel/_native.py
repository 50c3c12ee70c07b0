"""The device library through ctypes: where it is loaded from, and the C
declarations of its twenty-five functions (tarkel_dll.h, tarkel_trace.h)."""

from __future__ import annotations

import ctypes
import os
import sys
import threading
from typing import Any, Callable, Final, Optional

#: Environment variable naming the library file to load instead of the
#: installed one (a build tree's libtarkel_dll.so, or a tarkel_dll.dll).
LIBRARY_VARIABLE: Final = "TARKEL_DLL"

VERSION_SIZE: Final = 100
STATUS_SIZE: Final = 100
BARCODE_SIZE: Final = 1024
REPLY_SIZE: Final = 1064


class StatusBlock(ctypes.Structure):
    """struct StatusBlock of tarkel_dll.h."""

    _fields_ = [
        ("sensors", ctypes.c_ubyte),
        ("cardInPosition", ctypes.c_ubyte),
        ("enterCardState", ctypes.c_ubyte),
        ("machineState", ctypes.c_ubyte),
        ("cardPosition", ctypes.c_ubyte),
        ("autoEjectTime", ctypes.c_ubyte),
        ("reserved", ctypes.c_ubyte * (STATUS_SIZE - 6)),
    ]


class TraceSegmentStruct(ctypes.Structure):
    """struct TarkelTraceSegment of tarkel_trace.h."""

    _fields_ = [
        ("offset", ctypes.c_uint),
        ("length", ctypes.c_uint),
        ("kind", ctypes.c_int),
    ]


class TraceRecordStruct(ctypes.Structure):
    """struct TarkelTraceRecord of tarkel_trace.h."""

    _fields_ = [
        ("size", ctypes.c_uint),
        ("address", ctypes.c_int),
        ("wallTimeMicros", ctypes.c_longlong),
        ("durationMicros", ctypes.c_longlong),
        ("port", ctypes.c_char_p),
        ("command", ctypes.c_int),
        ("sequence", ctypes.c_int),
        ("commandName", ctypes.c_char_p),
        ("request", ctypes.POINTER(ctypes.c_ubyte)),
        ("requestLength", ctypes.c_uint),
        ("receivedLength", ctypes.c_uint),
        ("received", ctypes.POINTER(ctypes.c_ubyte)),
        ("answerOffset", ctypes.c_uint),
        ("answerLength", ctypes.c_uint),
        ("result", ctypes.c_int),
        ("resultName", ctypes.c_char_p),
        ("segments", ctypes.POINTER(TraceSegmentStruct)),
        ("segmentCount", ctypes.c_uint),
    ]


def record_has(record: TraceRecordStruct, field: str) -> bool:
    """TARKEL_TRACE_HAS: whether the library filled ``field`` of the record."""
    descriptor: Any = getattr(TraceRecordStruct, field)
    return bool(record.size >= descriptor.offset + descriptor.size)


_TracePointer = ctypes.POINTER(TraceRecordStruct)

# The C type of a trace handler; the Windows library uses __stdcall (TARKEL_CALL).
TRACE_HANDLER: Any
if sys.platform == "win32":
    TRACE_HANDLER = ctypes.WINFUNCTYPE(None, _TracePointer, ctypes.c_void_p)
else:
    TRACE_HANDLER = ctypes.CFUNCTYPE(None, _TracePointer, ctypes.c_void_p)

_handle = ctypes.c_void_p
_int = ctypes.c_int
_bytes = ctypes.c_char_p  # out buffers are passed as ctypes string buffers
_ubytes = ctypes.POINTER(ctypes.c_ubyte)

# restype, argtypes of each function.
_PROTOTYPES: Final[dict[str, tuple[Any, list[Any]]]] = {
    "Tarkel_setlog": (_int, [_int, ctypes.c_char_p]),
    "Tarkel_CommOpen": (_handle, [ctypes.c_char_p]),
    "Tarkel_CommOpenWithBaud": (_handle, [ctypes.c_char_p, _int]),
    "Tarkel_CommClose": (_int, [_handle]),
    "Tarkel_Reset": (_int, [_handle, _int, _bytes, _ubytes]),
    "Tarkel_QueryState": (_int, [_handle, _int, ctypes.POINTER(StatusBlock), _ubytes]),
    "Tarkel_MoveCard": (_int, [_handle, _int, _int]),
    "Tarkel_EjectCardFront": (_int, [_handle, _int, _ubytes]),
    "Tarkel_EjectCardOut": (_int, [_handle, _int, _ubytes]),
    "Tarkel_CaptureCardBack": (_int, [_handle, _int, _ubytes]),
    "Tarkel_CaptureCardOut": (_int, [_handle, _int, _ubytes]),
    "Tarkel_ClearRecycleCount": (_int, [_handle, _int, _ubytes]),
    "Tarkel_SetCardTerminationPos": (_int, [_handle, _int, _int, _ubytes]),
    "Tarkel_EnableWork": (_int, [_handle, _int, _int, _ubytes]),
    "Tarkel_ReadRecycleCount": (_int, [_handle, _int, _ubytes, _ubytes]),
    "Tarkel_MacInit": (_int, [_handle, _int, _int, _int, _ubytes]),
    "Tarkel_SetMacAddr": (_int, [_handle, _int, _int, _ubytes]),
    "Tarkel_SetAutoEjectTime": (_int, [_handle, _int, _int, _ubytes]),
    "Tarkel_ReadBarcode": (_int, [_handle, _int, _bytes, ctypes.POINTER(_int), _ubytes]),
    "Tarkel_SetBarcode": (_int, [_handle, _int, _int, _ubytes]),
    "Tarkel_SetTraceHandler": (_int, [TRACE_HANDLER, ctypes.c_void_p]),
    "Tarkel_GetOpenError": (_int, [_bytes, _int, ctypes.POINTER(_int)]),
    "Tarkel_CaptureOpen": (ctypes.c_void_p, [ctypes.c_char_p, _bytes, _int]),
    "Tarkel_CaptureWrite": (_int, [ctypes.c_void_p, _TracePointer]),
    "Tarkel_CaptureClose": (_int, [ctypes.c_void_p, _bytes, _int]),
}

#: Every function of the library, by name.
FUNCTIONS: Final = tuple(_PROTOTYPES)


def library_path() -> str:
    """The library file that :func:`library` loads: ``$TARKEL_DLL`` when
    set, else the installed library by its name for the loader."""
    chosen = os.environ.get(LIBRARY_VARIABLE)
    if chosen:
        return chosen
    return "tarkel_dll.dll" if sys.platform == "win32" else "libtarkel_dll.so.1"


class Library:
    """The loaded library: one attribute per C function, declared."""

    def __init__(self, path: str) -> None:
        self.path = path
        if sys.platform == "win32":
            self._dll: Any = ctypes.WinDLL(path)
        else:
            self._dll = ctypes.CDLL(path)
        for name, (restype, argtypes) in _PROTOTYPES.items():
            try:
                function = getattr(self._dll, name)
            except AttributeError:
                # Another library, or an older tarkel one: say which function
                # is missing rather than fail later at the first call.
                raise OSError(f"{path} has no function {name}: not the tarkel device library, or an older "
                              f"one than this package") from None
            function.restype = restype
            function.argtypes = argtypes
            setattr(self, name, function)

    def __getattr__(self, name: str) -> Callable[..., Any]:
        # Only reached for names the constructor did not set.
        raise AttributeError(f"the device library has no function {name}")


_loaded: Optional[Library] = None
_loading = threading.Lock()


def library() -> Library:
    """The device library, loaded on first use (so that ``import tarkel`` and
    ``pydoc tarkel`` work without it). Raises OSError when it cannot be
    loaded."""
    global _loaded
    if _loaded is None:
        with _loading:
            if _loaded is None:
                path = library_path()
                try:
                    _loaded = Library(path)
                except OSError as error:
                    raise OSError(
                        f"cannot load the device library {path} ({error}); install libtarkel-dll1 "
                        f"or name the file in ${LIBRARY_VARIABLE}"
                    ) from error
    return _loaded
