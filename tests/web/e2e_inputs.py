"""The inputs of the end-to-end suite, in one list, with what the Linux build
makes of each: the files after the run, the boxes it showed and its exit code.

The browser test runs the page on the same inputs and compares. The list takes
the suite's own constants where it has them (tests/e2e), so that a new failure
case there is compared here too. Besides the list, the files of one whole
300 000-row run, which the page's files after a close at any moment must
begin.

    python3 e2e_inputs.py OUTPUT.json LONG_RUN_FOLDER   (NORVI_BINARY names the Linux norvi)
"""

import base64
import json
import pathlib
import resource
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "e2e"))

from norvi_harness import (EXAMPLE_INPUT, SOURCE_DIR, Workspace,  # noqa: E402
                           input_file)
import test_console_host  # noqa: E402
import test_run  # noqa: E402

OLD_FILES = {"norvi.s": test_run.OLD_LISTING, "norvi.dat": test_run.OLD_PLOT_DATA}
LONG_RUN_INPUT = input_file("0.5", "3.0", "300000", "1.4")
FILE_NAMES = ("norvi.d", "norvi.s", "norvi.dat")


def cases():
    """(name, files before the run: name -> bytes; a missing norvi.d is absent)."""
    listed = [
        ("bundled example", {"norvi.d": (SOURCE_DIR / "examples" / "norvi.d").read_bytes()}),
        ("normal run", {"norvi.d": EXAMPLE_INPUT}),
        ("existing longer files", {"norvi.d": EXAMPLE_INPUT, "norvi.s": test_run.OLD_LISTING,
                                   "norvi.dat": test_run.OLD_LISTING}),
        ("decreasing grid", {"norvi.d": input_file("2.5", "0.5", "3", "1.4")}),
        ("more points than the static table", {"norvi.d": input_file("0.5", "3.0", "5000", "1.4")}),
        ("line feeds only", {"norvi.d": test_console_host.VALID_INPUT}),
        ("missing input file, nothing else", {}),
    ]
    for count in ("-5", "0", ","):
        listed.append((f"no points ({count})", {"norvi.d": input_file("0.5", "2.5", count, "1.4"),
                                                "norvi.dat": test_run.OLD_PLOT_DATA}))
    for name, norvi_d, _report, _listing in test_run.FailedRunTest.CASES:
        files = dict(OLD_FILES)
        if norvi_d is not None:
            files["norvi.d"] = norvi_d
        listed.append((name, files))
    # Tables larger than 32-bit sizes count: the 6700 report, the input echo
    # alone in the listing, the plot data as it was.
    for count, gamma in (("200000000", "1.4"), ("858993459", "1.4"), ("2147483647", "1.0")):
        listed.append((f"{MEMORY_CASE}{count} points", {"norvi.d": input_file("0.5", "3.0", count, gamma),
                                                        **OLD_FILES}))
    return listed


# The page's memory ends at 4 GiB: the Linux runs of these cases have the same
# address space, so that they refuse the table on any machine.
MEMORY_CASE = "a table beyond 32-bit sizes: "
PAGE_ADDRESS_SPACE = 4 << 30


def limit_for(name):
    if not name.startswith(MEMORY_CASE):
        return None
    return lambda: resource.setrlimit(resource.RLIMIT_AS, (PAGE_ADDRESS_SPACE, PAGE_ADDRESS_SPACE))


def boxes(stderr):
    """The boxes of a run without a terminal: caption, then the text's lines,
    then the button taken, each box ended by an empty line."""
    shown = []
    for block in stderr.decode("cp1252").split("\n\n"):
        lines = block.strip("\n").split("\n")
        if len(lines) >= 2 and lines[-1] in ("[OK]", "[Yes]"):
            shown.append({"caption": lines[0], "lines": lines[1:-1]})
    return shown


def encoded(content):
    return None if content is None else base64.b64encode(content).decode("ascii")


def linux_results():
    results = []
    for name, files in cases():
        ws = Workspace(files.get("norvi.d"), {k: v for k, v in files.items() if k != "norvi.d"})
        try:
            run = ws.run(preexec_fn=limit_for(name))
            after = {f: encoded(ws.read(f)) if ws.exists(f) else None for f in FILE_NAMES}
        finally:
            ws.cleanup()
        results.append({"name": name,
                        "before": {f: encoded(files.get(f)) for f in FILE_NAMES},
                        "after": after,
                        "exit_code": run.returncode,
                        "boxes": boxes(run.stderr)})
    return results


def write_long_run(folder):
    """The listing and plot data of the whole long run, and its input."""
    folder.mkdir(parents=True, exist_ok=True)
    ws = Workspace(LONG_RUN_INPUT, dict(OLD_FILES))
    try:
        run = ws.run()
        if run.returncode != 0:
            raise SystemExit(f"the long run ended with {run.returncode}: {run.stderr!r}")
        for name in FILE_NAMES:
            (folder / name).write_bytes(ws.read(name))
        for name, content in OLD_FILES.items():
            (folder / f"old-{name}").write_bytes(content)
    finally:
        ws.cleanup()


if __name__ == "__main__":
    pathlib.Path(sys.argv[1]).write_text(json.dumps(linux_results(), indent=1))
    write_long_run(pathlib.Path(sys.argv[2]))
