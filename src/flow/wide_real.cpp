#include "flow/wide_real.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "flow/floating_point_trap.h"
#include "flow/wide_integer.h"

namespace norvi::flow {
namespace {

// A 64-bit significand rounded to a double's keeps its top 53 bits.
constexpr int kept_bits = ieee_double::significand_width;
constexpr int dropped_bits = ieee_double::bits_below_precision;
constexpr std::uint64_t top_bit = std::uint64_t{1} << 63;

// The bounds of a format that holds 53-bit significands: the exponent of its
// smallest step and the exponent of its largest finite power of two.
struct format_range {
  std::int64_t min_quantum;
  std::int64_t max_exponent;
};
constexpr format_range wide_range{wide_min_quantum, wide_max_exponent};
constexpr format_range double_range{ieee_double::min_quantum_exponent, ieee_double::max_exponent};

wide_parts zero_parts(bool negative) { return {wide_category::zero, negative, 0, 0}; }
wide_parts infinite_parts(bool negative) { return {wide_category::infinite, negative, 0, 0}; }

// The exponent of the leading bit of a finite value.
std::int64_t leading_exponent(const wide_parts& parts) { return parts.exponent + 63; }

bool fits_double(const wide_parts& parts) {
  const std::int64_t leading = leading_exponent(parts);
  if (leading > double_range.max_exponent || leading < double_range.min_quantum) return false;
  const std::int64_t lowest_set = parts.exponent + std::countr_zero(parts.significand);
  return lowest_set >= std::max(leading - (kept_bits - 1), double_range.min_quantum);
}

// A value that fits_double, as that double.
double double_of(const wide_parts& parts) {
  const std::uint64_t sign = parts.negative ? top_bit : 0;
  switch (parts.category) {
    case wide_category::zero:
      return std::bit_cast<double>(sign);
    case wide_category::infinite:
      return std::bit_cast<double>(sign | ieee_double::exponent_mask);
    case wide_category::nan:
      return std::bit_cast<double>(sign | ieee_double::exponent_mask | ieee_double::quiet_bit);
    case wide_category::finite:
      break;
  }
  const std::int64_t leading = leading_exponent(parts);
  if (leading >= ieee_double::min_normal_exponent) {
    const std::uint64_t biased = ieee_double::exponent_field(leading + ieee_double::exponent_bias);
    return std::bit_cast<double>(sign | biased | ieee_double::top_fraction(parts.significand));
  }
  return std::bit_cast<double>(sign |
                               (parts.significand >> (ieee_double::min_quantum_exponent - parts.exponent)));
}

struct rounded_value {
  wide_parts parts;
  bool overflow = false;
};

// Rounds (significand + a fraction that is nonzero when sticky) × 2^exponent
// to 53 significant bits, to nearest with ties to even, and no finer than the
// smallest step of the range. Bit 63 of the significand is set.
rounded_value round_to_range(bool negative, std::uint64_t significand, std::int64_t exponent, bool sticky,
                             const format_range& range) {
  const std::int64_t quantum = std::max(exponent + dropped_bits, range.min_quantum);
  const std::int64_t drop = quantum - exponent;
  std::uint64_t kept = 0;
  if (drop == 64) {
    kept = rounds_up_to_even(significand, top_bit, kept, sticky);
  } else if (drop < 64) {
    kept = significand >> drop;
    kept += rounds_up_to_even(significand & ((std::uint64_t{1} << drop) - 1), std::uint64_t{1} << (drop - 1),
                              kept, sticky);
  }  // beyond 64 dropped bits the value is below half the smallest step
  if (kept == 0) return {zero_parts(negative)};
  const int shift = std::countl_zero(kept);
  const wide_parts parts{wide_category::finite, negative, kept << shift, quantum - shift};
  if (leading_exponent(parts) > range.max_exponent) return {infinite_parts(negative), true};
  return {parts};
}

// A result inside the normal double range, as the bits of that double: the
// carry of the rounding runs on from the significand into the exponent
// field, and the hidden bit of the kept bits adds the last one of the bias.
std::uint64_t normal_double_bits(bool negative, std::uint64_t significand, std::int64_t leading,
                                 bool sticky) {
  constexpr std::uint64_t half = std::uint64_t{1} << (dropped_bits - 1);
  const std::uint64_t kept = significand >> dropped_bits;  // with the hidden bit
  const std::uint64_t rest = significand & ieee_double::below_precision_mask;
  const std::uint64_t magnitude = ieee_double::exponent_field(leading + ieee_double::exponent_bias - 1) +
                                  kept + rounds_up_to_even(rest, half, kept, sticky);
  return (negative ? top_bit : 0) | magnitude;
}

// Inside the normal double range, short of its top binade (where rounding
// could carry beyond it).
bool is_inside_normal_doubles(std::int64_t leading) {
  return leading >= ieee_double::min_normal_exponent && leading < ieee_double::max_exponent;
}

// The result of an operation: rounded to the wide format, where overflow
// traps and underflow gives a subnormal or zero.
wide_real round_wide_outside_doubles(bool negative, std::uint64_t significand, std::int64_t exponent,
                                     bool sticky) {
  const rounded_value rounded = round_to_range(negative, significand, exponent, sticky, wide_range);
  if (rounded.overflow) report_floating_point_trap(floating_point_exception::overflow);
  return wide_real::from_parts(rounded.parts);
}

inline wide_real round_wide(bool negative, std::uint64_t significand, std::int64_t exponent, bool sticky) {
  const std::int64_t leading = exponent + 63;
  if (is_inside_normal_doubles(leading))
    return wide_real::from_double(
        std::bit_cast<double>(normal_double_bits(negative, significand, leading, sticky)));
  return round_wide_outside_doubles(negative, significand, exponent, sticky);
}

wide_real round_wide(const wide_parts& finite) {
  return round_wide(finite.negative, finite.significand, finite.exponent, false);
}

bool magnitude_below(const wide_parts& a, const wide_parts& b) {
  return a.exponent < b.exponent || (a.exponent == b.exponent && a.significand < b.significand);
}

// A 128-bit word whose lowest count bits are set: all of them from 128 on.
uint128 lowest_bits_of_128(std::int64_t count) {
  return count >= 128 ? ~uint128{0} : (uint128{1} << count) - 1;
}

int leading_zeros(uint128 value) {
  const auto high = static_cast<std::uint64_t>(value >> 64);
  return high != 0 ? std::countl_zero(high) : 64 + std::countl_zero(static_cast<std::uint64_t>(value));
}

// The sum of two finite nonzero values. The larger one is placed at bit 125
// of a 128-bit word; the bits of the smaller one shifted out below bit 0 are
// kept as a sticky flag, and for a difference they lower the word by one so
// that the exact value lies strictly between the word and the word plus one.
wide_real add_finite(wide_parts a, wide_parts b) {
  if (magnitude_below(a, b)) std::swap(a, b);
  const std::int64_t distance = a.exponent - b.exponent;
  const uint128 larger = uint128{a.significand} << 62;
  const uint128 smaller_full = uint128{b.significand} << 62;
  uint128 smaller = 0;
  bool sticky = true;
  if (distance < 126) {
    smaller = smaller_full >> distance;
    sticky = (smaller_full & lowest_bits_of_128(distance)) != 0;
  }
  uint128 sum = 0;
  if (a.negative == b.negative)
    sum = larger + smaller;
  else
    sum = larger - smaller - (sticky ? 1 : 0);
  if (sum == 0) return wide_real::from_double(0.0);  // exact cancellation
  const int shift = leading_zeros(sum);
  sum <<= shift;
  sticky = sticky || static_cast<std::uint64_t>(sum) != 0;
  return round_wide(a.negative, static_cast<std::uint64_t>(sum >> 64), a.exponent - 62 - shift + 64, sticky);
}

// x / y rounded to 53 bits, for a finite x = x_significand · 2^x_exponent
// (bit 63 set) and a y that is a plain double, when the quotient is a normal
// double: false otherwise, and for the rare quotient within three steps of
// the ends of its binade. The hardware divides x rounded to a double by the
// significand of y; that quotient q lies within 1.5 of its steps of the
// exact one (half a step for its own rounding, at most one for the rounding
// of x), and the exact remainder of q, moved by a step while it exceeds half
// a step, decides the rounding: to nearest, ties to even.
bool quotient_by_a_double(std::uint64_t x_significand, std::int64_t x_exponent, bool x_negative, double y,
                          double& quotient) {
  const ieee_double y_double(y);
  constexpr std::uint64_t hidden_bit = ieee_double::hidden_bit;
  const std::uint64_t y_significand = y_double.fraction() | hidden_bit;
  const std::int64_t y_exponent = y_double.biased_exponent() - ieee_double::integer_significand_bias;
  // x halved with its lowest bit kept, so that the signed conversion rounds
  // it as x itself would round, and doubled again exactly.
  const double x_rounded =
      static_cast<double>(static_cast<std::int64_t>((x_significand >> 1) | (x_significand & 1))) * 2.0;
  // x_significand / y_significand, in [2^10, 2^12]: q = candidate · 2^-steps.
  const ieee_double q(x_rounded / static_cast<double>(y_significand));  // positive
  std::uint64_t candidate = q.fraction() | hidden_bit;
  const int steps = ieee_double::integer_significand_bias - q.sign_and_biased_exponent();  // 40 to 42
  if (candidate <= hidden_bit + 2 || candidate >= 2 * hidden_bit - 3) return false;
  // Twice the remainder, in units of y_significand per step: the exact
  // quotient is candidate + twice_remainder / (2 y_significand) steps. It is
  // below 2^56 in magnitude, so its products need only their low words.
  auto twice_remainder =
      static_cast<std::int64_t>((x_significand << (steps + 1)) - candidate * (2 * y_significand));
  const auto divisor = static_cast<std::int64_t>(y_significand);
  while (twice_remainder > divisor) {
    ++candidate;
    twice_remainder -= 2 * divisor;
  }
  while (twice_remainder < -divisor) {
    --candidate;
    twice_remainder += 2 * divisor;
  }
  if ((twice_remainder == divisor || twice_remainder == -divisor) && (candidate & 1) != 0)
    candidate += twice_remainder > 0 ? 1 : -1;
  const std::int64_t leading = ieee_double::fraction_width + x_exponent - y_exponent - steps;
  if (!is_inside_normal_doubles(leading)) return false;
  const bool negative = x_negative != y_double.negative();
  quotient = std::bit_cast<double>((negative ? top_bit : 0) |
                                   ieee_double::exponent_field(leading + ieee_double::exponent_bias) |
                                   (candidate & ieee_double::fraction_mask));
  return true;
}

// The integer square root of a 128-bit number, with the remainder.
uint128 integer_sqrt(uint128 radicand, uint128& remainder) {
  uint128 root = 0;
  uint128 bit = uint128{1} << 126;
  while (bit > radicand) bit >>= 2;
  while (bit != 0) {
    if (radicand >= root + bit) {
      radicand -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  remainder = radicand;
  return root;
}

}  // namespace

wide_real pack_wide(const wide_parts& parts) {
  if (parts.category != wide_category::finite || fits_double(parts)) return wide_real(double_of(parts));
  return wide_real::off_grid(parts);
}

wide_parts wide_real::parts_of_special(bool negative, std::int64_t biased, std::uint64_t fraction) {
  if (biased == ieee_double::special_biased_exponent)
    return fraction != 0 ? wide_parts{wide_category::nan, negative, 0, 0} : infinite_parts(negative);
  if (fraction == 0) return zero_parts(negative);
  const int shift = std::countl_zero(fraction);
  return {wide_category::finite, negative, fraction << shift, ieee_double::min_quantum_exponent - shift};
}

wide_real wide_real::from_other_parts(const wide_parts& parts) {
  if (parts.category == wide_category::finite && parts.significand == 0)
    return wide_real(parts.negative ? -0.0 : 0.0);
  if (parts.category == wide_category::finite && (parts.significand & top_bit) == 0) {
    const int shift = std::countl_zero(parts.significand);
    return pack_wide(
        {wide_category::finite, parts.negative, parts.significand << shift, parts.exponent - shift});
  }
  return pack_wide(parts);
}

// Beyond 2^53 in magnitude, where a double would round.
wide_real wide_real::from_large_integer(std::int64_t value) {
  const bool negative = value < 0;
  // Two's complement negation in unsigned arithmetic also covers the most
  // negative value.
  const std::uint64_t magnitude =
      negative ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
  return from_parts({wide_category::finite, negative, magnitude, 0});
}

double wide_real::store_off_grid() const {
  const wide_parts value = parts();
  const std::int64_t leading = leading_exponent(value);
  if (is_inside_normal_doubles(leading))
    return std::bit_cast<double>(normal_double_bits(value.negative, value.significand, leading, false));
  const rounded_value rounded =
      round_to_range(value.negative, value.significand, value.exponent, false, double_range);
  if (rounded.overflow) report_floating_point_trap(floating_point_exception::overflow);
  return double_of(rounded.parts);
}

wide_real wide_real::add_general(wide_real a, wide_real b, bool subtract) {
  const wide_parts x = a.parts();
  wide_parts y = b.parts();
  if (subtract) y.negative = !y.negative;
  if (x.category == wide_category::nan) return a;
  if (y.category == wide_category::nan) return b;
  if (x.category == wide_category::infinite) {
    if (y.category == wide_category::infinite && x.negative != y.negative)
      report_floating_point_trap(floating_point_exception::invalid_operation);
    return a;
  }
  if (y.category == wide_category::infinite) return from_parts(y);
  if (x.category == wide_category::zero && y.category == wide_category::zero)
    return from_parts(zero_parts(x.negative && y.negative));
  if (x.category == wide_category::zero) return round_wide(y);
  if (y.category == wide_category::zero) return round_wide(x);
  return add_finite(x, y);
}

wide_real wide_real::multiply_general(wide_real a, wide_real b) {
  const wide_parts x = a.parts();
  const wide_parts y = b.parts();
  const bool negative = x.negative != y.negative;
  if (x.category == wide_category::nan) return a;
  if (y.category == wide_category::nan) return b;
  const bool any_zero = x.category == wide_category::zero || y.category == wide_category::zero;
  const bool any_infinite = x.category == wide_category::infinite || y.category == wide_category::infinite;
  if (any_zero && any_infinite) report_floating_point_trap(floating_point_exception::invalid_operation);
  if (any_infinite) return from_parts(infinite_parts(negative));
  if (any_zero) return from_parts(zero_parts(negative));
  uint128 product = wide_product(x.significand, y.significand);
  std::int64_t exponent = x.exponent + y.exponent + 64;
  if ((product >> 127) == 0) {
    product <<= 1;
    exponent -= 1;
  }
  return round_wide(negative, static_cast<std::uint64_t>(product >> 64), exponent,
                    static_cast<std::uint64_t>(product) != 0);
}

// The quotient of an unstored power and a Mach number first, without the
// frame of the general division.
wide_real wide_real::divide_general(wide_real a, wide_real b) {
  if (a.tag_ != 0 && b.tag_ == 0 && is_plain_result(b.double_)) {
    const wide_parts x = a.parts();
    double quotient = 0.0;
    if (quotient_by_a_double(x.significand, x.exponent, x.negative, b.double_, quotient))
      return wide_real(quotient);
  }
  return divide_other(a, b);
}

wide_real wide_real::divide_other(wide_real a, wide_real b) {
  const wide_parts x = a.parts();
  const wide_parts y = b.parts();
  const bool negative = x.negative != y.negative;
  if (x.category == wide_category::finite && y.category == wide_category::finite) {
    // The dividend is shifted so that the quotient has exactly 64 bits.
    const int shift = x.significand >= y.significand ? 63 : 64;
    const uint128 dividend = uint128{x.significand} << shift;
    const uint128 quotient = dividend / y.significand;
    const bool sticky = dividend != quotient * y.significand;
    return round_wide(negative, static_cast<std::uint64_t>(quotient), x.exponent - y.exponent - shift,
                      sticky);
  }
  if (x.category == wide_category::nan) return a;
  if (y.category == wide_category::nan) return b;
  if (x.category == wide_category::infinite) {
    if (y.category == wide_category::infinite)
      report_floating_point_trap(floating_point_exception::invalid_operation);
    return from_parts(infinite_parts(negative));
  }
  if (y.category == wide_category::zero) {
    if (x.category == wide_category::zero)
      report_floating_point_trap(floating_point_exception::invalid_operation);
    report_floating_point_trap(floating_point_exception::division_by_zero);
  }
  return from_parts(zero_parts(negative));  // a zero dividend or an infinite divisor
}

wide_real wide_real::sqrt_general(wide_real a) {
  const wide_parts x = a.parts();
  if (x.category == wide_category::nan || x.category == wide_category::zero) return a;
  if (x.negative) report_floating_point_trap(floating_point_exception::invalid_operation);
  if (x.category == wide_category::infinite) return a;
  // An even exponent, and a radicand of 127 or 128 bits whose root has 64.
  const int shift = (x.exponent & 1) != 0 ? 63 : 64;
  uint128 remainder = 0;
  const uint128 root = integer_sqrt(uint128{x.significand} << shift, remainder);
  return round_wide(false, static_cast<std::uint64_t>(root), (x.exponent - shift) / 2, remainder != 0);
}

}  // namespace norvi::flow
