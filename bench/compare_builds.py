"""Times whole runs of two builds of norvi side by side, at N = 1 000 000.

Usage: python3 bench/compare_builds.py BEFORE_DIR AFTER_DIR [ROUNDS]

Each folder holds a norvi binary (a build folder, or a copy of the binary of
the change before). The two run in turn, the first of each pair alternating,
on the disk of the temporary folder and in memory (/dev/shm) where the machine
has it, with the no-op notepad and wgnuplot of whole_run.py; the script stops
if the two write other bytes. It prints the medians of wall and processor
time of each, and after / before.
"""

import hashlib
import pathlib
import shutil
import statistics
import sys
import tempfile

from whole_run import input_file, memory_folder, no_op_commands, timed


def digests(folder):
    return tuple(hashlib.sha256((folder / name).read_bytes()).hexdigest() for name in ("norvi.s", "norvi.dat"))


def main():
    before = str(pathlib.Path(sys.argv[1]).resolve() / "norvi")
    after = str(pathlib.Path(sys.argv[2]).resolve() / "norvi")
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 21
    work = pathlib.Path(tempfile.mkdtemp(prefix="norvi-compare-"))
    in_memory = memory_folder()
    try:
        env = no_op_commands(work)

        def run(program, folder):
            (folder / "norvi.d").write_bytes(input_file(1_000_000))
            elapsed, _, processor = timed([program], folder, env)
            return elapsed, processor

        venues = [("on the disk", work / "disk")] + ([("in memory", in_memory)] if in_memory else [])
        for venue, folder in venues:
            folder.mkdir(exist_ok=True)
            run(before, folder)
            expected = digests(folder)
            run(after, folder)
            if digests(folder) != expected:
                raise SystemExit("the two builds wrote other bytes")
            times = {before: [], after: []}
            for round_number in range(rounds):
                for program in (before, after) if round_number % 2 == 0 else (after, before):
                    times[program].append(run(program, folder))
            for index, label in ((0, "wall"), (1, "processor")):
                old = statistics.median(t[index] for t in times[before])
                new = statistics.median(t[index] for t in times[after])
                print(f"N = 1000000, {venue}, {label:9}: before {old * 1e3:8.2f} ms, after {new * 1e3:8.2f} ms, "
                      f"after / before {new / old:6.3f} (medians of {rounds} interleaved rounds)")
    finally:
        shutil.rmtree(work, ignore_errors=True)
        if in_memory:
            shutil.rmtree(in_memory, ignore_errors=True)


if __name__ == "__main__":
    main()
