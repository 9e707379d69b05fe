"""Writes src/flow/real_power_tables.h, the constants of real_power.

Usage: python3 bench/real_power_tables.py [--check]

Every constant is computed from exact rationals with 80 significant decimal
digits of logarithms and exponentials (decimal module), then rounded to a
double, or to a pair of doubles hi + lo with hi the double nearest to the
value and lo the double nearest to the rest. With --check the header in the
tree is compared with a fresh one, and the bounds that the error analysis of
real_power.cpp relies on are checked (they are checked on every run).
"""

import decimal
import math
import pathlib
import sys
from fractions import Fraction

HERE = pathlib.Path(__file__).resolve().parent
HEADER = HERE.parent / "src" / "flow" / "real_power_tables.h"

decimal.getcontext().prec = 80
LN2 = decimal.Decimal(2).ln()

# Coarse step: the significand m, taken in [0.75, 1.5), rounded to a multiple
# of 1/256, c = k/256 for k = 192 ... 384, whose reciprocal has 16 bits after
# the point.
COARSE_FIRST, COARSE_LAST, COARSE_SCALE = 192, 384, 256
COARSE_BITS = 16
# Fine step: the remainder u1 = m r - 1 rounded to a multiple of 2^-16,
# j = -171 ... 171, whose factor 1 / (1 + j 2^-16) has 26 bits after the point.
FINE_SCALE = 1 << 16
FINE_BITS = 26
# 2 to the multiples of 1/128.
EXP2_STEPS = 128


def ln(q):
    return decimal.Decimal(q.numerator).ln() - decimal.Decimal(q.denominator).ln()


def exact(d):
    return Fraction(d)


def nearest_double(q):
    return float(q)  # int / int in Python rounds correctly to nearest


def double_double(q):
    hi = nearest_double(q)
    lo = nearest_double(q - Fraction(hi))
    return hi, lo


def split(a):
    """Dekker's split of a double into two halves of 26 significant bits."""
    c = 134217729.0 * a
    hi = c - (c - a)
    return hi, a - hi


def log2_of(q):
    return exact(ln(q) / LN2)


def coarse_reciprocal(k):
    return round(Fraction(COARSE_SCALE, k) * (1 << COARSE_BITS))


def fine_factor(j):
    return round(Fraction(FINE_SCALE, FINE_SCALE + j) * (1 << FINE_BITS))


def check_bounds():
    """The largest |u1| and |u| that real_power's reduction can leave, and the
    fine steps it can reach. Returns (fine range, bound of |u|)."""
    u1_bound = Fraction(0)
    fine_low, fine_high = 0, 0
    u_bound = Fraction(0)
    half_coarse = Fraction(1, 2 * COARSE_SCALE)
    half_fine = Fraction(1, 2 * FINE_SCALE)
    for k in range(COARSE_FIRST, COARSE_LAST + 1):
        r = Fraction(coarse_reciprocal(k), 1 << COARSE_BITS)
        c = Fraction(k, COARSE_SCALE)
        low = max(c - half_coarse, Fraction(3, 4))
        high = min(c + half_coarse, Fraction(3, 2))
        u1_low, u1_high = low * r - 1, high * r - 1
        u1_bound = max(u1_bound, abs(u1_low), abs(u1_high))
        j_low = int((u1_low * FINE_SCALE + Fraction(1, 2)) // 1)
        j_high = int((u1_high * FINE_SCALE + Fraction(1, 2)) // 1)
        fine_low, fine_high = min(fine_low, j_low), max(fine_high, j_high)
        for j in range(j_low, j_high + 1):
            f = Fraction(fine_factor(j), 1 << FINE_BITS)
            centre = Fraction(j, FINE_SCALE)
            a = max(centre - half_fine, u1_low)
            b = min(centre + half_fine, u1_high)
            u_bound = max(u_bound, abs((1 + a) * f - 1), abs((1 + b) * f - 1))
    assert k == COARSE_LAST
    assert coarse_reciprocal(256) == 1 << COARSE_BITS and fine_factor(0) == 1 << FINE_BITS
    assert u_bound < Fraction(1, 1 << 16) * Fraction(51, 100), float(u_bound)
    return max(-fine_low, fine_high), float(u1_bound), float(u_bound)


def hex_double(x):
    if x == 0.0:
        return "0.0"
    return float.hex(x).replace("0x1.0000000000000p", "0x1p").replace("0x0.0p+0", "0.0")


def hex_pair(pair):
    return f"{{{hex_double(pair[0])}, {hex_double(pair[1])}}}"


def header_text():
    fine_reach, u1_bound, u_bound = check_bounds()
    out = []
    add = out.append
    add("// The constants of real_power, written by bench/real_power_tables.py from exact")
    add("// rationals and 80-digit logarithms and exponentials: regenerate, do not edit.")
    add("#pragma once")
    add("")
    add("#include <cstdint>")
    add("")
    add("namespace norvi::flow::power_tables {")
    add("")
    add("struct double_double {")
    add("  double hi;")
    add("  double lo;")
    add("};")
    add("")
    add("// A step of the logarithm: the significand is multiplied by")
    add("// reciprocal / 2^bits, exactly in integers, and log2(1 / that factor),")
    add("// rounded to a double-double, is added to the logarithm.")
    add("struct logarithm_step {")
    add("  std::uint32_t reciprocal;")
    add("  double_double log2_of_inverse;")
    add("};")
    add("")
    add(f"// The significand in [0.75, 1.5) rounded to k/{COARSE_SCALE}, k = {COARSE_FIRST} ... {COARSE_LAST}.")
    add(f"inline constexpr int coarse_scale = {COARSE_SCALE};")
    add(f"inline constexpr int coarse_first = {COARSE_FIRST};")
    add(f"inline constexpr int coarse_bits = {COARSE_BITS};")
    add(f"// |m r - 1| < {u1_bound:.6g} (2^{math.log2(u1_bound):.3f}) after the coarse step.")
    add(f"inline constexpr logarithm_step coarse_steps[{COARSE_LAST - COARSE_FIRST + 1}] = {{")
    for k in range(COARSE_FIRST, COARSE_LAST + 1):
        big_r = coarse_reciprocal(k)
        t = double_double(-log2_of(Fraction(big_r, 1 << COARSE_BITS)))
        add(f"    {{{big_r}, {hex_pair(t)}}},  // k = {k}")
    add("};")
    add("")
    add(f"// The remainder rounded to j/2^16, j = -{fine_reach} ... {fine_reach} (index j + {fine_reach}).")
    add(f"inline constexpr int fine_reach = {fine_reach};")
    add(f"inline constexpr int fine_bits = {FINE_BITS};")
    add(f"// |u| < {u_bound:.6g} (2^{math.log2(u_bound):.3f}) after the fine step.")
    add(f"inline constexpr logarithm_step fine_steps[{2 * fine_reach + 1}] = {{")
    for j in range(-fine_reach, fine_reach + 1):
        big_r = fine_factor(j)
        t = double_double(-log2_of(Fraction(big_r, 1 << FINE_BITS)))
        add(f"    {{{big_r}, {hex_pair(t)}}},  // j = {j}")
    add("};")
    add("")
    add(f"// 2^(i/{EXP2_STEPS}), i = 0 ... {EXP2_STEPS - 1}.")
    add(f"inline constexpr int exp2_steps_per_unit = {EXP2_STEPS};")
    add(f"inline constexpr double_double exp2_steps[{EXP2_STEPS}] = {{")
    for i in range(EXP2_STEPS):
        value = exact((LN2 * i / EXP2_STEPS).exp())
        add(f"    {hex_pair(double_double(value))},  // i = {i}")
    add("};")
    add("")
    log2_e = double_double(exact(1 / LN2))
    ln_2 = double_double(exact(LN2))
    add("// log2(e) and ln(2), with the halves of their high parts for exact products.")
    add(f"inline constexpr double_double log2_e = {hex_pair(log2_e)};")
    add(f"inline constexpr double_double log2_e_hi_halves = {hex_pair(split(log2_e[0]))};")
    add(f"inline constexpr double_double ln_2 = {hex_pair(ln_2)};")
    add(f"inline constexpr double_double ln_2_hi_halves = {hex_pair(split(ln_2[0]))};")
    add("")
    add("// Taylor coefficients, rounded to doubles: ln(1 + u) beyond u - u^2/2, and")
    add("// e^s - 1 beyond s + s^2/2.")
    for n in (3, 4, 5, 6):
        sign = "" if n % 2 else "-"
        add(f"inline constexpr double log_coefficient_{n} = {sign}{hex_double(nearest_double(Fraction(1, n)))};")
    factorial = 1
    for n in range(1, 8):
        factorial *= n
        if n >= 3:
            add(f"inline constexpr double exp_coefficient_{n} = {hex_double(nearest_double(Fraction(1, factorial)))};")
    add("")
    add("}  // namespace norvi::flow::power_tables")
    return "\n".join(out) + "\n"


def main():
    text = header_text()
    if "--check" in sys.argv[1:]:
        if HEADER.read_text() != text:
            raise SystemExit(f"{HEADER} differs from the generated constants")
        print(f"{HEADER.name}: constants and bounds check out")
        return
    HEADER.write_text(text)


if __name__ == "__main__":
    main()
