"""norvi-point, the real binary: its outputs, standard input, the errors and
their exit statuses, and its agreement with norvi's own listing."""

import os
import pathlib
import re
import shutil
import subprocess
import unittest

from norvi_harness import EXAMPLE_INPUT, EXAMPLE_ROWS, SOURCE_DIR, Workspace, rendered_manual

POINT = os.path.abspath(os.environ["NORVI_POINT_BINARY"]) if os.environ.get("NORVI_POINT_BINARY") else ""
MANUAL = pathlib.Path(os.environ.get("NORVI_POINT_MANUAL", ""))

NAMES = ["M", "A/A*", "T/T*", "p/p*", "rho/rho*", "u/u*", "T/T0", "p/p0", "rho/rho0", "mu", "nu"]

# γ = 1.4, M = 2: norvi's four, and the others correctly rounded (the unit
# tests hold them against 40-digit references).
AT_MACH_2 = ("M = 2\nA/A* = 1.6875000000000002\nT/T* = 0.66666666666666674\n"
             "p/p* = 0.24192491286747442\nrho/rho* = 0.36288736930121157\nu/u* = 1.6329931618554521\n"
             "T/T0 = 0.55555555555555558\np/p0 = 0.12780452546295096\nrho/rho0 = 0.23004814583331168\n"
             "mu = 30\nnu = 26.379760813416461\n")


def run(*arguments, stdin=b""):
    return subprocess.run([POINT, *arguments], input=stdin, capture_output=True, timeout=60)


@unittest.skipUnless(POINT, "NORVI_POINT_BINARY is not set")
class PointOutputTest(unittest.TestCase):
    def test_text_is_one_line_a_quantity(self):
        result = run("--mach", "2")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode(), AT_MACH_2)
        self.assertEqual(result.stderr, b"")

    def test_each_known_quantity_gives_the_same_point(self):
        # The known value as the point at M = 2 has it, back to that point
        # (the Mach number is solved exactly, so the four of the table are
        # the same when M comes back as 2).
        values = dict(line.split(" = ") for line in AT_MACH_2.splitlines())
        options = {"T/T*": "--temperature-ratio", "p/p*": "--pressure-ratio", "rho/rho*": "--density-ratio",
                   "u/u*": "--speed-ratio", "T/T0": "--stagnation-temperature-ratio",
                   "p/p0": "--stagnation-pressure-ratio", "rho/rho0": "--stagnation-density-ratio",
                   "mu": "--mach-angle", "nu": "--prandtl-meyer-angle"}
        for name, option in options.items():
            with self.subTest(name=name):
                result = run(option, values[name])
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.decode(), AT_MACH_2)
        result = run("--area-ratio", values["A/A*"], "--supersonic")
        self.assertEqual(result.stdout.decode(), AT_MACH_2)

    def test_csv_and_json_lines_from_standard_input(self):
        lines = b"2\r\n0.5\n\n  1.5 \nnonsense\n-1\n3"  # CR LF, blank, blanks around, no last line end
        csv = run("--mach", "-", "--format", "csv", stdin=lines)
        self.assertEqual(csv.returncode, 1)
        records = csv.stdout.decode().splitlines()
        self.assertEqual(records[0], ",".join(NAMES))
        self.assertEqual(len(records), 8)
        self.assertTrue(records[1].startswith("2,1.6875000000000002,"))
        self.assertTrue(records[2].startswith("0.5,") and records[2].endswith(",,"))  # no angles below 1
        self.assertEqual(records[3], ",,,,,,,,,,")
        self.assertTrue(records[4].startswith("1.5,"))
        self.assertEqual(records[5], ",,,,,,,,,,")
        self.assertEqual(records[6], ",,,,,,,,,,")
        self.assertTrue(records[7].startswith("3,"))
        self.assertEqual(csv.stderr.decode().splitlines(), [
            "norvi-point: line 3: no value",
            "norvi-point: line 5: 'nonsense' is not a finite number",
            "norvi-point: line 6: M = -1 is outside its range [0, inf)"])
        json = run("--mach", "-", "--format", "json", stdin=b"2\n-1\n0.5\n")
        self.assertEqual(json.returncode, 1)
        objects = json.stdout.decode().splitlines()
        self.assertEqual(len(objects), 3)
        self.assertTrue(objects[0].startswith('{"M": 2, "A/A*": 1.6875000000000002, '))
        self.assertEqual(objects[1], '{"error": "M = -1 is outside its range [0, inf)"}')
        self.assertTrue(objects[2].endswith('"mu": null, "nu": null}'))

    def test_text_of_several_points_parts_them_by_a_blank_line(self):
        result = run("--mach", "-", stdin=b"2\n2\n")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout.decode(), AT_MACH_2 + "\n" + AT_MACH_2)
        self.assertEqual(run("--mach", "-", stdin=b"").stdout, b"")

    def test_beyond_the_double_range_is_infinity(self):
        result = run("--mach-angle", "1e-320")
        self.assertEqual(result.returncode, 0, result.stderr)
        text = result.stdout.decode()
        self.assertIn("M = inf\n", text)
        self.assertIn("A/A* = not in norvi's table at this M\n", text)
        self.assertIn("mu = 0\n", text)
        self.assertIn("nu = 130.45407685048605\n", text)
        self.assertIn('"M": null', run("--mach-angle", "1e-320", "--format", "json").stdout.decode())

    def test_angles_in_radians(self):
        result = run("--mach", "2", "--radians")
        # π/6 = 0.523598775598298873..., nearer the double above than the one below.
        self.assertIn("mu = 0.52359877559829893\n", result.stdout.decode())
        # That double is 5.4e-17 above π/6, so M is 1.9e-16 below 2: the double below.
        self.assertIn("M = 1.9999999999999998\n",
                      run("--mach-angle", "0.52359877559829893", "--radians").stdout.decode())


@unittest.skipUnless(POINT, "NORVI_POINT_BINARY is not set")
class PointErrorTest(unittest.TestCase):
    # (arguments, the message after "norvi-point: ", exit status); the usage
    # errors are followed by the line that points to --help.
    CASES = [
        (["--area-ratio", "0.5", "--supersonic"], "A/A* = 0.5 is outside its range [1, inf)", 1),
        (["--mach", "-1"], "M = -1 is outside its range [0, inf)", 1),
        (["--mach", "1e400"], "'1e400' is not a finite number", 1),
        (["--mach", "nan"], "'nan' is not a finite number", 1),
        (["--stagnation-pressure-ratio", "1.5"], "p/p0 = 1.5 is outside its range (0, 1]", 1),
        (["--stagnation-density-ratio", "0"], "rho/rho0 = 0 is outside its range (0, 1]", 1),
        (["--pressure-ratio", "2"], "p/p* = 2 is outside its range (0, 1.8929291587378538] for gamma = 1.4", 1),
        (["--temperature-ratio", "1.3"], "T/T* = 1.3 is outside its range (0, 1.2] for gamma = 1.4", 1),
        (["--speed-ratio", "3", "--gamma", "1.25"], "u/u* = 3 is outside its range [0, 3) for gamma = 1.25", 1),
        (["--mach-angle", "100"], "mu = 100 is outside its range (0, 90] degrees", 1),
        (["--mach-angle", "1.6", "--radians"], "mu = 1.6 is outside its range (0, 1.5707963267948966] radians", 1),
        (["--prandtl-meyer-angle", "180", "--gamma", "1.25"],
         "nu = 180 is outside its range [0, 180) degrees for gamma = 1.25", 1),
        (["--mach", "2", "--gamma", "1"], "gamma = 1 is outside its range (1, inf)", 1),
        (["--mach", "2", "--gamma", "x"], "'x' is not a finite number (gamma)", 1),
        ([], "give one known quantity (--mach, --area-ratio, ...)", 2),
        (["--mach", "1", "--speed-ratio", "1"], "give exactly one known quantity (--mach, --area-ratio, ...)", 2),
        (["--area-ratio", "2"], "--area-ratio needs --subsonic or --supersonic", 2),
        (["--frobnicate"], "unrecognized option '--frobnicate'", 2),
        (["--mach"], "option '--mach' requires an argument", 2),
        (["--format", "xml", "--mach", "1"], "invalid argument 'xml' for '--format'", 2),
        (["--mach", "1", "2"], "extra operand '2'", 2),
    ]

    def test_each_error_is_one_line_with_its_exit_status(self):
        for arguments, message, status in self.CASES:
            with self.subTest(arguments=arguments):
                result = run(*arguments)
                self.assertEqual(result.returncode, status)
                self.assertEqual(result.stdout, b"")
                lines = result.stderr.decode().splitlines()
                self.assertEqual(lines[0], "norvi-point: " + message)
                if status == 2:
                    self.assertEqual(lines[-1], "Try 'norvi-point --help' for more information.")
                else:
                    self.assertEqual(len(lines), 1)

    def test_help_and_version(self):
        help_text = run("--help")
        self.assertEqual(help_text.returncode, 0)
        self.assertTrue(help_text.stdout.startswith(b"Usage: norvi-point KNOWN VALUE [OPTION]..."))
        for option in ("--mach", "--area-ratio", "--subsonic", "--supersonic", "--prandtl-meyer-angle",
                       "--gamma", "--radians", "--format", "--version"):
            self.assertIn(option.encode(), help_text.stdout)
        version = run("--version")
        self.assertEqual(version.returncode, 0)
        project = re.search(r"project\(norvi VERSION ([0-9.]+)", (SOURCE_DIR / "CMakeLists.txt").read_text())
        self.assertEqual(version.stdout.decode(), f"norvi-point (norvi) {project.group(1)}\n")

    def test_a_write_error_is_reported(self):
        if not pathlib.Path("/dev/full").exists():
            self.skipTest("no /dev/full")
        with open("/dev/full", "wb") as full:
            result = subprocess.run([POINT, "--mach", "2"], stdout=full, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"norvi-point: write error", result.stderr)


@unittest.skipUnless(POINT and MANUAL.is_file(), "NORVI_POINT_BINARY or NORVI_POINT_MANUAL is not set")
class PointManualTest(unittest.TestCase):
    @unittest.skipUnless(shutil.which("man"), "man is not installed")
    def test_renders_without_warnings(self):
        result = rendered_manual(MANUAL)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr.decode(), "")

    def test_lists_every_option_and_exit_status(self):
        source = MANUAL.read_text().replace("\\-", "-")
        for option in re.findall(r"^  (--[a-z-]+)", run("--help").stdout.decode(), re.MULTILINE):
            self.assertIn(option, source)
        self.assertIn(".B 0\n", source)
        self.assertIn(".B 1\n", source)
        self.assertIn(".B 2\n", source)


@unittest.skipUnless(POINT, "NORVI_POINT_BINARY is not set")
class PointAgainstNorviTest(unittest.TestCase):
    def test_the_four_digit_fields_of_a_listing_row_agree(self):
        """norvi.s at 0.5, 1.5 and 2.5, γ = 1.4, against norvi-point --mach M:
        the same bits, so the same four digits."""
        ws = Workspace(EXAMPLE_INPUT)
        self.addCleanup(ws.cleanup)
        self.assertEqual(ws.run().returncode, 0)
        rows = ws.read("norvi.s").decode("cp1252").splitlines()[-3:]
        self.assertEqual(tuple(rows), EXAMPLE_ROWS)
        for row in rows:
            fields = row.split()
            with self.subTest(mach=fields[0]):
                mach = float(fields[0])
                result = run("--mach", repr(mach))
                values = dict(line.split(" = ") for line in result.stdout.decode().splitlines())
                point = [values[name] for name in ("M", "A/A*", "T/T*", "p/p*", "u/u*")]
                self.assertEqual(fields, ["%.3E" % float(v) for v in point])


if __name__ == "__main__":
    unittest.main()
