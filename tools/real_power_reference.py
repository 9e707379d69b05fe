"""Writes tests/unit/real_power_reference_cases.h: powers x^y with their exact
values rounded to 128 bits, for the accuracy tests of real_power.

Usage: python3 tools/real_power_reference.py [--check]

Each exact value is exp(y ln x) carried to 80 significant decimal digits
(decimal module, about 265 bits), independently of the method of real_power,
then rounded to a 128-bit significand. With --check the header in the tree is
compared with a fresh one instead of being written.
"""

import decimal
import math
import pathlib
import random
from fractions import Fraction

from generated_header import write_or_check

HERE = pathlib.Path(__file__).resolve().parent
HEADER = HERE.parent / "tests" / "unit" / "real_power_reference_cases.h"

decimal.getcontext().prec = 80
decimal.getcontext().Emax = 10**6
decimal.getcontext().Emin = -(10**6)


def as_decimal(q):
    return decimal.Decimal(q.numerator) / decimal.Decimal(q.denominator)


def exact_power(x, y):
    """x^y for exact rationals x > 0 and y, as a Fraction of 80 digits."""
    return Fraction(decimal.Decimal(as_decimal(y) * as_decimal(x).ln()).exp())


def rounded(value, bits):
    """(significand, exponent) of a positive value rounded to the given number
    of bits, ties to even."""
    exponent = value.numerator.bit_length() - value.denominator.bit_length() - bits
    while value / Fraction(2) ** exponent >= 1 << bits:
        exponent += 1
    while value / Fraction(2) ** exponent < 1 << (bits - 1):
        exponent -= 1
    scaled = value / Fraction(2) ** exponent
    whole = math.floor(scaled)
    rest = scaled - whole
    significand = whole + (1 if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and whole % 2) else 0)
    if significand == 1 << bits:
        significand, exponent = 1 << (bits - 1), exponent + 1
    return significand, exponent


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

    # As the relations take them: the temperature ratio and the base of the
    # area ratio, with the exponents of ratios of specific heats from close
    # to 1 (exponents of thousands) to 3, and below 1 (negative exponents).
    gammas = [1.4, 1.3, 1.67, 1.1, 1.01, 1.001, 1.0001, 3.0, 1.0667, 1.0666, 0.5, 0.9]
    for _ in range(1000):
        gamma = rng.choice(gammas)
        g1 = gamma - 1.0
        e1, e2 = gamma / g1, (1.0 + gamma) / g1 * 0.5
        mach = math.exp(rng.uniform(math.log(0.01), math.log(1000.0)))
        f = mach * mach * g1 * 0.5 + 1.0
        if f <= 0:
            continue
        t = (g1 * 0.5 + 1.0) / f
        add_double(t, e1)
        add_double(f / (1.0 + gamma) * 2.0, e2)
    # Ordinary bases and exponents.
    for _ in range(600):
        add_double(double_from(rng, -30, 30), (rng.random() * 2 - 1) * 40)
    # Near 1 with large exponents: |y log2 x| up to 16000.
    for _ in range(200):
        k = rng.randint(1, 1 << 20)
        x = 1.0 + k * 2.0**-52 if rng.random() < 0.5 else 1.0 - k * 2.0**-53
        z = (rng.random() * 2 - 1) * 16000
        add_double(x, z / math.log2(x))
    # Exponents at the edges of the ways real_power takes: 2^-20, 16 and
    # 2^12 in magnitude, just below and at each.
    for edge in (2.0**-20, 16.0, 2.0**12):
        for y in (edge, math.nextafter(edge, 0.0)):
            for _ in range(8):
                sign = rng.choice([1, -1])
                add_double(double_from(rng, -8, 8), sign * y)
    # |y log2 x| on both sides of 16000, where the short ways hand over.
    for z in (15999.9, 16000.1, -15999.9, -16000.1):
        for _ in range(6):
            x = double_from(rng, -30, 30)
            if abs(math.log2(x)) < 1:
                x *= 2.0**10
            add_double(x, z / math.log2(x))
    # Bases far beyond the double range, with all 64 bits of significand.
    for _ in range(40):
        significand = rng.getrandbits(64) | (1 << 63)
        out.append((significand, rng.randint(-16000, 16000) - 63, (rng.random() * 2 - 1)))
    # Bases beyond the double range but on its grid (53 bits).
    for _ in range(20):
        significand = (rng.getrandbits(53) | (1 << 52)) << 11
        out.append((significand, rng.randint(-16000, 16000) - 63, (rng.random() * 2 - 1) * 1.5))
    # Within 2^-17 of 1, where the logarithm keeps its own relative accuracy,
    # off the double grid and on it.
    for _ in range(40):
        significand = (1 << 63) + rng.getrandbits(rng.randint(1, 46))
        exponent = -63
        if rng.random() < 0.5:
            significand, exponent = (1 << 64) - rng.getrandbits(rng.randint(1, 47)), -64
        if rng.random() < 0.5:
            significand &= ~0x7ff
            if significand == 1 << 63 and exponent == -63:
                continue
        out.append((significand, exponent, double_from(rng, 0, 40) * rng.choice([1, -1])))
    return out


def header_text():
    rows = []
    for significand, exponent, y in cases():
        x = Fraction(significand) * Fraction(2) ** exponent
        z = y * math.log2(significand) + y * exponent
        if abs(z) >= 16300:
            continue
        exact, exact_exponent = rounded(exact_power(x, Fraction(y)), 128)
        rows.append(f"    {{0x{significand:016x}, {exponent}, {float.hex(y)}, "
                    f"0x{exact >> 64:016x}, 0x{exact & ((1 << 64) - 1):016x}, {exact_exponent}}},")
    out = [
        "// x^y from 80-digit decimal arithmetic, rounded to 128 bits: written by",
        "// tools/real_power_reference.py, do not edit.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        "namespace norvi::flow {",
        "",
        "// x = x_significand · 2^x_exponent, x^y = (exact_high 2^64 + exact_low) ·",
        "// 2^exact_exponent, bit 63 of exact_high set.",
        "struct power_reference {",
        "  std::uint64_t x_significand;",
        "  std::int64_t x_exponent;",
        "  double y;",
        "  std::uint64_t exact_high;",
        "  std::uint64_t exact_low;",
        "  std::int64_t exact_exponent;",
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
    write_or_check(HEADER, header_text(), "cases")


if __name__ == "__main__":
    main()
