"""The console host of the real binary: boxes, the end-of-run question, the
state text and the closing signals, run headless and through a
pseudo-terminal. Each case runs in a fresh directory, with stand-ins for the
editor and the plotting program on PATH that record how they were called."""

import os
import signal
import unittest

from norvi_harness import BINARY, Workspace

TITLE = os.path.splitext(os.path.basename(BINARY))[0]
VALID_INPUT = b"0.5\n2.0\n4\n1.4\n"
# The xterm title stack: push the window title at the start, pop it at the end.
PUSH_TITLE = b"\x1b[22;0t"
POP_TITLE = b"\x1b[23;0t"


class host_case(unittest.TestCase):
    def workspace(self, norvi_d=None):
        ws = Workspace(norvi_d)
        self.addCleanup(ws.cleanup)
        return ws


class headless_run(host_case):
    def test_missing_input_file_reports_asks_and_ends_with_one(self):
        ws = self.workspace()
        result = ws.run()
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        text = result.stderr.decode("latin-1")
        report = text.find("run-time error \nF6501: READ(norvi.d) - ")
        question = text.find(TITLE + "\nProgram Terminated with exit code 1\nExit Window?\n")
        self.assertGreaterEqual(report, 0, text)
        self.assertGreater(question, report, text)
        self.assertEqual(text.count("run-time error "), 1, text)
        self.assertEqual(ws.calls(), ["notepad norvi.d -"])
        self.assertEqual(ws.read("norvi.d"), b"")

    def test_normal_run_ends_with_zero_and_shows_nothing(self):
        ws = self.workspace(VALID_INPUT)
        result = ws.run()
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
        self.assertEqual(ws.calls(), [f"notepad norvi.d {len(VALID_INPUT)}",
                                      f"notepad norvi.s {len(ws.read('norvi.s'))}",
                                      "wgnuplot norvi.gnu -"])

    def test_closing_signal_while_the_editor_runs_ends_before_the_input_is_read(self):
        for closing, code in ((signal.SIGTERM, 143), (signal.SIGINT, 130), (signal.SIGHUP, 129)):
            with self.subTest(signal=closing.name):
                ws = self.workspace(VALID_INPUT)
                process = ws.start({"NORVI_STUB_SLEEP": "60"})
                first_call = f"notepad norvi.d {len(VALID_INPUT)}"
                ws.wait_for_call(first_call)
                process.send_signal(closing)
                self.assertEqual(ws.finish(process).returncode, code)
                self.assertEqual(ws.calls(), [first_call])
                self.assertEqual(ws.read("norvi.d"), VALID_INPUT)
                self.assertFalse(ws.exists("norvi.s"))
                self.assertFalse(ws.exists("norvi.dat"))


class terminal_run(host_case):
    def report_then_question(self, session):
        """Presses OK on the report of the missing input; returns where the question's prompt ends."""
        start = session.expect(TITLE.encode() + b": Running")
        report = session.expect(b"run-time error ", start)
        session.expect(b"F6501: READ(norvi.d) - ", report)
        ok = session.expect(b"[ OK ]", report)
        session.expect(b"Enter", ok)
        self.assertFalse(session.exited_within(0.3), "the report did not wait for OK")
        session.type(b"\r")
        question = session.expect(b"Program Terminated with exit code 1", ok)
        session.expect(b"Exit Window?", question)
        buttons = session.expect(b"[ Yes ]   [ No ]", question)
        return session.expect(b"(Enter for No): ", buttons)

    def test_title_and_state_text_are_shown(self):
        session = self.workspace(VALID_INPUT).start_on_terminal()
        running = session.expect(TITLE.encode() + b": Running")
        finished = session.expect(TITLE.encode() + b": Finished", running)
        self.assertEqual(session.exit_code(), 0)
        # The terminal's own title is kept on its title stack and given back
        # at the end.
        title = session.seen.find(PUSH_TITLE + b"\x1b]0;" + TITLE.encode() + b"\x07")
        self.assertGreaterEqual(title, 0, session.seen)
        self.assertLess(title, running)
        self.assertEqual(session.seen[finished:].count(POP_TITLE), 1, session.seen)
        self.assertEqual(session.seen.count(POP_TITLE), 1)
        self.assertNotIn(b"Exit Window?", session.seen)

    def test_no_title_for_a_dumb_terminal(self):
        session = self.workspace(VALID_INPUT).start_on_terminal({"TERM": "dumb"})
        self.assertEqual(session.exit_code(), 0)
        self.assertIn(TITLE.encode() + b": Finished", session.seen)
        self.assertNotIn(b"\x1b", session.seen)

    def test_yes_ends_the_process_with_one(self):
        ws = self.workspace()
        session = ws.start_on_terminal()
        self.report_then_question(session)
        self.assertFalse(session.exited_within(0.3), "the question did not wait")
        session.type(b"y\r")
        self.assertEqual(session.exit_code(), 1)
        self.assertNotIn(b"Finished", session.seen)
        self.assertEqual(ws.read("norvi.d"), b"")

    def test_no_leaves_the_window_open_until_the_user_closes_it(self):
        for answer in (b"n\r", b"\r"):
            with self.subTest(answer=answer):
                session = self.workspace().start_on_terminal()
                prompt = self.report_then_question(session)
                session.type(answer)
                session.expect(b"Press Enter to close the window", prompt)
                self.assertFalse(session.exited_within(0.5), "the window did not stay open")
                session.type(b"\r")
                self.assertEqual(session.exit_code(), 0)

    def test_other_answers_ask_again(self):
        session = self.workspace().start_on_terminal()
        prompt = self.report_then_question(session)
        session.type(b"maybe\r")
        session.expect(b"(Enter for No): ", prompt)
        session.type(b"Y\r")
        self.assertEqual(session.exit_code(), 1)

    def test_closing_signal_while_a_box_waits(self):
        session = self.workspace().start_on_terminal()
        report = session.expect(b"run-time error ")
        waiting = session.expect(b"[ OK ]", report)
        os.kill(session.pid, signal.SIGTERM)
        self.assertEqual(session.exit_code(), 143)
        # The title comes back even though the box held the terminal.
        self.assertEqual(session.seen[waiting:].count(POP_TITLE), 1, session.seen)


if __name__ == "__main__":
    unittest.main()
