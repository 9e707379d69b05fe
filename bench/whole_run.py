"""Times whole runs of norvi against bare shell launches and a plain C peer.

Usage: python3 bench/whole_run.py BUILD_DIR [REPEATS]

- N = 1004: a whole run (no-op editor and plotting program) against three
  launches of /bin/sh -c true, and against the run's three command lines run
  by the shell alone (the shell forks and executes each no-op program, which
  /bin/sh -c true, a builtin, does not).
- N = 1 000 000: a whole run against bench/peer_table.c, which computes the
  same rows in doubles and writes them with snprintf("%10.3E"); and the run's
  peak resident memory.
"""

import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent


def input_file(points):
    return f"0.5\r\n3.0\r\n{points}\r\n1.4\r\n".encode()


def timed(argv, cwd, env=None):
    """Wall time and peak resident kilobytes of one run of argv."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{argv[0]} failed with status {status}")
    return elapsed, usage.ru_maxrss


def median_time(run, repeats):
    return statistics.median(run()[0] for _ in range(repeats))


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 21
    norvi = str(build / "norvi")
    work = pathlib.Path(tempfile.mkdtemp(prefix="norvi-bench-"))
    try:
        stubs = work / "bin"
        stubs.mkdir()
        # The no-op editor and plotting program: the smallest program there is,
        # linked statically so that its own start costs next to nothing.
        noop = work / "noop"
        (work / "noop.c").write_text("int main(void) { return 0; }\n")
        subprocess.run(["cc", "-O2", "-static", "-o", str(noop), str(work / "noop.c")], check=True)
        for name in ("notepad", "wgnuplot"):
            os.symlink(noop, stubs / name)
        env = dict(os.environ, PATH=f"{stubs}:/usr/bin:/bin")
        peer = work / "peer_table"
        subprocess.run(["cc", "-O2", "-o", str(peer), str(HERE / "peer_table.c"), "-lm"],
                       check=True)

        def run_norvi(points):
            (work / "norvi.d").write_bytes(input_file(points))
            return timed([norvi], work, env)

        def three_shells():
            start = time.perf_counter()
            for _ in range(3):
                subprocess.run(["/bin/sh", "-c", "true"], check=True)
            return time.perf_counter() - start, 0

        def three_commands():
            start = time.perf_counter()
            for line in ("notepad norvi.d", "notepad norvi.s", "wgnuplot norvi.gnu"):
                subprocess.run(["/bin/sh", "-c", line], check=True, cwd=work, env=env)
            return time.perf_counter() - start, 0

        small = median_time(lambda: run_norvi(1004), repeats)
        shells = median_time(three_shells, repeats)
        commands = median_time(three_commands, repeats)
        big_repeats = max(3, repeats // 4)
        big_runs = [run_norvi(1_000_000) for _ in range(big_repeats)]
        big = statistics.median(t for t, _ in big_runs)
        peak_kb = max(rss for _, rss in big_runs)
        peer_time = median_time(lambda: timed([str(peer), "1000000"], work), big_repeats)

        print(f"N = 1004:      whole run {small * 1e3:8.2f} ms, "
              f"three /bin/sh -c true {shells * 1e3:8.2f} ms, ratio {small / shells:5.2f} "
              f"(goal <= 1.5)")
        print(f"N = 1004:      the run's three command lines alone {commands * 1e3:8.2f} ms, "
              f"whole run / commands {small / commands:5.2f}")
        print(f"N = 1000000:   whole run {big * 1e3:8.2f} ms, "
              f"C peer with snprintf {peer_time * 1e3:8.2f} ms, speed-up {peer_time / big:5.2f} "
              f"(goal >= 2)")
        print(f"N = 1000000:   peak resident memory {peak_kb / 1024:6.1f} MB (goal <= 64)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
