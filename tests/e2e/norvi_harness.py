"""Runs the real norvi binary in a fresh directory with stub commands on PATH.

The stubs for the editor and the plotting program append one line per call to
calls.log: the command's name, its arguments, and the size of the file named
by the first argument at that moment ('-' when it does not exist). When
NORVI_STUB_SLEEP is set they then keep running that many seconds, like an
editor the user has not closed yet.
"""

import os
import pathlib
import pty
import select
import shutil
import signal
import subprocess
import tempfile
import time

BINARY = os.path.abspath(os.environ["NORVI_BINARY"]) if os.environ.get("NORVI_BINARY") else ""
TIME_LIMIT = 30
SOURCE_DIR = pathlib.Path(os.environ.get("NORVI_SOURCE_DIR",
                                         pathlib.Path(__file__).resolve().parents[2]))

RECORDING_STUB = """#!/bin/sh
size=-
[ -f "$1" ] && size=$(wc -c < "$1" | tr -d ' ')
printf '%s %s %s\\n' "$(basename "$0")" "$*" "$size" >> "$NORVI_CALL_LOG"
if [ -n "$NORVI_STUB_SLEEP" ]; then sleep "$NORVI_STUB_SLEEP"; fi
exit 0
"""


def rendered_manual(path):
    """The manual page as man renders it at 80 columns, with its warnings."""
    return subprocess.run(["man", "--warnings", "-l", str(path)], capture_output=True,
                          env={**os.environ, "MANWIDTH": "80", "MANPAGER": "cat"}, timeout=60)


def records(*texts):
    """The bytes of records ended by CR LF; str records are Windows-1252."""
    return b"".join((t.encode("cp1252") if isinstance(t, str) else t) + b"\r\n"
                    for t in texts)


def input_file(*values):
    """A norvi.d with one value per record and a label after each."""
    labels = ("Número de Mach inicial", "Número de Mach final",
              "Número de pontos a calcular", "Razão entre os calores específicos")
    return records(*(f"{v:<8} {label}" for v, label in zip(values, labels)))


def echo_records(initial, final, points, gamma):
    """Records 1-11 of a listing, from the texts of the four fields."""
    return records(
        "", "     DADOS DE ENTRADA", "",
        f"   {initial} = Número de Mach inicial (adimensional)",
        f"   {final} = Número de Mach final (adimensional)",
        f"{points}               = Número de pontos a calcular",
        f"   {gamma} = Razão entre os calores específicos (adim.)",
        "", "", " Mach      A / At    T / T*    p / p*    u / u*", "")


EXAMPLE_ROWS = (" 5.000E-01 1.340E+00 1.143E+00 1.596E+00 5.345E-01",
                " 1.500E+00 1.176E+00 8.276E-01 5.156E-01 1.365E+00",
                " 2.500E+00 2.637E+00 5.333E-01 1.108E-01 1.826E+00")
EXAMPLE_INPUT = input_file("0.5", "2.5", "3", "1.4")
EXAMPLE_LISTING = echo_records("  5.000000000E-01", "  2.500000000E+00", "     3",
                               "  1.400000000E+00") + records(*EXAMPLE_ROWS)


class Workspace:
    """A scratch directory for one run, removed at cleanup."""

    def __init__(self, norvi_d=None, files=None, stubs=("notepad", "wgnuplot")):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="norvi-e2e-"))
        self.dir = self.root / "run"
        self.bin = self.root / "bin"
        self.dir.mkdir()
        self.bin.mkdir()
        self.call_log = self.root / "calls.log"
        self.groups = []
        if norvi_d is not None:
            (self.dir / "norvi.d").write_bytes(norvi_d)
        for name, content in (files or {}).items():
            (self.dir / name).write_bytes(content)
        for stub in stubs:
            self.add_command(stub, RECORDING_STUB)

    def add_command(self, name, script):
        path = self.bin / name
        path.write_text(script)
        path.chmod(0o755)

    def environment(self, extra=None):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("ASAN", "UBSAN")) or k in ("ASAN_OPTIONS", "UBSAN_OPTIONS")}
        env.pop("NORVI_STUB_SLEEP", None)
        env["PATH"] = f"{self.bin}:/usr/bin:/bin"
        env["NORVI_CALL_LOG"] = str(self.call_log)
        env.update(extra or {})
        return env

    def run(self, timeout=120, env=None, args=(), preexec_fn=None):
        """Runs norvi headless: no terminal, standard input closed."""
        return self.finish(self.start(env, args, preexec_fn), timeout)

    def start(self, env=None, args=(), preexec_fn=None):
        """Starts norvi headless in a session of its own. The output goes to
        files: a stub left running would hold a pipe open."""
        with open(self.root / "stdout", "wb") as out, open(self.root / "stderr", "wb") as err:
            process = subprocess.Popen([BINARY, *args], cwd=self.dir, env=self.environment(env),
                                       stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                       start_new_session=True, preexec_fn=preexec_fn)
        self.groups.append(process.pid)
        return process

    def finish(self, process, timeout=TIME_LIMIT):
        code = process.wait(timeout=timeout)
        return subprocess.CompletedProcess(process.args, code, (self.root / "stdout").read_bytes(),
                                           (self.root / "stderr").read_bytes())

    def start_on_terminal(self, env=None):
        """Starts norvi with a pseudo-terminal as its controlling terminal."""
        session = TerminalSession(self.dir, self.environment({"TERM": "xterm", **(env or {})}))
        self.groups.append(session.pid)
        return session

    def read(self, name):
        return (self.dir / name).read_bytes()

    def exists(self, name):
        return (self.dir / name).exists()

    def calls(self):
        if not self.call_log.exists():
            return []
        return self.call_log.read_text().splitlines()

    def wait_for_call(self, call):
        deadline = time.monotonic() + TIME_LIMIT
        while call not in self.calls():
            if time.monotonic() > deadline:
                raise AssertionError(f"the command never ran: {call}; calls: {self.calls()}")
            time.sleep(0.05)

    def cleanup(self):
        # A stub left running by a process that was ended belongs to that
        # process's group.
        for group in self.groups:
            try:
                os.killpg(group, signal.SIGKILL)
            except ProcessLookupError:
                pass
        shutil.rmtree(self.root, ignore_errors=True)


class TerminalSession:
    """norvi with a pseudo-terminal as its controlling terminal."""

    def __init__(self, cwd, env):
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            try:
                os.chdir(cwd)
                os.execve(BINARY, [BINARY], env)
            finally:
                os._exit(127)
        self.seen = b""
        self.status = None

    def read_some(self, wait):
        ready, _, _ = select.select([self.master], [], [], wait)
        if not ready:
            return True
        try:
            chunk = os.read(self.master, 4096)
        except OSError:  # the last holder of the terminal has gone
            return False
        self.seen += chunk
        return bool(chunk)

    def expect(self, text, after=0):
        """Waits until text shows after the first `after` bytes; returns where it ends."""
        deadline = time.monotonic() + TIME_LIMIT
        while self.seen.find(text, after) < 0:
            if time.monotonic() > deadline or not self.read_some(0.1):
                raise AssertionError("never shown: %r\n--- terminal ---\n%s"
                                     % (text, self.seen.decode("latin-1")))
        return self.seen.find(text, after) + len(text)

    def type(self, keys):
        os.write(self.master, keys)

    def exit_code(self):
        deadline = time.monotonic() + TIME_LIMIT
        while self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = os.waitstatus_to_exitcode(status)
                break
            if time.monotonic() > deadline:
                os.kill(self.pid, signal.SIGKILL)
                raise AssertionError("still running:\n" + self.seen.decode("latin-1"))
            self.read_some(0.05)
        self.drain()
        os.close(self.master)
        return self.status

    def drain(self):
        """Reads what the ended process left on the terminal."""
        while select.select([self.master], [], [], 0.2)[0]:
            try:
                chunk = os.read(self.master, 4096)
            except OSError:  # nothing left, and nobody to write more
                return
            if not chunk:
                return
            self.seen += chunk

    def exited_within(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = os.waitstatus_to_exitcode(status)
                return True
            self.read_some(0.05)
        return False
