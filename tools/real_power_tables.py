"""Writes src/flow/real_power_tables.h, the constants of real_power.

Usage: python3 tools/real_power_tables.py [--check]

Every constant is a fixed-point integer computed from exact rationals and
logarithms and exponentials carried to 80 significant decimal digits (decimal
module), then rounded to the nearest integer. The bounds that the error
analysis in real_power.cpp relies on are checked on every run. With --check
the header in the tree is compared with a fresh one instead of being written.
"""

import decimal
import math
import pathlib
from fractions import Fraction

from generated_header import write_or_check

HERE = pathlib.Path(__file__).resolve().parent
HEADER = HERE.parent / "src" / "flow" / "real_power_tables.h"

decimal.getcontext().prec = 80
LN2 = decimal.Decimal(2).ln()

# Logarithm, coarse step: the significand m, taken in [0.75, 1.5), rounded to
# k/256, k = 192 ... 384; its reciprocal with 16 bits after the point. The
# table holds k = 192 ... 256 for m below 1 and k = 256 ... 384, with the
# reciprocal doubled, for m from 1 on: the significand is m 2^64 in the first
# case and m 2^63 in the second, and the product always m r1 2^80.
COARSE_FIRST, COARSE_LAST, COARSE_SCALE, COARSE_BITS = 192, 384, 256, 16
# Fine step: the remainder u1 = m r1 - 1 rounded to j/2^16; the factor
# 1 / (1 + j/2^16) with 26 bits after the point.
FINE_SCALE, FINE_BITS = 1 << 16, 26
# The logarithms of the steps, with 112 bits after the point.
LOG_POINT = 112
# The short logarithm of a significand of 53 bits, m in [1, 2): m rounded to
# k/256, k = 256 ... 512, and its reciprocal with 11 bits after the point, so
# that m r1 is exact in one 64-bit word; then the remainder rounded to j/2^16
# and the factor 1 / (1 + j/2^16) with 33 bits after the point, so that the
# second product is exact in 128 bits.
SHORT_FIRST, SHORT_LAST, SHORT_SCALE, SHORT_BITS = 256, 512, 256, 11
SHORT_FINE_SCALE, SHORT_FINE_BITS = 1 << 16, 33
# 2^(i/256) with 127 bits after the point, and 2^(j/65536) - 1 (below
# 2^-8.5) with 136.
EXP2_COARSE, EXP2_FINE, EXP2_FINE_COUNT, EXP2_POINT, EXP2_FINE_POINT = 256, 256 * 256, 256, 127, 136


def exact(d):
    return Fraction(d)


def ln(q):
    return exact(decimal.Decimal(q.numerator).ln() - decimal.Decimal(q.denominator).ln())


def exp2(q):
    return exact((LN2 * decimal.Decimal(q.numerator) / decimal.Decimal(q.denominator)).exp())


def nearest_integer(q):
    return math.floor(q + Fraction(1, 2))


def coarse_reciprocal(k):
    return nearest_integer(Fraction(COARSE_SCALE, k) * (1 << COARSE_BITS))


def fine_factor(j):
    return nearest_integer(Fraction(FINE_SCALE, FINE_SCALE + j) * (1 << FINE_BITS))


def reduction_bounds():
    """The fine steps that the reduction can reach and the largest |u1| and
    |u| that it leaves, over every significand of every coarse step."""
    u1_bound = u_bound = Fraction(0)
    fine_low = fine_high = 0
    half_coarse, half_fine = Fraction(1, 2 * COARSE_SCALE), Fraction(1, 2 * FINE_SCALE)
    for k in range(COARSE_FIRST, COARSE_LAST + 1):
        r1 = Fraction(coarse_reciprocal(k), 1 << COARSE_BITS)
        c = Fraction(k, COARSE_SCALE)
        low = max(c - half_coarse, Fraction(3, 4)) * r1 - 1
        high = min(c + half_coarse, Fraction(3, 2)) * r1 - 1
        u1_bound = max(u1_bound, abs(low), abs(high))
        j_low = math.floor(low * FINE_SCALE + Fraction(1, 2))
        j_high = math.floor(high * FINE_SCALE + Fraction(1, 2))
        fine_low, fine_high = min(fine_low, j_low), max(fine_high, j_high)
        for j in range(j_low, j_high + 1):
            r2 = Fraction(fine_factor(j), 1 << FINE_BITS)
            centre = Fraction(j, FINE_SCALE)
            a, b = max(centre - half_fine, low), min(centre + half_fine, high)
            u_bound = max(u_bound, abs((1 + a) * r2 - 1), abs((1 + b) * r2 - 1))
    assert coarse_reciprocal(256) == 1 << COARSE_BITS and fine_factor(0) == 1 << FINE_BITS
    # real_power.cpp: |u| 2^106 < 2^89.01, so that u 2^79 fits 62 bits.
    assert u_bound < Fraction(2) ** -16.99, float(u_bound)
    return max(-fine_low, fine_high), u1_bound, u_bound


def short_reciprocal(k):
    return nearest_integer(Fraction(SHORT_SCALE, k) * (1 << SHORT_BITS))


def short_fine_factor(j):
    return nearest_integer(Fraction(SHORT_FINE_SCALE, SHORT_FINE_SCALE + j) * (1 << SHORT_FINE_BITS))


def short_reduction_bounds():
    """The same for the short logarithm, over every m in [1, 2)."""
    u1_bound = u_bound = Fraction(0)
    fine_low = fine_high = 0
    half_coarse, half_fine = Fraction(1, 2 * SHORT_SCALE), Fraction(1, 2 * SHORT_FINE_SCALE)
    for k in range(SHORT_FIRST, SHORT_LAST + 1):
        r1 = Fraction(short_reciprocal(k), 1 << SHORT_BITS)
        c = Fraction(k, SHORT_SCALE)
        low = max(c - half_coarse, Fraction(1)) * r1 - 1
        high = min(c + half_coarse, Fraction(2)) * r1 - 1
        u1_bound = max(u1_bound, abs(low), abs(high))
        j_low = math.floor(low * SHORT_FINE_SCALE + Fraction(1, 2))
        j_high = math.floor(high * SHORT_FINE_SCALE + Fraction(1, 2))
        fine_low, fine_high = min(fine_low, j_low), max(fine_high, j_high)
        for j in range(j_low, j_high + 1):
            r2 = Fraction(short_fine_factor(j), 1 << SHORT_FINE_BITS)
            centre = Fraction(j, SHORT_FINE_SCALE)
            a, b = max(centre - half_fine, low), min(centre + half_fine, high)
            u_bound = max(u_bound, abs((1 + a) * r2 - 1), abs((1 + b) * r2 - 1))
    assert short_reciprocal(SHORT_FIRST) == 1 << SHORT_BITS
    assert short_reciprocal(SHORT_LAST) == 1 << (SHORT_BITS - 1)
    assert short_fine_factor(0) == 1 << SHORT_FINE_BITS
    # real_power.cpp: m r1 · 2^63 stays below 2^64 (u1 < 1), the significand
    # times the reciprocal fits 64 bits, m r1 r2 · 2^96 fits 128 bits, and
    # |u| < 2^-16.9, so that u · 2^79 fits a signed word and u^2 · 2^97 an
    # unsigned one.
    assert u1_bound < 1 and short_reciprocal(SHORT_FIRST) << 53 <= 1 << 64
    assert max(short_fine_factor(j) for j in range(fine_low, fine_high + 1)) < 1 << 34
    assert u_bound < Fraction(2) ** -16.9, float(u_bound)
    return max(-fine_low, fine_high), u1_bound, u_bound


def split_128(value, signed):
    """A 128-bit integer as its high word (signed or not) and its low word."""
    limit = 1 << 127 if signed else 1 << 128
    assert -limit <= value < limit if signed else 0 <= value < limit
    return value >> 64, value & ((1 << 64) - 1)


def words(value, signed=False):
    high, low = split_128(value, signed)
    return f"{{{high}, 0x{low:016x}}}" if signed else f"{{0x{high:016x}, 0x{low:016x}}}"


def header_text():
    fine_reach, u1_bound, u_bound = reduction_bounds()
    out = []
    add = out.append
    add("// The constants of real_power, fixed-point integers written by")
    add("// tools/real_power_tables.py from exact rationals and 80-digit logarithms and")
    add("// exponentials: regenerate, do not edit.")
    add("#pragma once")
    add("")
    add("#include <cstdint>")
    add("")
    add("namespace norvi::flow::power_tables {")
    add("")
    add("// A 128-bit number as its two words.")
    add("struct signed_words {")
    add("  std::int64_t high;")
    add("  std::uint64_t low;")
    add("};")
    add("struct unsigned_words {")
    add("  std::uint64_t high;")
    add("  std::uint64_t low;")
    add("};")
    add("")
    add("// A step of the logarithm: the significand is multiplied by")
    add("// reciprocal / 2^bits, and log2(1 / that factor) · 2^112, rounded, is added")
    add("// to the logarithm.")
    add("struct logarithm_step {")
    add("  std::uint32_t reciprocal;")
    add("  signed_words log2_of_inverse;")
    add("};")
    add(f"inline constexpr int logarithm_point = {LOG_POINT};")
    add("")
    add(f"// The significand m in [0.75, 1.5) rounded to k/{COARSE_SCALE}, k = {COARSE_FIRST} ... {COARSE_LAST}, at index")
    add(f"// k - {COARSE_FIRST} for m below 1 (given as m 2^64) and k - {COARSE_FIRST - 1} from 1 on (given as m 2^63,")
    add(f"// the reciprocal doubled); afterwards |m r1 - 1| < 2^{math.log2(u1_bound):.3f}.")
    add(f"inline constexpr int coarse_first = {COARSE_FIRST};")
    add(f"inline constexpr logarithm_step coarse_steps[{COARSE_LAST - COARSE_FIRST + 2}] = {{")
    below_one = [(k, 1, "") for k in range(COARSE_FIRST, 257)]
    from_one = [(k, 2, ", m from 1 on" if k == 256 else "") for k in range(256, COARSE_LAST + 1)]
    for k, scale, note in below_one + from_one:
        factor = coarse_reciprocal(k)
        logarithm = nearest_integer(-ln(Fraction(factor, 1 << COARSE_BITS)) / exact(LN2) * (1 << LOG_POINT))
        add(f"    {{{scale * factor}, {words(logarithm, signed=True)}}},  // k = {k}{note}")
    add("};")
    add("")
    add(f"// The remainder rounded to j/2^16, j = -{fine_reach} ... {fine_reach} (index j + {fine_reach});")
    add(f"// afterwards |u| < 2^{math.log2(u_bound):.3f}.")
    add(f"inline constexpr int fine_reach = {fine_reach};")
    add(f"inline constexpr logarithm_step fine_steps[{2 * fine_reach + 1}] = {{")
    for j in range(-fine_reach, fine_reach + 1):
        factor = fine_factor(j)
        logarithm = nearest_integer(-ln(Fraction(factor, 1 << FINE_BITS)) / exact(LN2) * (1 << LOG_POINT))
        add(f"    {{{factor}, {words(logarithm, signed=True)}}},  // j = {j}")
    add("};")
    add("")
    short_reach, short_u1_bound, short_u_bound = short_reduction_bounds()
    add("// The short logarithm, for a significand of 53 bits: m in [1, 2) rounded to")
    add(f"// k/{SHORT_SCALE}, k = {SHORT_FIRST} ... {SHORT_LAST} (index k - {SHORT_FIRST}), the reciprocal with {SHORT_BITS} bits after")
    add(f"// the point; afterwards |m r1 - 1| < 2^{math.log2(short_u1_bound):.3f}.")
    add(f"inline constexpr int short_first = {SHORT_FIRST};")
    add(f"inline constexpr logarithm_step short_coarse_steps[{SHORT_LAST - SHORT_FIRST + 1}] = {{")
    for k in range(SHORT_FIRST, SHORT_LAST + 1):
        factor = short_reciprocal(k)
        logarithm = nearest_integer(-ln(Fraction(factor, 1 << SHORT_BITS)) / exact(LN2) * (1 << LOG_POINT))
        add(f"    {{{factor}, {words(logarithm, signed=True)}}},  // k = {k}")
    add("};")
    add("// The remainder rounded to j/2^16, j = "
        f"-{short_reach} ... {short_reach} (index j + {short_reach}), the factor with")
    add(f"// {SHORT_FINE_BITS} bits after the point; afterwards |u| < 2^{math.log2(short_u_bound):.3f}.")
    add("struct wide_logarithm_step {")
    add("  std::uint64_t reciprocal;")
    add("  signed_words log2_of_inverse;")
    add("};")
    add(f"inline constexpr int short_fine_reach = {short_reach};")
    add(f"inline constexpr wide_logarithm_step short_fine_steps[{2 * short_reach + 1}] = {{")
    for j in range(-short_reach, short_reach + 1):
        factor = short_fine_factor(j)
        logarithm = nearest_integer(-ln(Fraction(factor, 1 << SHORT_FINE_BITS)) / exact(LN2) * (1 << LOG_POINT))
        add(f"    {{{factor}, {words(logarithm, signed=True)}}},  // j = {j}")
    add("};")
    add("")
    add(f"// 2^(i/{EXP2_COARSE}) · 2^{EXP2_POINT}, rounded, i = 0 ... {EXP2_COARSE - 1}.")
    add(f"inline constexpr unsigned_words exp2_coarse_steps[{EXP2_COARSE}] = {{")
    for i in range(EXP2_COARSE):
        add(f"    {words(nearest_integer(exp2(Fraction(i, EXP2_COARSE)) * (1 << EXP2_POINT)))},  // i = {i}")
    add("};")
    add(f"// (2^(j/{EXP2_FINE}) - 1) · 2^{EXP2_FINE_POINT}, rounded, j = 0 ... {EXP2_FINE_COUNT - 1}.")
    add(f"inline constexpr unsigned_words exp2_fine_steps[{EXP2_FINE_COUNT}] = {{")
    for j in range(EXP2_FINE_COUNT):
        add(f"    {words(nearest_integer((exp2(Fraction(j, EXP2_FINE)) - 1) * (1 << EXP2_FINE_POINT)))},  // j = {j}")
    add("};")
    add("")
    log2_e = nearest_integer(1 / exact(LN2) * (1 << 127))
    ln_2 = nearest_integer(exact(LN2) * (1 << 64))
    add("// log2(e) · 2^127 and ln(2) · 2^64, rounded.")
    add(f"inline constexpr unsigned_words log2_e = {words(log2_e)};")
    add(f"inline constexpr std::uint64_t ln_2 = 0x{ln_2:016x};")
    add("// Reciprocals of the Taylor coefficients' denominators, · 2^64 (1/3: · 2^62).")
    add(f"inline constexpr std::uint64_t one_third = 0x{nearest_integer(Fraction(1 << 62, 3)):016x};")
    for n, name in ((5, "one_fifth"), (6, "one_sixth"), (24, "one_twenty_fourth"),
                    (120, "one_hundred_twentieth")):
        add(f"inline constexpr std::uint64_t {name} = 0x{nearest_integer(Fraction(1 << 64, n)):016x};")
    add("// log2(e) / 3 · 2^62 and log2(e) / 4, log2(e) / 5 · 2^64, rounded.")
    log2e = 1 / exact(LN2)
    add(f"inline constexpr std::int64_t log2_e_third = {nearest_integer(log2e / 3 * (1 << 62))};")
    add(f"inline constexpr std::int64_t log2_e_quarter = {nearest_integer(log2e / 4 * (1 << 64))};")
    add(f"inline constexpr std::int64_t log2_e_fifth = {nearest_integer(log2e / 5 * (1 << 64))};")
    add("")
    add("}  // namespace norvi::flow::power_tables")
    return "\n".join(out) + "\n"


def main():
    write_or_check(HEADER, header_text(), "constants")


if __name__ == "__main__":
    main()
