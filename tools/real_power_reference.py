"""Writes tests/unit/real_power_reference_cases.h: powers x^y with their values
correctly rounded to a 64-bit significand, for the accuracy test of real_power.

Usage: python3 tools/real_power_reference.py [--check]

Each value is exp(y ln x) carried to 80 significant decimal digits (decimal
module), independently of the method of real_power. Cases whose exact value
lies within 2^-10 of a unit of the 64th bit from a rounding midpoint are left
out: real_power is within about 2^-14 of such a unit, so every case kept has
exactly one right answer. With --check the header in the tree is compared with
a fresh one instead of being written.
"""

import decimal
import math
import pathlib
import random
import sys
from fractions import Fraction

HERE = pathlib.Path(__file__).resolve().parent
HEADER = HERE.parent / "tests" / "unit" / "real_power_reference_cases.h"

decimal.getcontext().prec = 80
decimal.getcontext().Emax = 10**6
decimal.getcontext().Emin = -(10**6)
MIDPOINT_MARGIN = Fraction(1, 1 << 10)


def as_decimal(q):
    return decimal.Decimal(q.numerator) / decimal.Decimal(q.denominator)


def exact_power(x, y):
    """x^y for exact rationals x > 0 and y, as a Fraction of 80 digits."""
    return Fraction(decimal.Decimal(as_decimal(y) * as_decimal(x).ln()).exp())


def rounded_64(value):
    """(significand, exponent) of value rounded to 64 bits, ties to even, and
    the distance of value from the nearest rounding midpoint, in units."""
    exponent = value.numerator.bit_length() - value.denominator.bit_length() - 64
    while value / Fraction(2) ** exponent >= 1 << 64:
        exponent += 1
    while value / Fraction(2) ** exponent < 1 << 63:
        exponent -= 1
    scaled = value / Fraction(2) ** exponent
    whole = math.floor(scaled)
    rest = scaled - whole
    significand = whole + (1 if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and whole % 2) else 0)
    if significand == 1 << 64:
        significand, exponent = 1 << 63, exponent + 1
    return significand, exponent, abs(rest - Fraction(1, 2))


def double_from(rng, low, high):
    """A random double 2^e · (1 + f) with e uniform in [low, high]."""
    return math.ldexp(1.0 + rng.getrandbits(52) / 2.0**52, rng.randint(low, high))


def cases():
    rng = random.Random(20240611)
    out = []  # (x significand, x exponent, y)

    def add_double(x, y):
        m, e = math.frexp(x)  # x = m 2^e, m in [0.5, 1)
        significand = int(m * 2**53) << 11
        out.append((significand, e - 64, y))

    # As the relations take them: ratios of 0.05 to 1.5 and the exponents of
    # a few ratios of specific heats.
    for _ in range(30):
        gamma = rng.choice([1.4, 1.3, 1.67, 1.1, 1.01, 3.0])
        g1 = gamma - 1.0
        y = rng.choice([gamma / g1, (1.0 + gamma) / g1 * 0.5])
        add_double(0.05 + rng.random() * 1.45, y)
    # Ordinary bases and exponents.
    for _ in range(30):
        add_double(double_from(rng, -30, 30), (rng.random() * 2 - 1) * 40)
    # Near 1 with large exponents: |y log2 x| up to 16000.
    for _ in range(20):
        k = rng.randint(1, 1 << 20)
        x = 1.0 + k * 2.0**-52 if rng.random() < 0.5 else 1.0 - k * 2.0**-53
        z = (rng.random() * 2 - 1) * 16000
        add_double(x, z / math.log2(x))
    # Bases far beyond the double range, with all 64 bits of significand.
    for _ in range(20):
        significand = rng.getrandbits(64) | (1 << 63)
        out.append((significand, rng.randint(-16000, 16000) - 63, (rng.random() * 2 - 1)))
    # Within 2^-17 of 1, where the logarithm keeps its own relative accuracy.
    for _ in range(12):
        significand = (1 << 63) + rng.getrandbits(rng.randint(1, 46))
        exponent = -63
        if rng.random() < 0.5:
            significand, exponent = (1 << 64) - rng.getrandbits(rng.randint(1, 47)), -64
        out.append((significand, exponent, double_from(rng, 0, 40) * rng.choice([1, -1])))
    return out


def header_text():
    rows = []
    for significand, exponent, y in cases():
        x = Fraction(significand) * Fraction(2) ** exponent
        z = y * math.log2(significand) + y * exponent
        if abs(z) >= 16300:
            continue
        expected, expected_exponent, distance = rounded_64(exact_power(x, Fraction(y)))
        if distance < MIDPOINT_MARGIN:
            continue
        rows.append(f"    {{0x{significand:016x}, {exponent}, {float.hex(y)}, 0x{expected:016x}, {expected_exponent}}},")
    out = [
        "// x^y correctly rounded to a 64-bit significand, from 80-digit decimal",
        "// arithmetic: written by tools/real_power_reference.py, do not edit.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        "namespace norvi::flow {",
        "",
        "// x = x_significand · 2^x_exponent, x^y = significand · 2^exponent.",
        "struct power_reference {",
        "  std::uint64_t x_significand;",
        "  std::int64_t x_exponent;",
        "  double y;",
        "  std::uint64_t significand;",
        "  std::int64_t exponent;",
        "};",
        "",
        f"inline constexpr power_reference power_references[{len(rows)}] = {{",
        *rows,
        "};",
        "",
        "}  // namespace norvi::flow",
    ]
    return "\n".join(out) + "\n"


def main():
    text = header_text()
    if "--check" in sys.argv[1:]:
        if HEADER.read_text() != text:
            raise SystemExit(f"{HEADER} differs from the generated cases")
        print(f"{HEADER.name}: cases check out")
        return
    HEADER.write_text(text)


if __name__ == "__main__":
    main()
