"""The console host of the real binary: boxes, the end-of-run question, the
state text and the closing signals, run headless and through a
pseudo-terminal. Each case runs in a fresh directory, with stand-ins for the
editor and the plotting program on PATH that record how they were called."""

import os
import pty
import select
import signal
import subprocess
import tempfile
import time
import unittest

BINARY = os.path.abspath(os.environ["NORVI_BINARY"])
TITLE = os.path.splitext(os.path.basename(BINARY))[0]
VALID_INPUT = b"0.5\n2.0\n4\n1.4\n"
TIME_LIMIT = 30

# A stand-in records "name arguments" and, when NORVI_STUB_SLEEP is set,
# keeps running that long, like an editor the user has not closed yet.
STUB = """#!/bin/sh
printf '%s\\n' "$(basename "$0") $*" >> "$NORVI_CALLS"
if [ -n "$NORVI_STUB_SLEEP" ]; then sleep "$NORVI_STUB_SLEEP"; fi
exit 0
"""


class host_case(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="norvi-host-")
        self.dir = self.scratch.name
        self.bin = os.path.join(self.dir, "bin")
        self.work = os.path.join(self.dir, "work")
        os.mkdir(self.bin)
        os.mkdir(self.work)
        for name in ("notepad", "wgnuplot"):
            path = os.path.join(self.bin, name)
            with open(path, "w") as stub:
                stub.write(STUB)
            os.chmod(path, 0o755)
        self.calls_file = os.path.join(self.dir, "calls")
        self.groups = []

    def tearDown(self):
        # A stand-in left running by a process that was ended belongs to that
        # process's group.
        for group in self.groups:
            try:
                os.killpg(group, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.scratch.cleanup()

    def environment(self, **extra):
        env = dict(os.environ)
        env["PATH"] = self.bin + os.pathsep + env.get("PATH", "/usr/bin:/bin")
        env["NORVI_CALLS"] = self.calls_file
        env.pop("NORVI_STUB_SLEEP", None)
        env.update(extra)
        return env

    def write_work_file(self, name, data):
        with open(os.path.join(self.work, name), "wb") as out:
            out.write(data)

    def work_file(self, name):
        with open(os.path.join(self.work, name), "rb") as data:
            return data.read()

    def calls(self):
        if not os.path.exists(self.calls_file):
            return []
        with open(self.calls_file) as recorded:
            return recorded.read().splitlines()

    def wait_for_call(self, call):
        deadline = time.monotonic() + TIME_LIMIT
        while call not in self.calls():
            self.assertLess(time.monotonic(), deadline, "the command never ran: " + call)
            time.sleep(0.05)

    # Headless: no controlling terminal, standard input from nowhere. The
    # output goes to files: a stand-in left running would hold a pipe open.
    def start_headless(self, **extra):
        self.out_file = open(os.path.join(self.dir, "stdout"), "w+b")
        self.err_file = open(os.path.join(self.dir, "stderr"), "w+b")
        self.addCleanup(self.out_file.close)
        self.addCleanup(self.err_file.close)
        process = subprocess.Popen([BINARY], cwd=self.work, env=self.environment(**extra),
                                   stdin=subprocess.DEVNULL, stdout=self.out_file,
                                   stderr=self.err_file, start_new_session=True)
        self.groups.append(process.pid)
        return process

    def finish_headless(self, process):
        code = process.wait(timeout=TIME_LIMIT)
        self.out_file.seek(0)
        self.err_file.seek(0)
        return code, self.out_file.read(), self.err_file.read()

    def run_headless(self, **extra):
        return self.finish_headless(self.start_headless(**extra))

    def start_on_terminal(self, **extra):
        session = terminal_session(self.work, self.environment(TERM="xterm", **extra))
        self.groups.append(session.pid)
        return session


class terminal_session:
    """The binary with a pseudo-terminal as its controlling terminal."""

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
        os.close(self.master)
        return self.status

    def exited_within(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = os.waitstatus_to_exitcode(status)
                return True
            self.read_some(0.05)
        return False


class headless_run(host_case):
    def test_missing_input_file_reports_asks_and_ends_with_one(self):
        code, out, err = self.run_headless()
        self.assertEqual(code, 1)
        self.assertEqual(out, b"")
        text = err.decode("latin-1")
        report = text.find("run-time error \nF6501: READ(norvi.d) - ")
        question = text.find(TITLE + "\nProgram Terminated with exit code 1\nExit Window?\n")
        self.assertGreaterEqual(report, 0, text)
        self.assertGreater(question, report, text)
        self.assertEqual(text.count("run-time error "), 1, text)
        self.assertEqual(self.calls(), ["notepad norvi.d"])
        self.assertEqual(self.work_file("norvi.d"), b"")

    def test_normal_run_ends_with_zero_and_shows_nothing(self):
        self.write_work_file("norvi.d", VALID_INPUT)
        code, out, err = self.run_headless()
        self.assertEqual((code, out, err), (0, b"", b""))
        self.assertEqual(self.calls(), ["notepad norvi.d", "notepad norvi.s", "wgnuplot norvi.gnu"])

    def test_closing_signal_while_the_editor_runs_ends_before_the_input_is_read(self):
        for closing, code in ((signal.SIGTERM, 143), (signal.SIGINT, 130), (signal.SIGHUP, 129)):
            with self.subTest(signal=closing.name):
                if os.path.exists(self.calls_file):
                    os.remove(self.calls_file)
                self.write_work_file("norvi.d", VALID_INPUT)
                process = self.start_headless(NORVI_STUB_SLEEP="60")
                self.wait_for_call("notepad norvi.d")
                process.send_signal(closing)
                self.assertEqual(self.finish_headless(process)[0], code)
                self.assertEqual(self.calls(), ["notepad norvi.d"])
                self.assertEqual(self.work_file("norvi.d"), VALID_INPUT)
                self.assertFalse(os.path.exists(os.path.join(self.work, "norvi.s")))
                self.assertFalse(os.path.exists(os.path.join(self.work, "norvi.dat")))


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
        self.write_work_file("norvi.d", VALID_INPUT)
        session = self.start_on_terminal()
        running = session.expect(TITLE.encode() + b": Running")
        session.expect(TITLE.encode() + b": Finished", running)
        self.assertEqual(session.exit_code(), 0)
        self.assertIn(b"\x1b]0;" + TITLE.encode() + b"\x07", session.seen)
        self.assertNotIn(b"Exit Window?", session.seen)

    def test_yes_ends_the_process_with_one(self):
        session = self.start_on_terminal()
        self.report_then_question(session)
        self.assertFalse(session.exited_within(0.3), "the question did not wait")
        session.type(b"y\r")
        self.assertEqual(session.exit_code(), 1)
        self.assertNotIn(b"Finished", session.seen)
        self.assertEqual(self.work_file("norvi.d"), b"")

    def test_no_leaves_the_window_open_until_the_user_closes_it(self):
        for answer in (b"n\r", b"\r"):
            with self.subTest(answer=answer):
                session = self.start_on_terminal()
                prompt = self.report_then_question(session)
                session.type(answer)
                session.expect(b"Press Enter to close the window", prompt)
                self.assertFalse(session.exited_within(0.5), "the window did not stay open")
                session.type(b"\r")
                self.assertEqual(session.exit_code(), 0)

    def test_other_answers_ask_again(self):
        session = self.start_on_terminal()
        prompt = self.report_then_question(session)
        session.type(b"maybe\r")
        session.expect(b"(Enter for No): ", prompt)
        session.type(b"Y\r")
        self.assertEqual(session.exit_code(), 1)

    def test_closing_signal_while_a_box_waits(self):
        session = self.start_on_terminal()
        report = session.expect(b"run-time error ")
        session.expect(b"[ OK ]", report)
        os.kill(session.pid, signal.SIGTERM)
        self.assertEqual(session.exit_code(), 143)


if __name__ == "__main__":
    unittest.main()
