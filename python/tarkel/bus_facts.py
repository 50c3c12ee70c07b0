"""Facts of the dispenser bus: addresses, baud rates, command and status codes,
and the one naming of call results.

The names are those of the device library's trace log and of the cycle
runner's reports ("OK", "NO_ANSWER", "DEVICE+BUSY", ...), so a script's
records can be matched against theirs. The test ``test_bus_facts.py`` holds
these tables against the C++ ones of the build.
"""

from __future__ import annotations

from typing import Final, Optional

#: Devices share one line at addresses 0 to 15.
ADDRESS_COUNT: Final = 16
HIGHEST_ADDRESS: Final = ADDRESS_COUNT - 1

#: Every baud rate the library opens a port at, slowest first.
BAUD_RATES: Final = (1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400)
#: The rate of ``Tarkel_CommOpen``.
DEFAULT_BAUD: Final = 9600

#: Results of the library calls (``TARKEL_OK``, ``TARKEL_ERR_...``).
OK: Final = 0
ERR_PARAM: Final = 1
ERR_HANDLE: Final = 2
ERR_NO_ANSWER: Final = 3
ERR_BAD_FRAME: Final = 4
ERR_PORT_GONE: Final = 5
ERR_PORT: Final = 6
ERR_REENTRANT: Final = 7
#: A device's refusal: ``ERR_DEVICE`` + the device's status code 1..255.
ERR_DEVICE: Final = 0x100

LIBRARY_RESULT_NAMES: Final = {
    OK: "OK",
    ERR_PARAM: "PARAM",
    ERR_HANDLE: "HANDLE",
    ERR_NO_ANSWER: "NO_ANSWER",
    ERR_BAD_FRAME: "BAD_FRAME",
    ERR_PORT_GONE: "PORT_GONE",
    ERR_PORT: "PORT",
    ERR_REENTRANT: "REENTRANT",
}

#: The status byte a device answers with, by code (0 is success).
STATUS_NAMES: Final = (
    "OK",
    "UNKNOWN_COMMAND",
    "BAD_LENGTH",
    "BAD_PARAMETER",
    "NO_CARD",
    "ENTRY_FORBIDDEN",
    "MACHINE_FAULT",
    "BARCODE_UNREADABLE",
    "BUSY",
)

#: Command codes on the wire, by name.
COMMANDS: Final = {
    "RESET": 0x10,
    "QUERY_STATE": 0x11,
    "MOVE_CARD": 0x20,
    "EJECT_FRONT": 0x21,
    "EJECT_OUT": 0x22,
    "CAPTURE_BACK": 0x23,
    "CAPTURE_OUT": 0x24,
    "SET_TERMINATION_POS": 0x30,
    "ENABLE_WORK": 0x31,
    "SET_AUTO_EJECT_TIME": 0x32,
    "READ_RECYCLE_COUNT": 0x40,
    "CLEAR_RECYCLE_COUNT": 0x41,
    "MAC_INIT": 0x50,
    "SET_MAC_ADDR": 0x51,
    "READ_BARCODE": 0x60,
    "SET_BARCODE": 0x61,
}

_LARGEST_STATUS = 0xFF


def is_baud_rate(baud: int) -> bool:
    """Whether the library opens a port at ``baud``."""
    return baud in BAUD_RATES


def refusal_status(result: int) -> Optional[int]:
    """The device's status code in a refusal (``ERR_DEVICE + s`` gives s, for
    s 1..255), else None."""
    status = result - ERR_DEVICE
    return status if 1 <= status <= _LARGEST_STATUS else None


def status_name(status: int) -> str:
    """A device status as text: "BUSY", "NO_CARD", or "0x2A" for a code the
    bus does not define."""
    if 1 <= status < len(STATUS_NAMES):
        return STATUS_NAMES[status]
    return f"0x{status & 0xFF:02X}"


def result_name(result: int) -> str:
    """The name of a call's result as the trace log and the runner's reports
    write it: "OK", "NO_ANSWER", "DEVICE+BUSY", "DEVICE+0x2A", and
    "ERROR 77" for a code the library does not document."""
    status = refusal_status(result)
    if status is not None:
        return "DEVICE+" + status_name(status)
    known = LIBRARY_RESULT_NAMES.get(result)
    return known if known is not None else f"ERROR {result}"


def command_name(code: int) -> str:
    """"RESET", "QUERY_STATE", ...; "UNKNOWN" for a code the bus does not know."""
    for name, value in COMMANDS.items():
        if value == code:
            return name
    return "UNKNOWN"


#: The kinds of a failed open (``TARKEL_OPEN_...`` of tarkel_trace.h), by
#: code, in the console's English words.
OPEN_FAILURES: Final = {
    1: "bad port name",
    2: "unsupported baud rate",
    3: "no such port",
    4: "the port's device is not there",
    5: "port in use",
    6: "permission denied",
    7: "not a serial port",
    8: "port settings refused",
    9: "unknown host",
    10: "connection refused",
    11: "timed out",
    12: "not an RFC 2217 server",
    13: "a Telnet server: use rfc2217://",
    14: "network failure",
    15: "too many open ports",
    16: "open failed",
    17: "called from a trace handler",
    18: "untrusted server certificate",
    19: "server certificate for another host",
    20: "server certificate expired",
    21: "client certificate refused",
    22: "not a TLS server",
    23: "a TLS server: use +tls://",
    24: "unusable certificate file",
    25: "TLS failure",
    26: "TLS not in this build",
}


def open_failure(code: int) -> str:
    """The kind of a failed open; a code of a newer library reads as 16,
    "open failed"."""
    return OPEN_FAILURES.get(code, OPEN_FAILURES[16])


def redacted_port_name(name: str) -> str:
    """A port name as messages show it: a user name and password in a URL
    (anything up to the last '@') becomes ``***``."""
    at = name.rfind("@")
    if at < 0:
        return name
    slashes = name.find("//")
    if 0 <= slashes < at:
        return name[: slashes + 2] + "***" + name[at:]
    # A device path is shown as it is; any other name with an '@' is not.
    if name.startswith(("/", "\\")):
        return name
    return "***" + name[at:]
