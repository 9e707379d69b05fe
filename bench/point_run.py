"""Times norvi-point solving 10^6 points from standard input, one known
quantity at a time, on one core.

Usage: python3 bench/point_run.py BUILD_DIR [ROUNDS] [POINTS]

For each known quantity a column of POINTS values (default 10^6) spread over
its range at γ = 1.4 is written to a scratch folder (in memory where the
machine has /dev/shm), and `norvi-point --<quantity> - --format csv` reads it
with its output discarded. norvi-point works on one thread, so its processor
time (user and system) is the time of one core; the quantities run in
interleaved rounds (default 3), and the medians of the wall time and of the
processor time of each are printed, with the processor time a point and
whether 10^6 inverse solutions stay within 5 s of it. A first run of each
column checks that every point is solved.
"""

import math
import os
import pathlib
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

GOAL_SECONDS = 5.0  # for 10^6 inverse solutions


def columns(points):
    """(name, the options, a value from a uniform random number in [0, 1))"""
    return [
        ("M (forward only)", ["--mach", "-"], lambda r: 0.05 + 4.95 * r),
        ("A/A* supersonic", ["--area-ratio", "-", "--supersonic"], lambda r: 1 + 9 * r),
        ("A/A* subsonic", ["--area-ratio", "-", "--subsonic"], lambda r: 1 + 9 * r),
        ("p/p0", ["--stagnation-pressure-ratio", "-"], lambda r: 0.001 + 0.998 * r),
        ("T/T*", ["--temperature-ratio", "-"], lambda r: 0.1 + 1.09 * r),
        ("mu", ["--mach-angle", "-"], lambda r: 5 + 85 * r),
        ("nu", ["--prandtl-meyer-angle", "-"], lambda r: 0.5 + 100 * r),
    ]


def scratch_folder():
    try:
        return pathlib.Path(tempfile.mkdtemp(prefix="norvi-point-bench-", dir="/dev/shm"))
    except OSError:
        return pathlib.Path(tempfile.mkdtemp(prefix="norvi-point-bench-"))


def timed(argv, input_path):
    """Wall time and processor time of one run, its output discarded."""
    with open(input_path, "rb") as stdin:
        start = time.perf_counter()
        child = subprocess.Popen(argv, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(child.pid, 0)
        elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{' '.join(argv)} failed: {child.stderr.read().decode()[:500]}")
    return elapsed, usage.ru_utime + usage.ru_stime


def main():
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    points = int(sys.argv[3]) if len(sys.argv) > 3 else 1_000_000
    program = str((build / "norvi-point").resolve())
    folder = scratch_folder()
    try:
        rng = random.Random(1)
        jobs = []
        for name, options, value in columns(points):
            path = folder / f"{len(jobs)}.txt"
            with open(path, "w") as out:
                out.writelines(f"{value(rng.random())!r}\n" for _ in range(points))
            argv = [program, *options, "--format", "csv"]
            check = subprocess.run(argv, stdin=open(path, "rb"), capture_output=True)
            lines = check.stdout.count(b"\n") - 1
            if check.returncode != 0 or lines != points:
                raise SystemExit(f"{name}: {lines} of {points} points solved: {check.stderr.decode()[:300]}")
            jobs.append((name, argv, path))
        walls = {name: [] for name, _, _ in jobs}
        processors = {name: [] for name, _, _ in jobs}
        for _ in range(rounds):
            for name, argv, path in jobs:
                wall, processor = timed(argv, path)
                walls[name].append(wall)
                processors[name].append(processor)
        print(f"norvi-point, {points} points from standard input, csv, one core, "
              f"medians of {rounds} interleaved rounds:")
        print(f"{'known quantity':<20} {'wall (s)':>9} {'processor (s)':>14} {'a point (us)':>13}")
        worst_inverse = 0.0
        for name, _, _ in jobs:
            wall = statistics.median(walls[name])
            processor = statistics.median(processors[name])
            if not name.startswith("M "):
                worst_inverse = max(worst_inverse, processor * 1_000_000 / points)
            print(f"{name:<20} {wall:9.2f} {processor:14.2f} {processor / points * 1e6:13.2f}")
        verdict = "met" if worst_inverse <= GOAL_SECONDS else "NOT met"
        print(f"slowest inverse, processor time scaled to 10^6 points: {worst_inverse:.2f} s "
              f"(goal <= {GOAL_SECONDS} s: {verdict})")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
