"""Times whole runs of norvi against bare shell launches and two peers.

Usage: python3 bench/whole_run.py BUILD_DIR [REPEATS]

Every run goes from Mach 0.5 to 5.0 at gamma = 1.4, with a statically linked
no-op program as notepad and wgnuplot.

- N = 1004: a whole run against three launches of /bin/sh -c true, and
  against the run's three command lines run by the shell alone (the shell
  forks and executes each no-op program, which /bin/sh -c true, a builtin,
  does not).
- N = 1 000 000, in interleaved rounds: norvi against two peers that do the
  same run (the three commands, the four input values, the same bytes in both
  files, which are compared): bench/peer_table.c, plain C with pow and
  snprintf("%10.3E") through stdio, and bench/peer_fast.cpp, doubles with
  std::pow, a formatter of its own and one write per file; and norvi's peak
  resident memory. Each round replaces the files of the round before, as a
  user's second run does. The rounds run twice: in a scratch folder on the
  disk of the temporary folder, and in one in memory (/dev/shm) where the
  machine has it, where no program waits for the disk (the discarding of the
  old file's blocks, the throttling of the write-back at close). Wall time and
  processor time (user and system) are given for each.
- N = 10^4 ... 10^7: norvi's time per grid point, to show that it is linear.
"""

import hashlib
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
    return f"0.5\r\n5.0\r\n{points}\r\n1.4\r\n".encode()


def timed(argv, cwd, env=None):
    """Wall time, peak resident kilobytes and processor time of one run of argv."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{argv[0]} failed with status {status}")
    return elapsed, usage.ru_maxrss, usage.ru_utime + usage.ru_stime


def memory_folder():
    """A scratch folder in memory, or None where the machine has no /dev/shm."""
    try:
        return pathlib.Path(tempfile.mkdtemp(prefix="norvi-bench-", dir="/dev/shm"))
    except OSError:
        return None


def no_op_commands(work):
    """The environment of a run whose editor and plotting program do nothing:
    the smallest program there is, linked statically so that its own start
    costs next to nothing, as notepad and wgnuplot in work/bin."""
    stubs = work / "bin"
    stubs.mkdir()
    noop = work / "noop"
    (work / "noop.c").write_text("int main(void) { return 0; }\n")
    subprocess.run(["cc", "-O2", "-static", "-o", str(noop), str(work / "noop.c")], check=True)
    for name in ("notepad", "wgnuplot"):
        os.symlink(noop, stubs / name)
    return dict(os.environ, PATH=f"{stubs}:/usr/bin:/bin")


def median_time(run, repeats):
    return statistics.median(run()[0] for _ in range(repeats))


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 21
    norvi = str(build / "norvi")
    work = pathlib.Path(tempfile.mkdtemp(prefix="norvi-bench-"))
    try:
        env = no_op_commands(work)
        peer = work / "peer_table"
        subprocess.run(["cc", "-O2", "-o", str(peer), str(HERE / "peer_table.c"), "-lm"],
                       check=True)
        fast_peer = work / "peer_fast"
        subprocess.run(["c++", "-O2", "-std=c++20", "-o", str(fast_peer), str(HERE / "peer_fast.cpp")],
                       check=True)

        def run_program(program, points, folder=work):
            (folder / "norvi.d").write_bytes(input_file(points))
            return timed([program], folder, env)

        def run_norvi(points):
            return run_program(norvi, points)

        def outputs(folder):
            # Digests, read in pieces: a child starts with the peak resident
            # memory of this script as its own, so the script must stay small.
            digests = []
            for name in ("norvi.s", "norvi.dat"):
                digest = hashlib.sha256()
                with open(folder / name, "rb") as data:
                    for piece in iter(lambda: data.read(1 << 20), b""):
                        digest.update(piece)
                digests.append(digest.hexdigest())
            return tuple(digests)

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
        big_repeats = max(5, repeats // 2)
        big = 1_000_000
        programs = {"norvi": norvi, "C peer": str(peer), "fast peer": str(fast_peer)}

        def side_by_side(folder):
            """Medians of wall and processor time in interleaved rounds, and norvi's peak."""
            times = {name: [] for name in programs}
            peak_kb = 0
            expected = None
            for round_number in range(big_repeats):
                names = list(programs)
                names = names[round_number % 3:] + names[:round_number % 3]  # each goes first in turn
                for name in names:
                    elapsed, rss, processor = run_program(programs[name], big, folder)
                    times[name].append((elapsed, processor))
                    if name == "norvi":
                        peak_kb = max(peak_kb, rss)
                    if round_number == 0:
                        if name == names[0]:
                            expected = outputs(folder)
                        elif outputs(folder) != expected:
                            raise SystemExit(f"{name} wrote other bytes than {names[0]}")
            return ({name: statistics.median(t[0] for t in values) for name, values in times.items()},
                    {name: statistics.median(t[1] for t in values) for name, values in times.items()},
                    peak_kb)

        venues = [("on the disk", work)]
        in_memory = memory_folder()
        if in_memory:
            venues.append(("in memory", in_memory))
        try:
            compared = [(venue, side_by_side(folder)) for venue, folder in venues]
        finally:
            if in_memory:
                shutil.rmtree(in_memory, ignore_errors=True)
        medians = compared[0][1][0]

        # Linearity: norvi at N = 10^4 ... 10^7.
        per_point = []
        for points, count in ((10_000, repeats), (100_000, max(3, repeats // 2)), (1_000_000, 0),
                              (10_000_000, 3)):
            elapsed = medians["norvi"] if count == 0 else median_time(lambda: run_norvi(points), count)
            per_point.append((points, elapsed))

        print(f"N = 1004:      whole run {small * 1e3:8.2f} ms, "
              f"three /bin/sh -c true {shells * 1e3:8.2f} ms, ratio {small / shells:5.2f} "
              f"(goal <= 1.5)")
        print(f"N = 1004:      the run's three command lines alone {commands * 1e3:8.2f} ms, "
              f"whole run / commands {small / commands:5.2f}")
        for venue, (wall, processor, peak_kb) in compared:
            print(f"N = 1000000:   {venue}, medians of {big_repeats} interleaved rounds, "
                  f"the same bytes written by all three:")
            for label, values in (("wall", wall), ("processor", processor)):
                print(f"               {label:9} norvi {values['norvi'] * 1e3:8.2f} ms, "
                      f"C peer {values['C peer'] * 1e3:8.2f} ms, fast peer {values['fast peer'] * 1e3:8.2f} ms: "
                      f"norvi {values['C peer'] / values['norvi']:5.2f} times faster than the C peer "
                      f"(goal >= 2.5), {values['norvi'] / values['fast peer']:5.2f} times the fast peer's "
                      f"time (goal <= 1.5)")
            print(f"               norvi's peak resident memory {peak_kb / 1024:6.1f} MB (goal <= 64)")
        previous = None
        for points, elapsed in per_point:
            line = f"N = {points:<10} whole run {elapsed * 1e3:9.2f} ms, {elapsed / points * 1e9:7.1f} ns a point"
            if previous:
                added = (elapsed - previous[1]) / (points - previous[0])
                line += f", {added * 1e9:7.1f} ns a point added since N = {previous[0]}"
            print(line)
            previous = (points, elapsed)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
