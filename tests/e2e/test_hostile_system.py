"""What a hostile system does to a run: reads that return a few bytes at a
time, a FIFO whose writer stops early, and system calls that fail or are held
up (injected with strace, skipped where strace cannot inject)."""

import os
import pathlib
import shutil
import signal
import subprocess
import threading
import time
import unittest

from norvi_harness import BINARY, TIME_LIMIT, Workspace, input_file

ECHO_AND_HEADING = 323
ROW = 52


def strace_injects():
    if shutil.which("strace") is None:
        return False
    probe = subprocess.run(["strace", "-f", "-o", "/dev/null", "-e", "inject=getppid:error=EPERM",
                            "sh", "-c", "true"], capture_output=True, timeout=30)
    return probe.returncode == 0


class fifo_input(unittest.TestCase):
    def workspace(self, norvi_d=None):
        ws = Workspace(norvi_d)
        self.addCleanup(ws.cleanup)
        return ws

    def run_fed_by(self, pieces):
        """Runs norvi on a FIFO norvi.d that a writer feeds piece by piece,
        pausing between pieces so that each read gets only what has come."""
        ws = self.workspace()
        os.mkfifo(ws.dir / "norvi.d")

        def feed():
            with open(ws.dir / "norvi.d", "wb", buffering=0) as fifo:
                for piece in pieces:
                    fifo.write(piece)
                    time.sleep(0.2)

        writer = threading.Thread(target=feed)
        writer.start()
        process = ws.start()
        try:
            result = ws.finish(process)
        finally:
            writer.join(TIME_LIMIT)
        return ws, result

    def test_reads_that_return_a_few_bytes_take_the_values_the_bytes_say(self):
        ws, result = self.run_fed_by([b"0.5\n3.", b"0\n2", b"6\n1.4\n"])
        self.assertEqual(result.returncode, 0, result.stderr)
        whole = self.workspace(input_file("0.5", "3.0", "26", "1.4"))
        self.assertEqual(whole.run().returncode, 0)
        self.assertEqual(ws.read("norvi.s"), whole.read("norvi.s"))
        self.assertEqual(ws.read("norvi.dat"), whole.read("norvi.dat"))

    def test_a_writer_that_stops_before_the_fourth_value_is_the_end_of_the_file(self):
        ws, result = self.run_fed_by([b"0.5\n"])
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"F6501: READ(norvi.d) - end of file encountered", result.stderr)


@unittest.skipUnless(strace_injects(), "strace cannot inject faults here")
class injected_faults(unittest.TestCase):
    def workspace(self, norvi_d):
        ws = Workspace(norvi_d)
        self.addCleanup(ws.cleanup)
        return ws

    def start_traced(self, ws, *strace_options):
        with open(ws.root / "stdout", "wb") as out, open(ws.root / "stderr", "wb") as err:
            process = subprocess.Popen(["strace", "-f", "-o", "/dev/null", *strace_options, BINARY],
                                       cwd=ws.dir, env=ws.environment(), stdin=subprocess.DEVNULL,
                                       stdout=out, stderr=err, start_new_session=True)
        ws.groups.append(process.pid)
        return process

    def worker_start_call(self, norvi_d):
        """Which clone3 of the first thread starts the worker: its last one (a
        sanitizer's runtime may start threads of its own before)."""
        ws = self.workspace(norvi_d)
        log = ws.root / "clones.log"
        ws.finish(self.start_traced(ws, "-o", str(log), "-e", "trace=clone3,execve"))
        lines = log.read_text().splitlines()
        first_thread = next(line.split()[0] for line in lines if "execve(" in line)
        return sum(1 for line in lines if line.split()[0] == first_thread and "clone3(" in line)

    def test_failing_calls_end_the_run_with_a_report_and_exit_code_1(self):
        none = input_file("0.5", "2.5", "0", "1.4")  # the worker's second write is its request
        example = input_file("0.5", "2.5", "3", "1.4")
        worker_start = self.worker_start_call(none)
        cases = [
            # The message loop, the request to it, and the window's start.
            ("poll", none, ["-e", "inject=poll:error=ENOMEM:when=1"], b"F6700\n- insufficient memory"),
            ("request", none, ["-e", "trace=write", "-e", "inject=write:error=EPIPE:when=2"],
             b"F6701\n- the window failed"),
            ("pipe", none, ["-e", "inject=pipe,pipe2:error=EMFILE"], b"F6417\n- too many open files"),
            ("signals", none, ["-e", "inject=signalfd4:error=ENFILE"], b"F6417\n- too many open files"),
            ("thread", none, ["-e", f"inject=clone3:error=EAGAIN:when={worker_start}"],
             b"F6700\n- insufficient memory"),
            # The close of a data file, where a network file system reports
            # a failed write-back.
            ("close", example, ["-e", "trace=close", "-P", "norvi.dat", "-e", "inject=close:error=EIO"],
             b"F6421: CLOSE(norvi.dat) - write refused: access denied"),
            ("close full", example, ["-e", "trace=close", "-P", "norvi.s", "-e", "inject=close:error=EDQUOT"],
             b"F6422: CLOSE(norvi.s) - disk full"),
        ]
        for name, norvi_d, options, report in cases:
            with self.subTest(name):
                ws = self.workspace(norvi_d)
                options = [str(ws.dir / o) if o.startswith("norvi.") else o for o in options]
                result = ws.finish(self.start_traced(ws, *options))
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(b"run-time error \n" + report + b"\n[OK]", result.stderr)

    def test_a_request_the_pipe_refuses_for_a_moment_is_sent_again(self):
        ws = self.workspace(input_file("0.5", "2.5", "0", "1.4"))
        result = ws.finish(self.start_traced(ws, "-e", "trace=write", "-e", "inject=write:error=EAGAIN:when=2"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")

    def norvi_of(self, traced):
        """The pid of the program strace runs, once it runs (strace starts
        children of its own first, to try the system's tracing)."""
        deadline = time.monotonic() + TIME_LIMIT
        binary = os.path.realpath(BINARY)
        while time.monotonic() < deadline:
            children = pathlib.Path(f"/proc/{traced.pid}/task/{traced.pid}/children")
            for pid in children.read_text().split() if children.exists() else []:
                try:
                    if os.path.realpath(f"/proc/{pid}/exe") == binary:
                        return int(pid)
                except OSError:
                    pass  # gone meanwhile
            time.sleep(0.01)
        self.fail("strace never started norvi")

    def wait_for_size(self, path, size):
        deadline = time.monotonic() + TIME_LIMIT
        while not (path.exists() and path.stat().st_size >= size):
            if time.monotonic() > deadline:
                self.fail(f"{path.name} never reached {size} bytes")
            time.sleep(0.005)

    def test_a_closing_signal_while_a_call_is_held_up_keeps_the_files_beginnings_of_one_run(self):
        rows = 60
        norvi_d = input_file("0.5", "3.0", str(rows), "1.4")
        whole = self.workspace(norvi_d)
        self.assertEqual(whole.run().returncode, 0)
        # A close of the plot data held up while the worker disconnects it,
        # and the listing's second block held up on its way to the disk.
        cases = [("close", "norvi.dat", "trace=close", "inject=close:delay_enter=600000:when=1", rows * ROW),
                 ("write", "norvi.s", "trace=write", "inject=write:delay_enter=600000:when=2", 1024)]
        for name, held_file, trace, inject, size_before in cases:
            with self.subTest(name):
                ws = self.workspace(norvi_d)
                traced = self.start_traced(ws, "-P", str(ws.dir / held_file), "-e", trace, "-e", inject)
                norvi = self.norvi_of(traced)
                self.wait_for_size(ws.dir / held_file, size_before)
                os.kill(norvi, signal.SIGTERM)
                result = ws.finish(traced)
                self.assertEqual(result.returncode, 143, result.stderr)
                listing, plot_data = ws.read("norvi.s"), ws.read("norvi.dat")
                self.assertTrue(whole.read("norvi.s").startswith(listing), len(listing))
                self.assertTrue(whole.read("norvi.dat").startswith(plot_data), len(plot_data))
                self.assertLessEqual(len(plot_data) // ROW, (len(listing) - ECHO_AND_HEADING) // ROW)


if __name__ == "__main__":
    unittest.main()
