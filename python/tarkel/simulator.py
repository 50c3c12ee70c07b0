"""A running tarkel_sim and its control line, for any script: importable
without pytest (the fixture of :mod:`tarkel.testing` is made of it)::

    from tarkel.simulator import Simulator, find_simulator

    with Simulator(find_simulator(), devices=[0, 5]) as sim:
        with tarkel.open(str(sim.link)) as bus:
            print(bus.probe())
"""

from __future__ import annotations

import json
import os
import queue
import shutil
import subprocess
import tempfile
import threading
import time
from pathlib import Path
from types import TracebackType
from typing import IO, Any, Iterable, Optional, Sequence

#: Environment variable naming the tarkel_sim program to run.
SIM_VARIABLE = "TARKEL_SIM"
#: How long the simulator may take to publish its line or to answer.
START_TIMEOUT = 10.0
REPLY_TIMEOUT = 10.0
STOP_TIMEOUT = 5.0

_ANNOUNCEMENT = "tarkel_sim: "


class SimulatorError(RuntimeError):
    """The simulator did not start, answered an error on its control line, or
    ended unexpectedly."""


def find_simulator(config: Any = None) -> str:
    """The tarkel_sim program: pytest's ``--tarkel-sim`` (when ``config``, a
    pytest config, has it), else ``$TARKEL_SIM``, else the one on the PATH;
    an option given on the command line wins over the environment."""
    chosen = config.getoption("tarkel_sim_program", default=None) if config is not None else None
    if not chosen:
        chosen = os.environ.get(SIM_VARIABLE)
    if not chosen:
        chosen = shutil.which("tarkel_sim")
    if not chosen:
        raise SimulatorError(f"no tarkel_sim: install tarkel-bench, or name the program in ${SIM_VARIABLE}")
    return str(chosen)


class Simulator:
    """A running tarkel_sim and its control line (outside pytest, use it with
    ``with``: it stops the simulator and removes its port directory at the
    end).

    Attributes:
        port: the port name the bus is published as, for :func:`tarkel.open`.
        port_dir: the simulator's own port directory.
        link: the link ``port_dir/port`` to its pseudo-terminal.
        devices: the addresses it started with.
        listening: the simulator's first line ("tarkel_sim: listening on ...").
    """

    def __init__(self, program: str, port: str = "COM1", devices: Iterable[int] = (0,),
                 firmware: Optional[str] = None, args: Sequence[str] = (),
                 port_dir: Optional[Path] = None) -> None:
        self.port = port
        self.devices = list(devices)
        if not self.devices:
            raise ValueError("a simulated bus needs at least one device")
        self._own_dir = port_dir is None
        self.port_dir = Path(tempfile.mkdtemp(prefix="tarkel-sim-")) if port_dir is None else port_dir
        self.link = self.port_dir / port
        # --quit-on-eof: should this process die without stopping it, the
        # simulator ends with its control line and takes its link along.
        command = [program, "--port", port, "--port-dir", str(self.port_dir), "--quit-on-eof",
                   "--devices", ",".join(str(a) for a in self.devices)]
        if firmware is not None:
            command += ["--firmware", firmware]
        command += list(args)
        self.command = command
        self._replies: queue.Queue[Optional[str]] = queue.Queue()
        self._announcements: list[str] = []
        self._unplugged_at = 0  # announcements seen when the latest unplug began
        self._changed = threading.Condition()
        self._stderr = tempfile.TemporaryFile(mode="w+", prefix="tarkel-sim-stderr-")
        self._stderr_text = ""
        try:
            self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                            stderr=self._stderr, text=True, bufsize=1)
        except BaseException:
            self._stderr.close()
            self._remove_dir()
            raise
        self._reader = threading.Thread(target=self._read, args=(self.process.stdout,), daemon=True,
                                        name=f"tarkel_sim {port} output")
        self._reader.start()
        try:
            self.listening = self._wait_announcement("listening on", START_TIMEOUT, since=0)
        except BaseException:
            self.stop()
            raise

    def __repr__(self) -> str:
        return f"<tarkel.testing.Simulator {self.port} devices {self.devices} in {self.port_dir}>"

    def __enter__(self) -> Simulator:
        return self

    def __exit__(self, kind: Optional[type[BaseException]], value: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        self.stop()

    # ---- the control line ------------------------------------------------------

    def _read(self, stream: Optional[IO[str]]) -> None:
        assert stream is not None
        for line in stream:
            line = line.rstrip("\n")
            if line.startswith(_ANNOUNCEMENT):
                with self._changed:
                    self._announcements.append(line)
                    self._changed.notify_all()
            else:
                self._replies.put(line)
        self._replies.put(None)
        with self._changed:
            self._changed.notify_all()

    def _wait_announcement(self, text: str, timeout: float, since: int) -> str:
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                for line in self._announcements[since:]:
                    if text in line:
                        return line
                left = deadline - time.monotonic()
                if left <= 0 or not self._reader.is_alive():
                    break
                self._changed.wait(left)
        if not self._reader.is_alive():
            try:  # its output ended: it is ending too
                self.process.wait(STOP_TIMEOUT)
            except subprocess.TimeoutExpired:
                pass
        note = self._exit_note()
        if note:
            raise SimulatorError(f"tarkel_sim ended before it said '{text}'{note}")
        raise SimulatorError(f"tarkel_sim said no '{text}' within {timeout} s")

    def _errors(self) -> str:
        if not self._stderr.closed:
            self._stderr.seek(0)
            self._stderr_text = self._stderr.read().strip()
        return self._stderr_text

    def _exit_note(self) -> str:
        if self.process.poll() is None:
            return ""
        return f" (it ended with status {self.process.returncode}: {self._errors() or 'no message'})"

    def command_lines(self, line: str, replies: int = 1) -> list[str]:
        """Sends one control line and returns its reply, ``replies`` lines.
        Raises :class:`SimulatorError` for an "error: ..." reply."""
        if self.process.poll() is not None or self.process.stdin is None:
            raise SimulatorError(f"tarkel_sim is not running{self._exit_note()}")
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        lines = []
        for _ in range(replies):
            try:
                reply = self._replies.get(timeout=REPLY_TIMEOUT)
            except queue.Empty:
                raise SimulatorError(f"tarkel_sim did not answer '{line}'") from None
            if reply is None:
                raise SimulatorError(f"tarkel_sim ended after '{line}'{self._exit_note()}")
            if reply.startswith("error: "):
                raise SimulatorError(f"tarkel_sim: {line}: {reply[len('error: '):]}")
            lines.append(reply)
        return lines

    def insert(self, address: int, side: str = "front", kind: Optional[str] = None, data: str = "") -> str:
        """Pushes a card into the device at ``address`` from the front or the
        rear; ``kind`` "1d", "qr" or "blank" with its barcode ``data`` (without
        a kind the device makes its own card). Returns the device's state
        line, or "insert A: <why not>" when it did not take the card."""
        line = f"insert {address} {side}"
        if kind is not None:
            line += f" {kind} {data}".rstrip()
        return self.command_lines(line)[0]

    def fault(self, address: int, on: bool = True) -> str:
        """Sets or clears a machine fault of the device; returns its state line."""
        return self.command_lines(f"fault {address} {'on' if on else 'off'}")[0]

    def silent(self, address: int, on: bool = True) -> str:
        """Makes the device stop (or resume) answering; returns its state line."""
        return self.command_lines(f"silent {address} {'on' if on else 'off'}")[0]

    def show(self, address: int) -> str:
        """The device's state line: "address 0 (started at 0): card ..., status 00 30 ..."."""
        return self.command_lines(f"show {address}")[0]

    def unplug(self, seconds: float) -> None:
        """Pulls the line as an adapter that drops out: open ports hang up and
        the link goes; ``seconds`` later the line is published again under the
        same name (see :meth:`wait_plugged`)."""
        with self._changed:
            self._unplugged_at = len(self._announcements)
        self.command_lines(f"unplug {seconds:g}")

    def wait_plugged(self, timeout: float = 10.0) -> None:
        """Waits until the line is back after :meth:`unplug`."""
        self._wait_announcement("again", timeout, since=self._unplugged_at)

    def record(self) -> dict[str, Any]:
        """The simulator's own account of the run so far (``record json``):
        requests per address and command (seen, ok, refused, dropped,
        corrupted), cards, discarded bytes, unplugs."""
        result: dict[str, Any] = json.loads(self.command_lines("record json")[0])
        return result

    # ---- stopping ------------------------------------------------------------------

    @property
    def running(self) -> bool:
        """Whether the simulator process is still running."""
        return self.process.poll() is None

    def stop(self) -> int:
        """Stops the simulator (``quit``, then SIGTERM, then SIGKILL), removes
        its port directory and returns its exit status. Idempotent."""
        process = self.process
        if process.poll() is None:
            try:
                assert process.stdin is not None
                process.stdin.write("quit\n")
                process.stdin.flush()
            except (OSError, ValueError):
                pass
            try:
                process.wait(STOP_TIMEOUT)
            except subprocess.TimeoutExpired:
                process.terminate()
                try:
                    process.wait(STOP_TIMEOUT)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        for stream in (process.stdin, process.stdout):
            try:
                if stream is not None:
                    stream.close()
            except (OSError, ValueError):
                pass
        self._reader.join(STOP_TIMEOUT)
        self._errors()
        self._stderr.close()
        self._remove_dir()
        return process.returncode

    def _remove_dir(self) -> None:
        if self._own_dir:
            shutil.rmtree(self.port_dir, ignore_errors=True)
