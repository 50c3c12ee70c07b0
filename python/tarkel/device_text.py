"""Texts that come from a device (firmware version, barcode data), decoded
as the console and the trace log show them.

They are outside input: GBK is decoded, and everything that could garble,
split or forge a line of a log is escaped. The bytes before the first zero
byte count. Bytes that are not valid GBK, or that GBK maps to no character
of its own (the private-use area), are shown as ``\\xNN`` (two upper-case
hex digits); CR, LF and tab as ``\\r``, ``\\n`` and ``\\t``; the other C0 codes
and DEL as ``\\xNN``. Printable text, backslashes included, is shown unchanged.
The test ``test_device_text.py`` holds this against the console's decoder for
every GBK byte pair.
"""

from __future__ import annotations

import unicodedata
from typing import Final, Optional

_DELETE: Final = 0x7F
_ASCII_ESCAPES: Final = {0x0D: "\\r", 0x0A: "\\n", 0x09: "\\t"}
# Unicode categories a decoder may produce that must not reach a log line as
# they are: controls, format characters, line and paragraph separators,
# surrogates, unassigned code points, and the private-use area, where GBK
# codes without a character of their own land in some tables.
_NOT_SHOWABLE: Final = frozenset({"Co", "Cc", "Cf", "Zl", "Zp", "Cs", "Cn"})
_REPLACEMENT: Final = "\ufffd"


def _escape_ascii(byte: int) -> str:
    escaped = _ASCII_ESCAPES.get(byte)
    if escaped is not None:
        return escaped
    if byte < 0x20 or byte == _DELETE:
        return f"\\x{byte:02X}"
    return chr(byte)


def _is_lead(byte: int) -> bool:
    return 0x81 <= byte <= 0xFE


def _is_trail(byte: int) -> bool:
    return 0x40 <= byte <= 0xFE and byte != _DELETE


def _decode_pair(pair: bytes) -> Optional[str]:
    try:
        text = pair.decode("gbk")
    except UnicodeDecodeError:
        return None
    if len(text) != 1 or text == _REPLACEMENT or unicodedata.category(text) in _NOT_SHOWABLE:
        return None
    return text


def decode_device_text(data: bytes) -> str:
    """Decodes a device's text as the console shows it (see the module's
    description). ``data`` is the text as the device sent it; it ends at its
    first zero byte if it has one."""
    end = data.find(0)
    length = end if end >= 0 else len(data)
    parts: list[str] = []
    at = 0
    while at < length:
        byte = data[at]
        if byte < 0x80:
            parts.append(_escape_ascii(byte))
            at += 1
            continue
        if _is_lead(byte) and at + 1 < length and _is_trail(data[at + 1]):
            character = _decode_pair(data[at : at + 2])
            if character is not None:
                parts.append(character)
                at += 2
                continue
        # Outside a valid pair a byte of 0x80 or above is not GBK; an invalid
        # lead byte leaves its trail byte to be judged on its own.
        parts.append(f"\\x{byte:02X}")
        at += 1
    return "".join(parts)
