"""Writes tests/unit/point_reference_cases.h: the point quantities and the
Mach numbers solved from them, each with its exact value to 40 significant
digits and the double nearest to it, for the correct-rounding tests of
norvi-point's relations.

Usage: python3 tools/point_reference.py [--check]
       python3 tools/point_reference.py --search COUNT   (hard cases, printed)

The values come from exact rationals (the doubles' own values) and decimal
arithmetic with 100 digits and more, independently of the program's
methods: the decimal module's ln, exp and sqrt, atan and sin from their
series, the Mach number from the inverted relation or Newton's steps. Each
value is worked out at two precisions 40 digits apart and kept only when
they agree far beyond the 40 digits written and its rounding to a double is
plain (farther from the midpoint between two doubles than the two differ);
a Mach number is held against the relation at the midpoints on either side
of it. With --check the header in the tree is compared with a fresh one.
"""

import decimal
import math
import pathlib
import random
import struct
import sys
from fractions import Fraction

from generated_header import write_or_check

HERE = pathlib.Path(__file__).resolve().parent
HEADER = HERE.parent / "tests" / "unit" / "point_reference_cases.h"

D = decimal.Decimal
PI_CACHE = {}
BASE_PRECISION = 80
# Arithmetic written with operators takes the module's own context: wide
# enough never to be what limits a value (the precisions below choose).
decimal.getcontext().prec = 500
decimal.getcontext().Emax = 10**7
decimal.getcontext().Emin = -(10**7)

# The quantities, as the C++ enums name them.
FORWARD = ["stagnation_temperature_ratio", "stagnation_pressure_ratio", "stagnation_density_ratio",
           "density_ratio", "mach_angle", "prandtl_meyer_angle"]
KNOWN = ["subsonic_area_ratio", "supersonic_area_ratio", "temperature_ratio", "pressure_ratio",
         "density_ratio", "speed_ratio", "stagnation_temperature_ratio", "stagnation_pressure_ratio",
         "stagnation_density_ratio", "mach_angle", "prandtl_meyer_angle"]
ANGLES = ("mach_angle", "prandtl_meyer_angle")

# Hard cases found by --search 30000: (gamma, mach, quantity, degrees) whose
# value lies within a small part of a unit in the last place of a midpoint.
HARD_FORWARD = [
    (1.5, 0.1776210747335186, 'stagnation_temperature_ratio', True),  # 4.12e-05 of a unit from a midpoint
    (1.01, 0.051897102854001016, 'stagnation_temperature_ratio', True),  # 1.01e-04 of a unit from a midpoint
    (3.0, 0.8555769962128987, 'stagnation_temperature_ratio', False),  # 1.01e-04 of a unit from a midpoint
    (1.125, 0.1391231651930857, 'stagnation_temperature_ratio', True),  # 1.05e-04 of a unit from a midpoint
    (1.0000000000009095, 6.270103471032876, 'stagnation_pressure_ratio', True),  # 3.50e-06 of a unit from a midpoint
    (1.1, 5.216365782070152, 'stagnation_pressure_ratio', True),  # 9.54e-06 of a unit from a midpoint
    (1.01, 6.855796810650061, 'stagnation_pressure_ratio', True),  # 3.74e-05 of a unit from a midpoint
    (3.0, 0.19591977906623012, 'stagnation_pressure_ratio', True),  # 3.97e-05 of a unit from a midpoint
    (1.3, 0.13826514173365173, 'stagnation_density_ratio', True),  # 7.54e-06 of a unit from a midpoint
    (2.125, 0.87006577448419, 'stagnation_density_ratio', False),  # 5.24e-05 of a unit from a midpoint
    (1.1, 0.7441079049242878, 'stagnation_density_ratio', False),  # 7.75e-05 of a unit from a midpoint
    (1.01, 0.377143989280454, 'stagnation_density_ratio', True),  # 9.39e-05 of a unit from a midpoint
    (1.3, 3.2176252394986253, 'density_ratio', False),  # 6.20e-06 of a unit from a midpoint
    (1.25, 4.097964940407704, 'density_ratio', False),  # 1.20e-05 of a unit from a midpoint
    (1.0000000000009095, 0.6806349533255494, 'density_ratio', False),  # 2.04e-05 of a unit from a midpoint
    (1.4, 0.07874285956675732, 'density_ratio', False),  # 6.67e-05 of a unit from a midpoint
    (1.01, 2.5317172832604644, 'mach_angle', True),  # 8.68e-06 of a unit from a midpoint
    (1.25, 1.094692730545387, 'mach_angle', False),  # 9.97e-06 of a unit from a midpoint
    (1.25, 4.472120554751745, 'mach_angle', False),  # 5.68e-05 of a unit from a midpoint
    (10.0, 2.21148955474688, 'mach_angle', True),  # 6.49e-05 of a unit from a midpoint
    (1.0001, 5.678717124739689, 'prandtl_meyer_angle', True),  # 2.20e-06 of a unit from a midpoint
    (1.25, 18.866428656244906, 'prandtl_meyer_angle', True),  # 7.41e-06 of a unit from a midpoint
    (3.0, 18.214988743451503, 'prandtl_meyer_angle', True),  # 4.52e-05 of a unit from a midpoint
    (10.0, 1.2603347019630171, 'prandtl_meyer_angle', True),  # 5.28e-05 of a unit from a midpoint
]
# (gamma, known quantity, value, degrees) whose Mach number lies close to
# the midpoint between two doubles.
HARD_INVERSE = [
    (3.0, 'subsonic_area_ratio', 3.49503494857911, True),  # at a midpoint, the relation is 2.11e-06 of a unit from the value
    (1.6666666666666667, 'subsonic_area_ratio', 2.3564628602737945, True),  # at a midpoint, the relation is 3.29e-05 of a unit from the value
    (2.125, 'subsonic_area_ratio', 1.4600645547367994, True),  # at a midpoint, the relation is 4.16e-05 of a unit from the value
    (1.1, 'subsonic_area_ratio', 1.4966041590740826, False),  # at a midpoint, the relation is 4.20e-05 of a unit from the value
    (3.0, 'supersonic_area_ratio', 1.0041811316470133, True),  # at a midpoint, the relation is 4.79e-06 of a unit from the value
    (3.0, 'supersonic_area_ratio', 1.601445301923791, True),  # at a midpoint, the relation is 1.48e-05 of a unit from the value
    (1.25, 'supersonic_area_ratio', 1651.8143442274734, False),  # at a midpoint, the relation is 1.58e-05 of a unit from the value
    (1.5, 'supersonic_area_ratio', 13.90115737598615, False),  # at a midpoint, the relation is 2.05e-05 of a unit from the value
    (1.5, 'temperature_ratio', 1.1591752776924569, True),  # at a midpoint, the relation is 3.97e-06 of a unit from the value
    (1.3, 'temperature_ratio', 1.016836637888797, True),  # at a midpoint, the relation is 2.16e-05 of a unit from the value
    (1.5, 'temperature_ratio', 1.1872836596606378, False),  # at a midpoint, the relation is 2.68e-05 of a unit from the value
    (1.6666666666666667, 'temperature_ratio', 0.02258696277934496, False),  # at a midpoint, the relation is 3.07e-05 of a unit from the value
    (2.0, 'pressure_ratio', 2.2388988263639633, True),  # at a midpoint, the relation is 3.75e-06 of a unit from the value
    (1.3, 'pressure_ratio', 1.6526380412621329, False),  # at a midpoint, the relation is 4.12e-05 of a unit from the value
    (1.5, 'pressure_ratio', 1.9425295651885646, True),  # at a midpoint, the relation is 7.12e-05 of a unit from the value
    (1.0001, 'pressure_ratio', 0.05348154814132793, True),  # at a midpoint, the relation is 9.47e-05 of a unit from the value
    (1.5, 'density_ratio', 1.5500007592951954, True),  # at a midpoint, the relation is 2.68e-05 of a unit from the value
    (1.5, 'density_ratio', 1.496521367072961, True),  # at a midpoint, the relation is 4.52e-05 of a unit from the value
    (1.125, 'density_ratio', 0.7441063827931944, True),  # at a midpoint, the relation is 1.02e-04 of a unit from the value
    (1.1, 'density_ratio', 1.0740413539836592e-09, False),  # at a midpoint, the relation is 1.06e-04 of a unit from the value
    (1.0001, 'speed_ratio', 0.08196731129589667, False),  # at a midpoint, the relation is 1.37e-05 of a unit from the value
    (1.3, 'speed_ratio', 0.2980779897066826, True),  # at a midpoint, the relation is 1.45e-05 of a unit from the value
    (3.0, 'speed_ratio', 0.43715121473283797, True),  # at a midpoint, the relation is 1.45e-04 of a unit from the value
    (1.4, 'speed_ratio', 2.42609320028178, True),  # at a midpoint, the relation is 1.75e-04 of a unit from the value
    (1.125, 'stagnation_temperature_ratio', 0.8981953208953354, True),  # at a midpoint, the relation is 3.09e-05 of a unit from the value
    (1.25, 'stagnation_temperature_ratio', 0.9707416804291652, True),  # at a midpoint, the relation is 3.35e-05 of a unit from the value
    (1.5, 'stagnation_temperature_ratio', 0.11094738342382149, False),  # at a midpoint, the relation is 6.57e-05 of a unit from the value
    (1.6666666666666667, 'stagnation_temperature_ratio', 0.7659155255748399, True),  # at a midpoint, the relation is 7.99e-05 of a unit from the value
    (1.01, 'stagnation_pressure_ratio', 0.990215438052887, False),  # at a midpoint, the relation is 2.31e-05 of a unit from the value
    (1.0001, 'stagnation_pressure_ratio', 0.8828864568441787, False),  # at a midpoint, the relation is 4.40e-05 of a unit from the value
    (1.0000000000009095, 'stagnation_pressure_ratio', 0.055467209276316806, False),  # at a midpoint, the relation is 4.44e-05 of a unit from the value
    (2.0, 'stagnation_pressure_ratio', 0.5065435006091963, True),  # at a midpoint, the relation is 5.92e-05 of a unit from the value
    (10.0, 'stagnation_density_ratio', 0.957513825835878, True),  # at a midpoint, the relation is 3.79e-05 of a unit from the value
    (3.0, 'stagnation_density_ratio', 0.987562920220978, False),  # at a midpoint, the relation is 4.16e-05 of a unit from the value
    (1.3, 'stagnation_density_ratio', 0.00017050699908208406, True),  # at a midpoint, the relation is 4.41e-05 of a unit from the value
    (1.0001, 'stagnation_density_ratio', 0.9309148633778724, False),  # at a midpoint, the relation is 4.43e-05 of a unit from the value
    (1.0001, 'mach_angle', 3.1645575988151626, True),  # at a midpoint, the relation is 1.09e-05 of a unit from the value
    (1.0001, 'mach_angle', 0.0622024697088213, False),  # at a midpoint, the relation is 7.94e-05 of a unit from the value
    (1.5, 'mach_angle', 0.2012499413328222, False),  # at a midpoint, the relation is 7.96e-05 of a unit from the value
    (1.0000000000009095, 'mach_angle', 15.918592534095358, True),  # at a midpoint, the relation is 9.67e-05 of a unit from the value
    (1.01, 'prandtl_meyer_angle', 6.2726647745275, False),  # at a midpoint, the relation is 6.69e-06 of a unit from the value
    (1.5, 'prandtl_meyer_angle', 0.09546405995672065, False),  # at a midpoint, the relation is 1.77e-05 of a unit from the value
    (1.01, 'prandtl_meyer_angle', 686.5096912285528, True),  # at a midpoint, the relation is 1.98e-05 of a unit from the value
    (1.1, 'prandtl_meyer_angle', 3.6302893912934615, False),  # at a midpoint, the relation is 2.11e-05 of a unit from the value
]


# ---- decimal arithmetic at a given precision -------------------------------------

class Precision:
    def __init__(self, digits):
        self.context = decimal.Context(prec=digits, Emax=10**7, Emin=-(10**7))
        self.digits = digits

    def of(self, q):
        """A Fraction (or int or float) as a decimal of this precision."""
        q = Fraction(q)
        return self.context.divide(D(q.numerator), D(q.denominator))

    def ln(self, x):
        return self.context.ln(x)

    def exp(self, x):
        """e^x; far from 0 as 10^k e^r, k = x / ln 10 to the integer below,
        which the decimal module takes far longer to find by itself."""
        c = self.context
        if abs(x) < 700:
            return c.exp(x)
        if abs(x) > 10**8:
            raise Undecided()  # far beyond the doubles: no case worth its digits
        wide = decimal.Context(prec=self.digits + 20, Emax=10**9, Emin=-(10**9))
        ln10 = wide.ln(D(10))
        k = int(wide.divide_int(x, ln10)) - (1 if x < 0 else 0)
        r = wide.subtract(x, wide.multiply(k, ln10))
        return c.plus(wide.scaleb(wide.exp(r), D(k)))

    def sqrt(self, x):
        return self.context.sqrt(x)

    def log1p(self, u):
        """ln(1 + u) for u > -1, as exact for a small u as for a large one."""
        c = self.context
        if abs(u) < D("1e-4"):
            power, total, n = u, u, 1
            limit = c.multiply(abs(u), D(10) ** (-self.digits - 5))
            while abs(power) > limit:
                n += 1
                power = c.multiply(power, u.copy_negate())
                total = c.add(total, c.divide(power, n))
            return total
        return c.ln(c.add(1, u))

    def expm1(self, x):
        c = self.context
        if abs(x) < D("1e-4"):
            term, total, n = x, x, 1
            limit = c.multiply(abs(x), D(10) ** (-self.digits - 5))
            while abs(term) > limit:
                n += 1
                term = c.divide(c.multiply(term, x), n)
                total = c.add(total, term)
            return total
        return c.subtract(c.exp(x), 1)

    def atan(self, x):
        """atan x by halving the argument, then its series."""
        c = decimal.Context(prec=self.digits + 20, Emax=10**7, Emin=-(10**7))
        negative = x < 0
        x = x.copy_abs()
        flip = x > 1
        if flip:
            x = c.divide(1, x)
        halvings = 0
        while x > D("0.1"):
            x = c.divide(x, c.add(1, c.sqrt(c.add(1, c.multiply(x, x)))))
            halvings += 1
        square = c.multiply(x, x)
        term, total, n = x, x, 0
        limit = c.multiply(x, D(10) ** (-self.digits - 25))
        while abs(term) > limit:
            n += 1
            term = c.multiply(term, square.copy_negate())
            total = c.add(total, c.divide(term, 2 * n + 1))
        total = c.multiply(total, 2 ** halvings)
        if flip:
            total = c.subtract(c.divide(self.pi(), 2), total)
        return total.copy_negate() if negative else total

    def pi(self):
        if self.digits not in PI_CACHE:
            c = decimal.Context(prec=self.digits + 20)

            def arctan_inverse(n):
                x = c.divide(1, n)
                square = c.multiply(x, x)
                term, total, k = x, x, 0
                limit = D(10) ** (-self.digits - 25)
                while abs(term) > limit:
                    k += 1
                    term = c.multiply(term, square.copy_negate())
                    total = c.add(total, c.divide(term, 2 * k + 1))
                return total
            PI_CACHE[self.digits] = c.multiply(4, c.subtract(c.multiply(4, arctan_inverse(5)), arctan_inverse(239)))
        return PI_CACHE[self.digits]

    def sin(self, x):
        c = decimal.Context(prec=self.digits + 20, Emax=10**7, Emin=-(10**7))
        square = c.multiply(x, x)
        term, total, n = x, x, 1
        limit = c.multiply(abs(x), D(10) ** (-self.digits - 25))
        while abs(term) > limit:
            term = c.divide(c.multiply(term, square.copy_negate()), (n + 1) * (n + 2))
            total = c.add(total, term)
            n += 2
        return total


# ---- the relations, exactly where they are rational ------------------------------

def factor(gamma, mach):
    """D = 1 + (g/2) M², exact."""
    return 1 + (gamma - 1) / 2 * mach * mach


def forward_value(p, quantity, gamma, mach, degrees):
    """The exact value of a quantity at the exact γ and M (Fractions), as a
    decimal of the precision p (or a Fraction where it is rational)."""
    g = gamma - 1
    if quantity == "stagnation_temperature_ratio":
        return 1 / factor(gamma, mach)
    ln_factor = p.log1p(p.of(g / 2 * mach * mach))
    c = p.context
    if quantity == "stagnation_pressure_ratio":
        return p.exp(c.minus(c.multiply(p.of(gamma / g), ln_factor)))
    if quantity == "stagnation_density_ratio":
        return p.exp(c.minus(c.divide(ln_factor, p.of(g))))
    if quantity == "density_ratio":
        return p.exp(c.divide(c.subtract(p.log1p(p.of(g / 2)), ln_factor), p.of(g)))
    w = mach * mach - 1
    per_radian = c.divide(180, p.pi()) if degrees else D(1)
    if quantity == "mach_angle":
        if w == 0:
            return c.divide(p.pi(), 2) * per_radian
        return c.multiply(p.atan(c.divide(1, p.sqrt(p.of(w)))), per_radian)
    if quantity == "prandtl_meyer_angle":
        if w == 0:
            return D(0)
        k = (gamma + 1) / g
        root_k = p.sqrt(p.of(k))
        nu = c.subtract(c.multiply(root_k, p.atan(p.sqrt(p.of(w / k)))), p.atan(p.sqrt(p.of(w))))
        return c.multiply(nu, per_radian)
    raise ValueError(quantity)


def known_value(p, known, gamma, mach, degrees):
    """The known quantity at the exact M (for the search of hard cases)."""
    if known == "temperature_ratio":
        return p.of((gamma + 1) / 2 / factor(gamma, mach))
    if known == "stagnation_temperature_ratio":
        return p.of(1 / factor(gamma, mach))
    if known in ANGLES:
        return forward_value(p, known, gamma, mach, degrees)
    return p.exp(log_known_value(p, known, gamma, mach))


def log_known_value(p, known, gamma, mach):
    """ln of a known power quantity at the exact M, taken without its power."""
    g = gamma - 1
    c = p.context
    ln_factor = p.log1p(p.of(g / 2 * mach * mach))
    ln_sonic = p.log1p(p.of(g / 2))
    if known in ("subsonic_area_ratio", "supersonic_area_ratio"):
        return c.subtract(c.multiply(p.of((gamma + 1) / (2 * g)), c.subtract(ln_factor, ln_sonic)), p.ln(p.of(mach)))
    if known == "pressure_ratio":
        return c.multiply(p.of(gamma / g), c.subtract(ln_sonic, ln_factor))
    if known == "density_ratio":
        return c.divide(c.subtract(ln_sonic, ln_factor), p.of(g))
    if known == "stagnation_pressure_ratio":
        return c.minus(c.multiply(p.of(gamma / g), ln_factor))
    if known == "stagnation_density_ratio":
        return c.minus(c.divide(ln_factor, p.of(g)))
    raise ValueError(known)


# ---- doubles and their rounding ---------------------------------------------------

def bits_of(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def double_of(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


def midpoint_above(bits):
    """The midpoint between the nonnegative double of these bits and the next."""
    below = Fraction(double_of(bits))
    if bits + 1 == 0x7FF0000000000000:
        return Fraction(2) ** 1024 - Fraction(2) ** 970
    return (below + Fraction(double_of(bits + 1))) / 2


def nearest_double(q):
    """The double nearest to a nonnegative Fraction, ties to even, infinite
    beyond the range."""
    if q >= Fraction(2) ** 1024 - Fraction(2) ** 970:
        return math.inf
    return float(q)


def as_fraction(x):
    return Fraction(x) if not isinstance(x, D) else Fraction(x)


class Undecided(Exception):
    pass


# Cases left out: a value beyond e^(±10^8), where no double is worth 40 digits.
SKIPPED = []


def rounded(evaluate):
    """The double nearest to a value that evaluate(p) gives at precision p,
    when two precisions agree and the rounding is plain."""
    for digits in (BASE_PRECISION, 160, 320):
        low = evaluate(Precision(digits))
        high = evaluate(Precision(digits + 30))
        if isinstance(low, Fraction):
            return nearest_double(low), low
        a, b = as_fraction(low), as_fraction(high)
        if b == 0:
            if a == 0:
                return 0.0, b
            continue
        spread = abs(a - b) * 10 + abs(b) * Fraction(1, 10 ** (digits - 5))
        d = nearest_double(b)
        bits = bits_of(d)
        if d == math.inf:
            if b - spread > Fraction(2) ** 1024 - Fraction(2) ** 970:
                return d, b
            continue
        upper = midpoint_above(bits)
        lower = midpoint_above(bits - 1) if bits > 0 else Fraction(-1)
        if b - spread > lower and b + spread < upper:
            return d, b
    raise Undecided()


def mach_candidate_checked(side, guess, lowest=0, highest=0x7FF0000000000000):
    """The double nearest to M*, from a guess: side(m) is the sign of M* - m
    at a midpoint m (exact or from two precisions). The answer's bits lie in
    [lowest, highest], where no midpoint beyond is asked."""
    bits = min(max(bits_of(guess), lowest), highest)
    for _ in range(200):
        above = side(midpoint_above(bits)) if bits < highest else -1
        if above > 0:
            bits += 1
            continue
        below = side(midpoint_above(bits - 1)) if bits > lowest else 1
        if below < 0:
            bits -= 1
            continue
        if above == 0 or below == 0:
            raise Undecided()  # a tie: none is expected among these cases
        return double_of(bits)
    raise Undecided()


ONE_BITS = 0x3FF0000000000000


def domain_of(known):
    if known in ("supersonic_area_ratio", "mach_angle", "prandtl_meyer_angle"):
        return ONE_BITS, 0x7FF0000000000000
    if known == "subsonic_area_ratio":
        return 0, ONE_BITS
    return 0, 0x7FF0000000000000


def sign_of_difference(evaluate_pair):
    """The sign of a - b for exact a and b that evaluate_pair(p) gives at
    precision p, from two precisions, or Undecided."""
    for digits in (BASE_PRECISION, 160, 320):
        a1, b1 = (as_fraction(x) for x in evaluate_pair(Precision(digits)))
        a2, b2 = (as_fraction(x) for x in evaluate_pair(Precision(digits + 30)))
        difference = a2 - b2
        spread = (abs((a1 - b1) - difference) * 10 +
                  (abs(a2) + abs(b2)) * Fraction(1, 10 ** (digits - 20)))
        if difference > spread:
            return 1
        if difference < -spread:
            return -1
    raise Undecided()


# ---- the Mach number from a known value -------------------------------------------

DECREASING = {"subsonic_area_ratio", "temperature_ratio", "pressure_ratio", "density_ratio",
              "stagnation_temperature_ratio", "stagnation_pressure_ratio", "stagnation_density_ratio",
              "mach_angle"}


def mach_side(known, gamma, value, degrees):
    """side(m): the sign of M* - m."""
    q = Fraction(value)
    g = gamma - 1
    direction = 1 if known in DECREASING else -1

    def side(m):
        if known == "temperature_ratio":
            return direction * _sign((gamma + 1) / 2 / factor(gamma, m) - q)
        if known == "stagnation_temperature_ratio":
            return direction * _sign(1 / factor(gamma, m) - q)
        if known == "speed_ratio":
            return direction * _sign(m * m * (gamma + 1) / (2 * factor(gamma, m)) - q * q)
        if known in ("mach_angle", "prandtl_meyer_angle"):
            return direction * sign_of_difference(lambda p: (forward_value(p, known, gamma, m, degrees), p.of(q)))
        # The powers, through their logarithms.
        return direction * sign_of_difference(lambda p: (log_known_value(p, known, gamma, m), p.ln(p.of(q))))
    return side


def _sign(q):
    return (q > 0) - (q < 0)


def mach_estimate(known, gamma, value, degrees):
    """The Mach number in decimal arithmetic from the inverted relation (or
    Newton's steps), close enough for the midpoint test to take it."""
    p = Precision(40)
    c = p.context
    g = gamma - 1
    q = Fraction(value)
    two_over_g = p.of(2 / g)
    if known == "stagnation_temperature_ratio":
        return _sqrt_float(2 * (1 / q - 1) / g)
    if known == "temperature_ratio":
        return _sqrt_float(((gamma + 1) / q - 2) / g)
    if known == "speed_ratio":
        return _sqrt_float(2 * q * q / ((gamma + 1) - g * q * q))
    ln_q = p.log1p(p.of(q - 1)) if Fraction(1, 2) < q < 2 else p.ln(p.of(q))
    if known in ("stagnation_pressure_ratio", "stagnation_density_ratio", "pressure_ratio", "density_ratio"):
        exponent = p.of(g / gamma) if "pressure" in known else p.of(g)
        y = c.minus(c.multiply(ln_q, exponent))
        if known in ("pressure_ratio", "density_ratio"):
            y = c.add(y, p.log1p(p.of(g / 2)))
        return float(p.sqrt(c.multiply(two_over_g, p.expm1(max(y, D(0))))))
    if known == "mach_angle":
        angle = c.multiply(p.of(q), c.divide(p.pi(), 180)) if degrees else p.of(q)
        return float(c.divide(1, p.sin(angle)))
    return _newton_mach(p, known, gamma, value, degrees)


def _sqrt_float(q):
    return nearest_double(Fraction(math.isqrt(int(q * 2 ** 2200)), 2 ** 1100)) if q > 0 else 0.0


def _newton_mach(p, known, gamma, value, degrees):
    c = p.context
    g = gamma - 1
    h = (gamma + 1) / 2
    q = Fraction(value)
    if known in ("subsonic_area_ratio", "supersonic_area_ratio"):
        target = p.ln(p.of(q))
        supersonic = known == "supersonic_area_ratio"
        m = float(1 + (1 if supersonic else -1) * math.sqrt(float(target) * float(h)))
        if not supersonic and m <= 0.05:
            m = math.exp(-float((gamma + 1) / (2 * g)) * math.log1p(float(g / 2)) - float(target))
        if supersonic and m > 2:
            e2 = float((gamma + 1) / (2 * g))
            m = math.exp((float(target) - e2 * (math.log(float(g / 2)) - math.log1p(float(g / 2)))) / (2 * e2 - 1))
        x = D(m)
        for _ in range(200):
            mach = Fraction(x)
            f = c.subtract(log_known_value(p, known, gamma, mach), target)
            slope = c.divide(p.of(mach * mach - 1), p.of(mach * factor(gamma, mach)))
            if slope == 0:
                break
            step = c.divide(f, slope)
            nxt = c.subtract(x, step)
            if supersonic and nxt <= 1:
                nxt = (x + 1) / 2
            if not supersonic and (nxt >= 1 or nxt <= 0):
                nxt = x / 2 if nxt <= 0 else (x + 1) / 2
            if abs(step) < abs(x) * D(10) ** -30:
                x = nxt
                break
            x = nxt
        return float(x)
    # ν: Newton in M.
    if q == 0:
        return 1.0
    k = (gamma + 1) / g
    target = p.of(q)
    radians = c.multiply(target, c.divide(p.pi(), 180)) if degrees else target
    largest = c.multiply(c.subtract(p.sqrt(p.of(k)), 1), c.divide(p.pi(), 2))
    if radians < c.divide(largest, 2):
        s = (3 * float(radians) / (1 - 1 / float(k))) ** (1 / 3)
    else:
        s = float(k - 1) / float(largest - radians)
    x = D(math.sqrt(1 + s * s))
    for _ in range(200):
        mach = Fraction(x)
        f = c.subtract(forward_value(p, "prandtl_meyer_angle", gamma, mach, False), radians)
        slope = c.divide(p.sqrt(p.of(mach * mach - 1)), p.of(mach * factor(gamma, mach)))
        step = c.divide(f, slope)
        nxt = c.subtract(x, step)
        if nxt <= 1:
            nxt = (x + 1) / 2
        if abs(step) < abs(x) * D(10) ** -30:
            x = nxt
            break
        x = nxt
    return float(x)


# ---- the cases --------------------------------------------------------------------

def double_from(rng, low, high):
    """A random double 2^e (1 + f) with e uniform in [low, high]."""
    return math.ldexp(1.0 + rng.getrandbits(52) / 2.0 ** 52, rng.randint(low, high))


def near(rng, x, most):
    """x moved by a few units in its last place, up or down."""
    bits = bits_of(x) + rng.choice([-1, 1]) * rng.randint(1, most)
    return double_of(max(bits, 1))


GAMMAS = [1.4, 1.3, 5 / 3, 1.1, 1.01, 1.0001, 1 + 2.0 ** -40, 1 + 2.0 ** -52, 2.0, 3.0, 10.0, 1.5, 1.125, 1.25, 2.125]


def forward_cases(rng):
    cases = []  # (gamma, mach, quantity, degrees)

    def add(gamma, mach, quantity, degrees=True):
        if quantity in ANGLES and mach < 1:
            return
        cases.append((gamma, mach, quantity, degrees))

    for quantity in FORWARD:
        for _ in range(170):
            gamma = rng.choice(GAMMAS) if rng.random() < 0.6 else 1 + double_from(rng, -12, 1)
            kind = rng.random()
            if kind < 0.5:
                mach = math.exp(rng.uniform(math.log(0.01), math.log(100.0)))
            elif kind < 0.65:
                mach = near(rng, 1.0, 1 << rng.randint(0, 40))
            elif kind < 0.8:
                mach = double_from(rng, 7, 600 if gamma > 1.05 else 40)
            elif kind < 0.9:
                mach = double_from(rng, -200, -10)
            else:
                mach = rng.choice([0.5, 1.5, 2.0, 2.5, 3.0, 10.0])
            if quantity in ANGLES and mach < 1:
                mach = 1 / mach if mach > 0 else 2.0
            add(gamma, mach, quantity, rng.random() < 0.7)
        # Close to 1 from above, for the angles (where ν is flat).
        for k in (1, 2, 5, 20, 40, 52):
            add(1.4, 1.0 + k * 2.0 ** -52, quantity)
    # Exact values: doubles (T/T0 = 1/2, p/p0 = 1/8, ρ/ρ0 = 1/4 at γ = 1.5, M = 2;
    # p/p0 = 2^-9 at γ = 1.125, M = 4; ρ/ρ* = 25/64; μ = 30 and 90).
    for quantity in FORWARD:
        add(1.5, 2.0, quantity)
        add(1.125, 4.0, quantity)
        add(1.4, 1.0, quantity)
        add(1.4, 0.0, quantity)
    add(1.4, 2.0, "mach_angle", False)
    cases.extend(HARD_FORWARD)
    return cases


def inverse_cases(rng):
    cases = []  # (gamma, known, value, degrees)
    for known in KNOWN:
        for _ in range(150):
            gamma = rng.choice(GAMMAS) if rng.random() < 0.6 else 1 + double_from(rng, -12, 1)
            degrees = rng.random() < 0.7
            if known == "subsonic_area_ratio":
                mach = rng.choice([math.exp(rng.uniform(math.log(1e-4), 0.0)), near(rng, 1.0, 1 << rng.randint(0, 30))])
                mach = min(mach, 0.999999)
            elif known in ("supersonic_area_ratio", "mach_angle", "prandtl_meyer_angle"):
                mach = rng.choice([math.exp(rng.uniform(0.0, math.log(200.0))), near(rng, 1.0, 1 << rng.randint(0, 30))])
                mach = max(mach, 1.0 + 2.0 ** -40)
            else:
                mach = rng.choice([math.exp(rng.uniform(math.log(1e-4), math.log(100.0))), near(rng, 1.0, 1 << rng.randint(0, 30))])
            value = forward_estimate(known, gamma, mach, degrees)
            if value is None or not (0 < value < 1e300):
                continue
            cases.append((gamma, known, near(rng, value, 3) if rng.random() < 0.5 else value, degrees))
    # Far along the ranges.
    for gamma in (1.4, 2.0, 1.25):
        for known, value in (("subsonic_area_ratio", 1e300), ("supersonic_area_ratio", 1e300),
                             ("stagnation_pressure_ratio", 1e-300), ("mach_angle", 1e-300),
                             ("temperature_ratio", 1e-300), ("speed_ratio", 2.0 ** -1060)):
            cases.append((gamma, known, value, True))
    cases.extend(HARD_INVERSE)
    return cases


def forward_estimate(known, gamma, mach, degrees):
    """The known quantity at M in floats: a target near a real one."""
    g = gamma - 1
    try:
        d = 1 + g / 2 * mach * mach
        if known in ("subsonic_area_ratio", "supersonic_area_ratio"):
            return math.exp((gamma + 1) / (2 * g) * (math.log(d) - math.log1p(g / 2)) - math.log(mach))
        if known == "temperature_ratio":
            return (gamma + 1) / 2 / d
        if known == "pressure_ratio":
            return math.exp(gamma / g * (math.log1p(g / 2) - math.log(d)))
        if known == "density_ratio":
            return math.exp((math.log1p(g / 2) - math.log(d)) / g)
        if known == "speed_ratio":
            return mach * math.sqrt((gamma + 1) / 2 / d)
        if known == "stagnation_temperature_ratio":
            return 1 / d
        if known == "stagnation_pressure_ratio":
            return math.exp(-gamma / g * math.log(d))
        if known == "stagnation_density_ratio":
            return math.exp(-math.log(d) / g)
        if known == "mach_angle":
            mu = math.asin(1 / mach)
            return math.degrees(mu) if degrees else mu
        if known == "prandtl_meyer_angle":
            k = (gamma + 1) / g
            nu = math.sqrt(k) * math.atan(math.sqrt((mach * mach - 1) / k)) - math.atan(math.sqrt(mach * mach - 1))
            return math.degrees(nu) if degrees else nu
    except (OverflowError, ValueError, ZeroDivisionError):
        return None
    return None


# ---- the header -------------------------------------------------------------------

def digits40(q):
    """The exact value to 40 significant digits."""
    if q == 0:
        return "0"
    context = decimal.Context(prec=40, Emax=10**9, Emin=-(10**9))
    return format(context.divide(D(q.numerator), D(q.denominator)), ".39e")


def in_range(known, gamma, value, degrees):
    """Is the value one the quantity takes at γ (exactly)?"""
    g = gamma - 1
    q = Fraction(value)
    if known in ("subsonic_area_ratio", "supersonic_area_ratio"):
        return q >= 1
    if known == "temperature_ratio":
        return 0 < q <= (gamma + 1) / 2
    if known == "speed_ratio":
        return q >= 0 and q * q * g < gamma + 1
    if known.startswith("stagnation"):
        return 0 < q <= 1
    if known in ("pressure_ratio", "density_ratio"):
        exponent = gamma / g if known == "pressure_ratio" else 1 / g
        return q > 0 and sign_of_difference(
            lambda p: (p.context.multiply(p.of(exponent), p.log1p(p.of(g / 2))), p.ln(p.of(q)))) >= 0
    if known == "mach_angle":
        if degrees:
            return 0 < q <= 90
        return q > 0 and sign_of_difference(lambda p: (p.context.divide(p.pi(), 2), p.of(q))) > 0
    if known == "prandtl_meyer_angle":
        k = (gamma + 1) / g
        def largest(p):
            c = p.context
            unit = D(90) if degrees else c.divide(p.pi(), 2)
            return c.multiply(c.subtract(p.sqrt(p.of(k)), 1), unit)
        if degrees and q * q != 0:
            # Rational exactly when √k is: compare exactly then.
            r = 1 + q / 90
            if r * r == k:
                return False
        return q >= 0 and sign_of_difference(lambda p: (largest(p), p.of(q))) > 0
    return False


def forward_rows(rng):
    rows = []
    for gamma, mach, quantity, degrees in forward_cases(rng):
        g, m = Fraction(gamma), Fraction(mach)
        try:
            expected, exact = rounded(lambda p: forward_value(p, quantity, g, m, degrees))
        except Undecided:
            SKIPPED.append(f"{quantity} at gamma {gamma!r}, M {mach!r}")
            continue
        rows.append(f"    {{{float.hex(gamma)}, {float.hex(mach)}, forward_quantity::{quantity}, "
                    f"{'true' if degrees else 'false'}, {hex_or_inf(expected)}, \"{digits40(exact)}\"}},")
    return rows


# The ends of the ranges and other exact values, where the relation takes
# the value exactly at a double M: (gamma, known, value, degrees, M).
def exact_ends():
    ends = []
    for gamma in (1.4, 2.0, 1.25):
        sonic = (Fraction(gamma) + 1) / 2
        for known, value, mach in (
                ("subsonic_area_ratio", 1.0, 1.0), ("supersonic_area_ratio", 1.0, 1.0),
                ("stagnation_temperature_ratio", 1.0, 0.0), ("stagnation_pressure_ratio", 1.0, 0.0),
                ("stagnation_density_ratio", 1.0, 0.0), ("speed_ratio", 0.0, 0.0), ("mach_angle", 90.0, 1.0),
                ("prandtl_meyer_angle", 0.0, 1.0), ("temperature_ratio", 1.0, 1.0), ("pressure_ratio", 1.0, 1.0),
                ("density_ratio", 1.0, 1.0), ("speed_ratio", 1.0, 1.0)):
            ends.append((gamma, known, value, True, mach))
        if Fraction(float(sonic)) == sonic:
            ends.append((gamma, "temperature_ratio", float(sonic), True, 0.0))
    return ends + [
        (2.0, "pressure_ratio", 2.25, True, 0.0),  # ((γ + 1)/2)^(γ/(γ - 1)) = 1.5²
        (1.5, "stagnation_pressure_ratio", 0.125, True, 2.0),  # D = 2 at γ = 1.5, M = 2
        (1.5, "stagnation_density_ratio", 0.25, True, 2.0),
        (1.5, "stagnation_temperature_ratio", 0.5, True, 2.0),
        (1.5, "density_ratio", 0.390625, True, 2.0),  # (5/8)²
        (1.125, "stagnation_pressure_ratio", 2.0 ** -9, True, 4.0),
        (1.4, "mach_angle", 30.0, True, 2.0),
    ]


def inverse_rows(rng):
    rows = [f"    {{{float.hex(gamma)}, known_quantity::{known}, {'true' if degrees else 'false'}, "
            f"{float.hex(value)}, {hex_or_inf(mach)}}}," for gamma, known, value, degrees, mach in exact_ends()]
    for gamma, known, value, degrees in inverse_cases(rng):
        g = Fraction(gamma)
        try:
            if not in_range(known, g, value, degrees):
                continue
            estimate = mach_estimate(known, g, value, degrees)
            if not estimate == estimate or estimate < 0:
                continue
            mach = mach_candidate_checked(mach_side(known, g, value, degrees), estimate, *domain_of(known))
        except (Undecided, decimal.InvalidOperation, ValueError, OverflowError, ZeroDivisionError):
            SKIPPED.append(f"M from {known} = {value!r} at gamma {gamma!r}")
            continue
        rows.append(f"    {{{float.hex(gamma)}, known_quantity::{known}, {'true' if degrees else 'false'}, "
                    f"{float.hex(value)}, {hex_or_inf(mach)}}},")
    return rows


def hex_or_inf(x):
    return "infinity" if x == math.inf else float.hex(x)


def header_text():
    rng = random.Random(20251219)
    forward = forward_rows(rng)
    inverse = inverse_rows(rng)
    out = [
        "// The point quantities and the Mach numbers solved from them, each the",
        "// double nearest to its exact value: written by tools/point_reference.py",
        "// from exact rationals and 100-digit decimal arithmetic, do not edit.",
        "#pragma once",
        "",
        "#include <limits>",
        "",
        "#include \"flow/mach_solver.h\"",
        "",
        "namespace norvi::flow::reference {",
        "",
        "inline constexpr double infinity = std::numeric_limits<double>::infinity();",
        "",
        "enum class forward_quantity {",
        *[f"  {q}," for q in FORWARD],
        "};",
        "",
        "// The quantity at (gamma, mach), its angle in degrees or radians; exact: its",
        "// exact value to 40 digits.",
        "struct forward_case {",
        "  double gamma;",
        "  double mach;",
        "  forward_quantity quantity;",
        "  bool degrees;",
        "  double expected;",
        "  const char* exact;",
        "};",
        "",
        f"inline constexpr forward_case forward_cases[{len(forward)}] = {{",
        *forward,
        "};",
        "",
        "// The Mach number where the known quantity has the value.",
        "struct inverse_case {",
        "  double gamma;",
        "  known_quantity known;",
        "  bool degrees;",
        "  double value;",
        "  double expected_mach;",
        "};",
        "",
        f"inline constexpr inverse_case inverse_cases[{len(inverse)}] = {{",
        *inverse,
        "};",
        "",
        "}  // namespace norvi::flow::reference",
    ]
    return "\n".join(out) + "\n"


def main():
    if "--search" in sys.argv[1:]:
        search_hard_cases(int(sys.argv[sys.argv.index("--search") + 1]))
        return
    write_or_check(HEADER, header_text(), "cases")
    if "--check" not in sys.argv[1:] and SKIPPED:
        print(f"{len(SKIPPED)} cases left out, beyond the doubles by far:", *SKIPPED, sep="\n  ")


def search_hard_cases(count):
    """Prints the forward cases, among count random ones per quantity, whose
    value lies closest to a midpoint, and the inverse cases whose Mach number
    does (the known value taken as the double nearest to the relation at a
    midpoint that came close to a double)."""
    rng = random.Random(count)
    p = Precision(40)
    for quantity in FORWARD:
        best = []
        for _ in range(count):
            gamma = rng.choice(GAMMAS)
            mach = math.exp(rng.uniform(0.0 if quantity in ANGLES else math.log(0.05), math.log(20.0)))
            degrees = rng.random() < 0.5
            value = as_fraction(forward_value(p, quantity, Fraction(gamma), Fraction(mach), degrees))
            d = nearest_double(value)
            ulp = Fraction(math.ulp(d))
            distance = abs(abs(value - Fraction(d)) / ulp - Fraction(1, 2))
            best.append((distance, (gamma, mach, quantity, degrees)))
            best.sort()
            del best[4:]
        for distance, case in best:
            print(f"    {case!r},  # {float(distance):.2e} units from a midpoint")
    for known in KNOWN:
        best = []
        for _ in range(count):
            gamma = rng.choice(GAMMAS)
            mach = math.exp(rng.uniform(0.0 if known in ANGLES or known == "supersonic_area_ratio" else math.log(0.05),
                                        0.0 if known == "subsonic_area_ratio" else math.log(20.0)))
            degrees = rng.random() < 0.5
            bits = bits_of(mach)
            m = midpoint_above(bits)
            if known == "speed_ratio":
                value = m * m * (Fraction(gamma) + 1) / (2 * factor(Fraction(gamma), m))
                d = nearest_double(Fraction(math.isqrt(int(value * 2 ** 2200)), 2 ** 1100))
                exact = Fraction(d) ** 2
                distance = abs(exact - value) / (Fraction(math.ulp(d)) * Fraction(d))
            else:
                value = as_fraction(known_value(p, known, Fraction(gamma), m, degrees))
                d = nearest_double(value)
                distance = abs(value - Fraction(d)) / Fraction(math.ulp(d))
            best.append((distance, (gamma, known, d, degrees)))
            best.sort()
            del best[4:]
        for distance, case in best:
            print(f"    {case!r},  # the relation at a midpoint {float(distance):.2e} units from the value")


if __name__ == "__main__":
    main()
