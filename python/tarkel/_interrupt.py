"""Ctrl-C during a device call on the main thread.

Python runs its SIGINT handler (KeyboardInterrupt) on the main thread
between bytecodes, so while that thread waits inside a long library call (a
900-byte barcode at 1200 baud takes 7.6 s) Ctrl-C would only surface when
the call ends. The C-level handler does run at once, though, and writes the
signal's number to the wakeup file descriptor (``signal.set_wakeup_fd``).
A watcher thread reads it and closes the bus whose call is running on the
main thread: the library ends that call at once (as for ``close()`` from
any thread), and KeyboardInterrupt follows on the main thread.

Only where nothing else uses the wakeup descriptor (asyncio sets its own in
its loop; then a call waits for its end as before), only while Python's own
SIGINT handler is in place, and not on Windows.
"""

from __future__ import annotations

import os
import signal
import sys
import threading
from typing import Any, Optional

#: The thread Python's signal handlers run on.
MAIN_THREAD = threading.main_thread().ident

#: The bus whose call the main thread is in (set by Bus._call), or None.
running: Optional[Any] = None

_installed = False


def install() -> None:
    """Starts the watcher, once, if this is the main thread and the wakeup
    descriptor is free."""
    global _installed
    if _installed or sys.platform == "win32" or threading.get_ident() != MAIN_THREAD:
        return
    _installed = True
    read_end, write_end = os.pipe()
    os.set_blocking(write_end, False)  # set_wakeup_fd wants it so
    try:
        previous = signal.set_wakeup_fd(write_end, warn_on_full_buffer=False)
    except ValueError:
        previous = None
    if previous != -1:
        # Someone else's (or none could be set): leave theirs in place.
        if previous is not None:
            signal.set_wakeup_fd(previous)
        os.close(read_end)
        os.close(write_end)
        return
    threading.Thread(target=_watch, args=(read_end,), name="tarkel Ctrl-C", daemon=True).start()


def _watch(read_end: int) -> None:
    while True:
        try:
            numbers = os.read(read_end, 64)
        except OSError:
            return
        if not numbers:
            return
        bus = running
        if (signal.SIGINT in numbers and bus is not None
                and signal.getsignal(signal.SIGINT) is signal.default_int_handler):
            try:
                bus.close()
            except Exception:  # noqa: BLE001 - the interrupt comes anyway
                pass
