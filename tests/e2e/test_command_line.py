"""The program's own command line: --help and -h print the usage, --version
the version, each on standard output with exit status 0; any other argument
prints the usage to standard error with exit status 2. None of them runs a
command or touches a file, in an empty folder or in one with the example."""

import os
import subprocess
import unittest

from norvi_harness import BINARY, EXAMPLE_INPUT, Workspace

VERSION = os.environ.get("NORVI_VERSION", "")
OLD_FILES = {"norvi.s": b"an older listing\r\n", "norvi.dat": b"older rows\r\n",
             "norvi.gnu": b"plot 'norvi.dat'\r\n"}


class command_line(unittest.TestCase):
    def run_in(self, args, norvi_d=None, files=None):
        ws = Workspace(norvi_d, files)
        self.addCleanup(ws.cleanup)
        before = sorted((p.name, p.read_bytes()) for p in ws.dir.iterdir())
        result = ws.run(args=args)
        after = sorted((p.name, p.read_bytes()) for p in ws.dir.iterdir())
        self.assertEqual(after, before, "the folder changed")
        self.assertEqual(ws.calls(), [], "a command ran")
        return result

    def folders(self):
        """An empty folder, and one with the example and the files of an earlier run."""
        return (("empty folder", None, None), ("example folder", EXAMPLE_INPUT, OLD_FILES))

    def test_answers_on_standard_output(self):
        usage = self.run_in(["--help"]).stdout
        self.assertTrue(usage.startswith(b"Usage: norvi\n"), usage)
        cases = (
            # arguments, what standard output holds
            (["--help"], usage),
            (["-h"], usage),
            (["--version"], f"norvi {VERSION}\n".encode()),
        )
        for args, output in cases:
            for folder, norvi_d, files in self.folders():
                with self.subTest(args=args, folder=folder):
                    result = self.run_in(args, norvi_d, files)
                    self.assertEqual((result.returncode, result.stdout, result.stderr), (0, output, b""))

    def test_other_arguments_are_refused_with_the_usage(self):
        usage = self.run_in(["--help"]).stdout
        cases = (
            # arguments, the first line on standard error
            (["foo"], b"norvi: unknown argument 'foo'"),
            (["--helpme"], b"norvi: unknown argument '--helpme'"),
            (["/?"], b"norvi: unknown argument '/?'"),
            ([""], b"norvi: unknown argument ''"),
            (["--help", "--version"], b"norvi: one argument at most"),
            (["norvi.d", "norvi.s"], b"norvi: one argument at most"),
        )
        for args, first_line in cases:
            for folder, norvi_d, files in self.folders():
                with self.subTest(args=args, folder=folder):
                    result = self.run_in(args, norvi_d, files)
                    self.assertEqual((result.returncode, result.stdout), (2, b""))
                    self.assertEqual(result.stderr, first_line + b"\n\n" + usage)

    def test_an_unwritable_standard_output_is_a_failure(self):
        ws = Workspace()
        self.addCleanup(ws.cleanup)
        with open("/dev/full", "wb") as full:
            result = subprocess.run([BINARY, "--version"], cwd=ws.dir, env=ws.environment(),
                                    stdin=subprocess.DEVNULL, stdout=full, stderr=subprocess.PIPE,
                                    timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, b"norvi: standard output: No space left on device\n")
        self.assertEqual(list(ws.dir.iterdir()), [])


if __name__ == "__main__":
    unittest.main()
