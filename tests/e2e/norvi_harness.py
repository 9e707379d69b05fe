"""Runs the real norvi binary in a fresh directory with stub commands on PATH.

The stubs for the editor and the plotting program append one line per call to
calls.log: the command's name, its arguments, and the size of the file named
by the first argument at that moment ('-' when it does not exist).
"""

import os
import pathlib
import shutil
import subprocess
import tempfile

BINARY = os.environ.get("NORVI_BINARY", "")
SOURCE_DIR = pathlib.Path(os.environ.get("NORVI_SOURCE_DIR",
                                         pathlib.Path(__file__).resolve().parents[2]))

RECORDING_STUB = """#!/bin/sh
size=-
[ -f "$1" ] && size=$(wc -c < "$1" | tr -d ' ')
printf '%s %s %s\\n' "$(basename "$0")" "$*" "$size" >> "$NORVI_CALL_LOG"
"""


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
        env["PATH"] = f"{self.bin}:/usr/bin:/bin"
        env["NORVI_CALL_LOG"] = str(self.call_log)
        env.update(extra or {})
        return env

    def run(self, timeout=120, env=None):
        """Runs norvi headless: no terminal, standard input closed."""
        return subprocess.run([BINARY], cwd=self.dir, env=self.environment(env),
                              stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=timeout, start_new_session=True)

    def start(self, env=None):
        return subprocess.Popen([BINARY], cwd=self.dir, env=self.environment(env),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, start_new_session=True)

    def read(self, name):
        return (self.dir / name).read_bytes()

    def exists(self, name):
        return (self.dir / name).exists()

    def calls(self):
        if not self.call_log.exists():
            return []
        return self.call_log.read_text().splitlines()

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)
