"""The Linux stand-ins for the editor and the plotting program
(examples/bin/notepad and wgnuplot), and how an installed norvi finds them
in the libexec/norvi folder beside its bin folder."""

import os
import pathlib
import pty
import shutil
import subprocess
import tempfile
import unittest

from norvi_harness import BINARY, RECORDING_STUB, SOURCE_DIR, input_file

STAND_INS = SOURCE_DIR / "examples" / "bin"
# A program that records its name and arguments and ends.
RECORDER = """#!/bin/sh
echo "${0##*/} $*" >> "$RECORD"
"""
# A gnuplot that tells its terminals (from $TERMINALS) and records the rest.
FAKE_GNUPLOT = """#!/bin/sh
if [ "$1" = -e ] && [ "$2" = "print GPVAL_TERMINALS" ]; then
  echo "$TERMINALS" >&2
  exit 0
fi
echo "gnuplot $*" >> "$RECORD"
"""


class folder_case(unittest.TestCase):
    def setUp(self):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="norvi-stand-ins-"))
        self.addCleanup(shutil.rmtree, self.root, True)
        self.bin = self.root / "bin"
        self.bin.mkdir()
        self.record = self.root / "record"

    def add_program(self, name, script=RECORDER, folder=None):
        path = (folder or self.bin) / name
        path.write_text(script)
        path.chmod(0o755)

    def recorded(self):
        return self.record.read_text().splitlines() if self.record.exists() else []


class editor_stand_in(folder_case):
    def run_on_terminal(self, env):
        """Runs the stand-in with a pseudo-terminal as its controlling terminal."""
        pid, terminal = pty.fork()
        if pid == 0:
            os.execve("/bin/sh", ["sh", str(STAND_INS / "notepad"), "norvi.d"],
                      {"PATH": str(self.bin), "RECORD": str(self.record), **env})
        while True:
            try:
                if not os.read(terminal, 1024):
                    break
            except OSError:
                break
        os.close(terminal)
        return os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])

    def test_editor_chosen_at_a_terminal(self):
        cases = (
            # editors on PATH, environment, the one that runs
            (("sensible-editor", "editor", "vi", "mine"), {"VISUAL": "mine", "EDITOR": "vi"}, "mine"),
            (("sensible-editor", "editor", "vi", "mine"), {"EDITOR": "mine"}, "mine"),
            (("sensible-editor", "editor", "vi"), {}, "sensible-editor"),
            (("editor", "vi"), {}, "editor"),
            (("vi",), {}, "vi"),
        )
        for editors, env, chosen in cases:
            with self.subTest(editors=editors, env=env):
                self.setUp()
                for editor in editors:
                    self.add_program(editor)
                self.assertEqual(self.run_on_terminal(env), 0)
                self.assertEqual(self.recorded(), [f"{chosen} norvi.d"])

    def test_no_editor_at_all_does_nothing(self):
        self.assertEqual(self.run_on_terminal({}), 0)
        self.assertEqual(self.recorded(), [])

    def test_without_a_terminal_nothing_runs(self):
        self.add_program("vi")
        self.add_program("mine")
        result = subprocess.run(["/bin/sh", str(STAND_INS / "notepad"), "norvi.d"],
                                env={"PATH": str(self.bin), "RECORD": str(self.record), "VISUAL": "mine"},
                                stdin=subprocess.DEVNULL, capture_output=True, start_new_session=True,
                                timeout=30)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(self.recorded(), [])


class plotting_stand_in(folder_case):
    def setUp(self):
        super().setUp()
        self.work = self.root / "work"
        self.work.mkdir()
        (self.work / "norvi.gnu").write_text("plot 'norvi.dat'\n")

    def run_stand_in(self, env, stand_in=STAND_INS / "wgnuplot"):
        return subprocess.run(["/bin/sh", str(stand_in), "norvi.gnu"], cwd=self.work,
                              env={"PATH": f"{self.bin}:/usr/bin:/bin", "RECORD": str(self.record), **env},
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=30)

    def test_window_terminal_with_a_display(self):
        cases = (
            # display, terminals of the gnuplot, how gnuplot is run
            (":7", "png qt wxt x11", "gnuplot -e norvi_window_terminal='qt' norvi.gnu"),
            (":7", "png wxt x11", "gnuplot -e norvi_window_terminal='wxt' norvi.gnu"),
            (":7", "png x11 xterm", "gnuplot -e norvi_window_terminal='x11' norvi.gnu"),
            (":7", "png dumb sixelgd", "gnuplot norvi.gnu"),
            ("", "png qt", "gnuplot norvi.gnu"),
        )
        for display, terminals, call in cases:
            with self.subTest(display=display, terminals=terminals):
                self.setUp()
                self.add_program("gnuplot", FAKE_GNUPLOT)
                result = self.run_stand_in({"DISPLAY": display, "TERMINALS": terminals})
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(self.recorded(), [call])

    def test_without_gnuplot_says_so_and_ends(self):
        result = subprocess.run(["/bin/sh", str(STAND_INS / "wgnuplot"), "norvi.gnu"], cwd=self.work,
                                env={"PATH": str(self.bin)}, capture_output=True, timeout=30)
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"gnuplot is not installed", result.stderr)

    def test_without_the_plot_script_says_so_and_names_the_example(self):
        # The stand-in as installed: <prefix>/libexec/norvi beside the
        # example in <prefix>/share/doc/norvi/examples; and without it.
        installed = self.root / "prefix" / "libexec" / "norvi"
        installed.mkdir(parents=True)
        shutil.copy(STAND_INS / "wgnuplot", installed)
        examples = self.root / "prefix" / "share" / "doc" / "norvi" / "examples"
        examples.mkdir(parents=True)
        (examples / "norvi.gnu").write_text("plot 'norvi.dat'\n")
        (self.work / "norvi.gnu").unlink()
        self.add_program("gnuplot", FAKE_GNUPLOT)
        cases = (
            # the stand-in, what it says after its first line
            (installed / "wgnuplot", f"wgnuplot: the example's plot script is {examples}/norvi.gnu\n"),
            (STAND_INS / "wgnuplot", f"wgnuplot: the example's plot script is {SOURCE_DIR}/examples/norvi.gnu\n"),
        )
        for stand_in, hint in cases:
            with self.subTest(stand_in=stand_in):
                result = self.run_stand_in({"DISPLAY": ""}, stand_in)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode(),
                                 f"wgnuplot: no norvi.gnu in {self.work}; no plot drawn\n" + hint)
                self.assertEqual(self.recorded(), [])
        (examples / "norvi.gnu").unlink()
        result = self.run_stand_in({"DISPLAY": ""}, installed / "wgnuplot")
        self.assertEqual(result.stderr.decode(), f"wgnuplot: no norvi.gnu in {self.work}; no plot drawn\n")


class installed_layout(folder_case):
    """norvi copied into <root>/bin with recording stand-ins in
    <root>/libexec/norvi, run headless on a valid input."""

    def setUp(self):
        super().setUp()
        shutil.copy(BINARY, self.bin / "norvi")
        self.libexec = self.root / "libexec" / "norvi"
        self.libexec.mkdir(parents=True)
        self.own = self.root / "own"
        self.own.mkdir()
        self.work = self.root / "work"
        self.work.mkdir()
        (self.work / "norvi.d").write_bytes(input_file("0.5", "2.5", "3", "1.4"))

    def run_norvi(self, env):
        result = subprocess.run([str(self.bin / "norvi")], cwd=self.work, env={"NORVI_CALL_LOG": str(self.record),
                                **env}, stdin=subprocess.DEVNULL, capture_output=True, timeout=60,
                                start_new_session=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        return [line.rsplit(" ", 1)[0] for line in self.recorded()]

    def test_commands_find_the_stand_ins_after_the_users_own(self):
        for name in ("notepad", "wgnuplot"):
            self.add_program(name, RECORDING_STUB.replace("$(basename \"$0\")", f"libexec-{name}"),
                             folder=self.libexec)
        self.add_program("notepad", RECORDING_STUB.replace("$(basename \"$0\")", "own-notepad"), folder=self.own)
        cases = (
            # PATH (None: unset), the commands that ran
            ("/usr/bin:/bin", ["libexec-notepad norvi.d", "libexec-notepad norvi.s", "libexec-wgnuplot norvi.gnu"]),
            (f"{self.own}:/usr/bin:/bin", ["own-notepad norvi.d", "own-notepad norvi.s",
                                          "libexec-wgnuplot norvi.gnu"]),
            (None, ["libexec-notepad norvi.d", "libexec-notepad norvi.s", "libexec-wgnuplot norvi.gnu"]),
        )
        for path, calls in cases:
            with self.subTest(path=path):
                self.record.unlink(missing_ok=True)
                self.assertEqual(self.run_norvi({} if path is None else {"PATH": path}), calls)

    def test_without_the_folder_path_is_left_as_it_is(self):
        shutil.rmtree(self.root / "libexec")
        self.add_program("notepad", RECORDING_STUB, folder=self.own)
        self.assertEqual(self.run_norvi({"PATH": f"{self.own}:/usr/bin:/bin"}),
                         ["notepad norvi.d", "notepad norvi.s"])


if __name__ == "__main__":
    unittest.main()
