"""The ways the process ends, each at its worst moment: a closing signal while
the rows are written or while a file blocks, the standard descriptors closed
at start, a file size limit, and an output name that is someone else's link."""

import os
import random
import resource
import signal
import subprocess
import time
import unittest

from norvi_harness import BINARY, EXAMPLE_INPUT, EXAMPLE_LISTING, Workspace, input_file

LARGE_COUNT = 300000
LARGE_INPUT = input_file("0.5", "5.0", str(LARGE_COUNT), "1.4")
ECHO_AND_HEADING = 323
CLOSING_SIGNALS = ((signal.SIGTERM, 143), (signal.SIGINT, 130), (signal.SIGHUP, 129))


class exit_case(unittest.TestCase):
    def workspace(self, *args, **kwargs):
        ws = Workspace(*args, **kwargs)
        self.addCleanup(ws.cleanup)
        return ws

    def popen(self, ws, preexec_fn=None, stdio=subprocess.DEVNULL):
        """Starts norvi headless in a session of its own, outputs to files."""
        with open(ws.root / "stdout", "wb") as out, open(ws.root / "stderr", "wb") as err:
            process = subprocess.Popen([BINARY], cwd=ws.dir, env=ws.environment(), stdin=stdio,
                                       stdout=out if stdio is subprocess.DEVNULL else stdio,
                                       stderr=err if stdio is subprocess.DEVNULL else stdio,
                                       start_new_session=True, preexec_fn=preexec_fn)
        ws.groups.append(process.pid)
        return process


class closing_signal_while_rows_are_written(exit_case):
    """Each row goes to the listing first: whenever the process ends, each file
    is a beginning of what the whole run writes, and the plot data never holds
    a row that the listing lacks."""

    RUNS_PER_SIGNAL = 25

    def complete_run(self):
        ws = self.workspace(LARGE_INPUT)
        started = time.monotonic()
        self.assertEqual(ws.run().returncode, 0)
        return ws.read("norvi.s"), ws.read("norvi.dat"), time.monotonic() - started

    def test_the_files_stay_beginnings_of_the_whole_run(self):
        listing, plot_data, duration = self.complete_run()
        chance = random.Random(8)
        for closing, code in CLOSING_SIGNALS:
            for run in range(self.RUNS_PER_SIGNAL):
                with self.subTest(signal=closing.name, run=run):
                    ws = self.workspace(LARGE_INPUT)
                    process = self.popen(ws)
                    time.sleep(chance.uniform(0.2, 1.0) * duration)
                    process.send_signal(closing)
                    result = ws.finish(process)
                    # A run that ended before the signal came is whole.
                    self.assertIn(result.returncode, (code, 0), result.stderr)
                    got_listing, got_plot = ws.read("norvi.s"), ws.read("norvi.dat")
                    self.assertTrue(listing.startswith(got_listing), len(got_listing))
                    self.assertTrue(plot_data.startswith(got_plot), len(got_plot))
                    self.assertLessEqual(len(got_plot), max(0, len(got_listing) - ECHO_AND_HEADING))
                    if result.returncode == 0:
                        self.assertEqual((got_listing, got_plot), (listing, plot_data))


class closing_signal_while_a_file_blocks(exit_case):
    def test_a_run_blocked_on_a_fifo_ends_at_once(self):
        for name, norvi_d in (("norvi.d", None), ("norvi.s", LARGE_INPUT)):
            with self.subTest(fifo=name):
                ws = self.workspace(norvi_d)
                os.mkfifo(ws.dir / name)
                process = self.popen(ws)
                time.sleep(0.5)  # the run is blocked by then: nobody feeds or drains the FIFO
                self.assertIsNone(process.poll())
                process.send_signal(signal.SIGTERM)
                started = time.monotonic()
                try:
                    code = process.wait(timeout=1)
                except subprocess.TimeoutExpired:
                    self.fail("still running a second after SIGTERM")
                self.assertEqual(code, 143)
                self.assertLess(time.monotonic() - started, 1)


class standard_descriptors_closed_at_start(exit_case):
    def test_the_exit_code_tells_failure_from_success_whatever_is_closed(self):
        combinations = [(0,), (1,), (2,), (0, 1), (0, 2), (1, 2), (0, 1, 2)]
        cpu = sorted(os.sched_getaffinity(0))[0]
        for closed in combinations:
            for norvi_d, code in ((None, 1), (EXAMPLE_INPUT, 0)):
                # The standard error taken by another descriptor is where a
                # failure could pass for success: those runs are repeated.
                for run in range(20 if 2 in closed else 3):
                    with self.subTest(closed=closed, failing=norvi_d is None, run=run):
                        ws = self.workspace(norvi_d)

                        def close_them(closed=closed):
                            # On one processor the host's start and the
                            # worker's report race the hardest.
                            os.sched_setaffinity(0, {cpu})
                            for descriptor in closed:
                                os.close(descriptor)

                        process = self.popen(ws, preexec_fn=close_them)
                        self.assertEqual(process.wait(timeout=30), code)
                        if code == 0:
                            self.assertEqual(ws.read("norvi.s"), EXAMPLE_LISTING)


class file_size_limit(exit_case):
    def test_a_write_beyond_the_limit_gives_its_report_and_keeps_what_came_before(self):
        limit = 100 * 1024
        full = self.workspace(input_file("0.5", "3.0", "5000", "1.4"))
        self.assertEqual(full.run().returncode, 0)
        listing = full.read("norvi.s")

        ws = self.workspace(input_file("0.5", "3.0", "5000", "1.4"))
        process = self.popen(ws, preexec_fn=lambda: resource.setrlimit(
            resource.RLIMIT_FSIZE, (limit, limit)))
        result = ws.finish(process)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(b"run-time error \nF6422: WRITE(norvi.s) - disk full\n", result.stderr)
        self.assertEqual(ws.read("norvi.s"), listing[:limit])
        self.assertTrue(full.read("norvi.dat").startswith(ws.read("norvi.dat")))


@unittest.skipUnless(hasattr(os, "geteuid") and os.geteuid() == 0,
                     "making a link of another user's needs root")
class link_in_a_shared_folder(exit_case):
    def linked_run(self, name, target_bytes, link_owner=None):
        """A run in a sticky folder open to all, where name is a link to a file outside it."""
        ws = self.workspace(EXAMPLE_INPUT)
        os.chmod(ws.dir, 0o1777)
        target = ws.root / "target"
        target.write_bytes(target_bytes)
        os.symlink(target, ws.dir / name)
        if link_owner is not None:
            os.chown(ws.dir / name, link_owner, link_owner, follow_symlinks=False)
        return ws.run(), target

    def test_another_users_link_is_refused_and_its_target_left_alone(self):
        result, target = self.linked_run("norvi.dat", b"not norvi's\n", link_owner=65534)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"F6414: OPEN(norvi.dat) - access denied", result.stderr)
        self.assertEqual(target.read_bytes(), b"not norvi's\n")

    def test_a_link_of_the_users_own_is_followed(self):
        result, target = self.linked_run("norvi.s", b"")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(target.read_bytes(), EXAMPLE_LISTING)


if __name__ == "__main__":
    unittest.main()
