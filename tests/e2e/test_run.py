"""Whole runs of the real binary: files byte for byte, commands, reports, exit codes."""

import os
import unittest

from norvi_harness import (EXAMPLE_INPUT, EXAMPLE_LISTING, EXAMPLE_ROWS, Workspace,
                           echo_records, input_file, records)

OLD_LISTING = b"an older listing, longer than the new one\r\n" * 200
OLD_PLOT_DATA = b"rows of an earlier run\r\n" * 3
ECHO_ONLY = 268  # records 1-7 of the listing


class RunTest(unittest.TestCase):
    def workspace(self, *args, **kwargs):
        ws = Workspace(*args, **kwargs)
        self.addCleanup(ws.cleanup)
        return ws

    def test_normal_run_writes_both_files_and_runs_the_three_commands(self):
        ws = self.workspace(EXAMPLE_INPUT)
        result = ws.run()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(ws.read("norvi.s"), EXAMPLE_LISTING)
        self.assertEqual(len(EXAMPLE_LISTING), 479)
        self.assertEqual(ws.read("norvi.dat"), records(*EXAMPLE_ROWS))
        self.assertEqual(ws.calls(), [f"notepad norvi.d {len(EXAMPLE_INPUT)}",
                                      "notepad norvi.s 479",
                                      "wgnuplot norvi.gnu -"])
        self.assertEqual(ws.read("norvi.d"), EXAMPLE_INPUT)

    def test_existing_longer_files_hold_exactly_the_new_content(self):
        ws = self.workspace(EXAMPLE_INPUT, {"norvi.s": OLD_LISTING, "norvi.dat": OLD_LISTING})
        self.assertEqual(ws.run().returncode, 0)
        self.assertEqual(ws.read("norvi.s"), EXAMPLE_LISTING)
        self.assertEqual(ws.read("norvi.dat"), records(*EXAMPLE_ROWS))

    def test_decreasing_grid_gives_the_rows_in_decreasing_order(self):
        ws = self.workspace(input_file("2.5", "0.5", "3", "1.4"))
        self.assertEqual(ws.run().returncode, 0)
        self.assertEqual(ws.read("norvi.dat"), records(*reversed(EXAMPLE_ROWS)))

    def test_no_points_writes_the_heading_and_keeps_old_plot_data(self):
        for count, field in (("-5", "    -5"), ("0", "     0"), (",", "     0")):
            with self.subTest(count=count):
                ws = self.workspace(input_file("0.5", "2.5", count, "1.4"),
                                    {"norvi.dat": OLD_PLOT_DATA})
                result = ws.run()
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(ws.read("norvi.s"),
                                 echo_records("  5.000000000E-01", "  2.500000000E+00",
                                              field, "  1.400000000E+00"))
                self.assertEqual(len(ws.read("norvi.s")), 323)
                self.assertEqual(ws.read("norvi.dat"), OLD_PLOT_DATA)
                self.assertEqual([c.split()[0] for c in ws.calls()],
                                 ["notepad", "notepad", "wgnuplot"])

    def test_more_points_than_the_static_table_gives_every_row(self):
        ws = self.workspace(input_file("0.5", "3.0", "5000", "1.4"))
        result = ws.run()
        self.assertEqual(result.returncode, 0, result.stderr)
        listing, plot_data = ws.read("norvi.s"), ws.read("norvi.dat")
        self.assertEqual(len(listing), 323 + 52 * 5000)
        self.assertEqual(listing[323:], plot_data)
        self.assertEqual(len(plot_data), 52 * 5000)
        self.assertTrue(plot_data.startswith(b" 5.000E-01 1.340E+00 1.143E+00"))
        self.assertTrue(plot_data.endswith(b"\r\n"))
        self.assertTrue(plot_data[-52:].startswith(b" 3.000E+00"))

    def test_the_last_point_of_the_static_table_and_the_first_beyond_it(self):
        for count in (1004, 1005):
            with self.subTest(count=count):
                ws = self.workspace(input_file("0.5", "3.0", str(count), "1.4"))
                self.assertEqual(ws.run().returncode, 0)
                listing, plot_data = ws.read("norvi.s"), ws.read("norvi.dat")
                self.assertEqual(len(listing), 323 + 52 * count)
                self.assertEqual(listing[323:], plot_data)
                self.assertTrue(plot_data.startswith(b" 5.000E-01 1.340E+00 1.143E+00"))
                self.assertTrue(plot_data[-52:].startswith(b" 3.000E+00 4.235E+00 4.286E-01"))

    def test_missing_commands_do_not_stop_the_run(self):
        ws = self.workspace(EXAMPLE_INPUT, stubs=())
        result = ws.run()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(ws.read("norvi.s"), EXAMPLE_LISTING)
        self.assertEqual(ws.read("norvi.dat"), records(*EXAMPLE_ROWS))


def table_too_large_for_this_machine():
    """A table of 2147483647 points (80 GiB) cannot be had on this machine."""
    try:
        with open("/proc/sys/vm/overcommit_memory") as setting:
            refuses = setting.read().strip() in ("0", "2")
    except OSError:
        return False
    return refuses and os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") < 64 << 30


class FailedRunTest(unittest.TestCase):
    """Each failure ends the run with one report, exit code 1, and the outputs it leaves."""

    CASES = (
        # name, norvi.d (None: missing), report lines, listing bytes kept
        ("missing input file", None,
         ["F6501: READ(norvi.d) - end of file encountered"], None),
        ("text before the value", input_file("Mach", "2.5", "3", "1.4"),
         ["F6103: READ(norvi.d) - invalid real value"], None),
        ("fractional point count", input_file("0.5", "2.5", "3.0", "1.4"),
         ["F6101: READ(norvi.d) - invalid integer value"], None),
        ("one point, different Mach numbers", input_file("1", "2", "1", "1.4"),
         ["M6103: MATH", "- floating-point error: divide by zero"], ECHO_ONLY),
        ("one point, equal Mach numbers", input_file("1", "1", "1", "1.4"),
         ["M6101: MATH", "- floating-point error: invalid"], ECHO_ONLY),
        ("difference beyond the double range", input_file("-1.7e308", "1.7e308", "2", "1.4"),
         ["M6104: MATH", "- floating-point error: overflow"], ECHO_ONLY),
        ("Mach number zero at the first point", input_file("0", "1", "11", "1.4"),
         ["M6103: MATH", "- floating-point error: divide by zero"], ECHO_ONLY),
        ("grid through Mach number zero", input_file("-1", "1", "3", "1.4"),
         ["M6103: MATH", "- floating-point error: divide by zero"], ECHO_ONLY),
        ("ratio of specific heats of one", input_file("0.5", "2.5", "3", "1"),
         ["M6103: MATH", "- floating-point error: divide by zero"], ECHO_ONLY),
        ("negative temperature ratio", input_file("1", "2.5", "2", "0.5"),
         ["M6101: MATH", "- floating-point error: invalid"], ECHO_ONLY),
    )

    def test_failures(self):
        cases = self.CASES
        if table_too_large_for_this_machine():
            cases += (("no memory for the table", input_file("0.5", "3.0", "2147483647", "1.4"),
                       ["F6700", "- insufficient memory"], ECHO_ONLY),)
        for name, norvi_d, report, listing_size in cases:
            with self.subTest(name):
                ws = Workspace(norvi_d, {"norvi.s": OLD_LISTING, "norvi.dat": OLD_PLOT_DATA})
                self.addCleanup(ws.cleanup)
                result = ws.run()
                self.assertEqual(result.returncode, 1, result.stderr)
                stderr = result.stderr.decode("cp1252")
                self.assertIn("run-time error", stderr)
                lines = stderr.splitlines()
                at = lines.index(report[0])
                self.assertEqual(lines[at:at + len(report)], report)
                self.assertIn("Program Terminated with exit code 1", stderr)
                self.assertEqual(ws.read("norvi.dat"), OLD_PLOT_DATA)
                if listing_size is None:
                    self.assertEqual(ws.read("norvi.s"), OLD_LISTING)
                else:
                    listing = ws.read("norvi.s")
                    self.assertEqual(len(listing), listing_size)
                    self.assertTrue(listing.startswith(b"\r\n     DADOS DE ENTRADA\r\n"))
                self.assertEqual(ws.read("norvi.d"), norvi_d or b"")
                self.assertEqual(len(ws.calls()), 1)


if __name__ == "__main__":
    unittest.main()
