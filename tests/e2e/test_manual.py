"""The manual page: it renders without warnings, and every exit status and
every report that it lists is one that the program produces."""

import os
import pathlib
import re
import shutil
import signal
import subprocess
import unittest

from norvi_harness import Workspace, input_file, rendered_manual

MANUAL = pathlib.Path(os.environ.get("NORVI_MANUAL", ""))

# How to bring about each report the page may list: the input file.
REPORT_CASES = {
    "F6501: READ(norvi.d) - end of file encountered": None,
    "F6103: READ(norvi.d) - invalid real value": input_file("Mach", "2.5", "3", "1.4"),
    "F6101: READ(norvi.d) - invalid integer value": input_file("0.5", "2.5", "3.0", "1.4"),
    "M6103: MATH\n- floating-point error: divide by zero": input_file("1", "2", "1", "1.4"),
    "M6101: MATH\n- floating-point error: invalid": input_file("1", "1", "1", "1.4"),
    "M6104: MATH\n- floating-point error: overflow": input_file("-1.7e308", "1.7e308", "2", "1.4"),
}
VALID_INPUT = input_file("0.5", "2.5", "3", "1.4")
# How to bring about each exit status: a closing signal while the editor
# runs, or the input file and the arguments of a run that ends by itself.
SIGNAL_CASES = {129: signal.SIGHUP, 130: signal.SIGINT, 143: signal.SIGTERM}
ENDING_CASES = {0: (VALID_INPUT, ()), 1: (None, ()), 2: (VALID_INPUT, ("--no-such-option",))}


def unescaped(roff):
    return roff.replace("\\-", "-").replace('"', "").strip()


def section(source, name):
    """The lines of one .SH section of the page's source."""
    lines, inside = [], False
    for line in source.splitlines():
        if line.startswith(".SH"):
            inside = unescaped(line[3:]) == name
        elif inside:
            lines.append(line)
    return lines


def tagged_paragraphs(lines):
    """The tag of each .TP paragraph with the line that follows it."""
    for at, line in enumerate(lines):
        if line == ".TP":
            yield lines[at + 1], lines[at + 2] if at + 2 < len(lines) else ""


def listed_exit_statuses(source):
    return [int(re.fullmatch(r"\.B (\d+)", tag).group(1))
            for tag, _ in tagged_paragraphs(section(source, "EXIT STATUS"))]


def listed_reports(source):
    reports = []
    for tag, following in tagged_paragraphs(section(source, "DIAGNOSTICS")):
        text = unescaped(tag.removeprefix(".B "))
        if text.endswith(": MATH"):
            text += "\n" + unescaped(following.removeprefix(".B "))
        reports.append(text)
    return reports


@unittest.skipUnless(MANUAL.is_file(), "the generated manual page is not there (NORVI_MANUAL)")
class ManualTest(unittest.TestCase):
    def setUp(self):
        self.source = MANUAL.read_text()

    @unittest.skipUnless(shutil.which("man"), "man is not installed")
    def test_renders_without_warnings(self):
        result = rendered_manual(MANUAL)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr.decode(), "")
        self.assertIn(b"EXIT STATUS", result.stdout)

    def test_every_listed_report_is_produced(self):
        reports = listed_reports(self.source)
        self.assertTrue(reports)
        for report in reports:
            with self.subTest(report=report):
                self.assertIn(report, REPORT_CASES, "listed, but no case here brings it about")
                ws = Workspace(REPORT_CASES[report])
                self.addCleanup(ws.cleanup)
                result = ws.run()
                self.assertEqual(result.returncode, 1)
                self.assertIn("run-time error \n" + report + "\n", result.stderr.decode("cp1252"))

    def test_every_listed_exit_status_is_produced(self):
        statuses = listed_exit_statuses(self.source)
        self.assertTrue(statuses)
        for status in statuses:
            with self.subTest(status=status):
                self.assertIn(status, {**SIGNAL_CASES, **ENDING_CASES},
                              "listed, but no case here brings it about")
                if status in ENDING_CASES:
                    norvi_d, args = ENDING_CASES[status]
                    ws = Workspace(norvi_d)
                    self.addCleanup(ws.cleanup)
                    self.assertEqual(ws.run(args=args).returncode, status)
                    continue
                ws = Workspace(VALID_INPUT)
                self.addCleanup(ws.cleanup)
                process = ws.start({"NORVI_STUB_SLEEP": "60"})
                ws.wait_for_call(f"notepad norvi.d {len(VALID_INPUT)}")
                process.send_signal(SIGNAL_CASES[status])
                self.assertEqual(ws.finish(process).returncode, status)


if __name__ == "__main__":
    unittest.main()
