"""Writes a generated header, or with --check says whether it is what its
generator writes now (the test suite runs every generator so)."""

import sys


def write_or_check(header, text, what):
    """Writes text to header; with --check compares instead and fails if they differ."""
    if "--check" in sys.argv[1:]:
        if header.read_text() != text:
            raise SystemExit(f"{header} differs from the generated {what}")
        print(f"{header.name}: {what} check out")
        return
    header.write_text(text)
