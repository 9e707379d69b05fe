// The arithmetic of values that pass from one operation to the next without
// being stored: every result is rounded to a 53-bit significand (to nearest,
// ties to even), while the exponent keeps the range of the 80-bit extended
// format. A value is held to the double range only when it is stored.
//
// Invalid operation, division by zero and overflow end the run with the
// floating-point report at the operation that raises them; underflow,
// inexact results and denormal operands pass silently. The checks are made
// in software after each operation, so the hardware stays masked and the
// results are the same bits wherever the program runs.
#pragma once

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "files/ieee_double.h"

namespace norvi::flow {

using files::ieee_double;
using files::rounds_up_to_even;

// The fast paths below rely on the native double operations being IEEE
// binary64 operations rounded once, straight to double.
static_assert(std::numeric_limits<double>::is_iec559);
static_assert(std::numeric_limits<double>::digits == 53);
static_assert(std::numeric_limits<double>::radix == 2);
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must not be carried in a wider format");
#if defined(__FAST_MATH__)
#error "the arithmetic of unstored values needs strict IEEE double operations"
#endif

// The extended format's limits, which bound the unstored values.
inline constexpr int wide_max_exponent = 16383;   // largest value below 2^16384
inline constexpr int wide_min_exponent = -16382;  // smallest normal value 2^-16382
inline constexpr int wide_min_quantum = -16445;   // smallest subnormal 2^-16445

enum class wide_category { zero, finite, infinite, nan };

// A value taken apart: for a finite value, magnitude = significand × 2^exponent
// with bit 63 of the significand set.
struct wide_parts {
  wide_category category = wide_category::zero;
  bool negative = false;
  std::uint64_t significand = 0;
  std::int64_t exponent = 0;
};

class wide_real {
 public:
  constexpr wide_real() = default;

  static constexpr wide_real from_double(double value) { return wide_real(value); }
  // Exact for every 64-bit integer.
  static wide_real from_integer(std::int64_t value) {
    constexpr std::int64_t exact_in_double = std::int64_t{1} << 53;
    if (value > -exact_in_double && value < exact_in_double) return wide_real(static_cast<double>(value));
    return from_large_integer(value);
  }
  // Exact: a value that has not been rounded yet (up to 64 significant bits).
  static wide_real from_parts(const wide_parts& parts) {
    if (parts.category == wide_category::finite && (parts.significand & top_bit) != 0)
      return from_normalized(parts.negative, parts.significand, parts.exponent);
    return from_other_parts(parts);
  }
  // The same for a finite value whose significand has bit 63 set.
  static wide_real from_normalized(bool negative, std::uint64_t significand, std::int64_t exponent) {
    const std::int64_t leading = exponent + 63;
    if ((significand & ieee_double::below_precision_mask) != 0)
      return off_grid({wide_category::finite, negative, significand, exponent});
    if (leading >= ieee_double::min_normal_exponent && leading <= ieee_double::max_exponent)
      return on_grid(negative, significand, leading);
    return from_other_parts({wide_category::finite, negative, significand, exponent});
  }

  // Rounds to an IEEE double: subnormal or zero when tiny, without report;
  // beyond the double range it ends the run with the overflow report. An
  // infinity or a NaN is stored as it is.
  double store() const {
    if (tag_ == 0) return double_;
    // An unstored result within the normal doubles, short of their top
    // binade: its top 53 bits are double_ scaled by 2^leading, rounded on the
    // 11 bits below them. Everything else, out of line.
    const std::int64_t leading = static_cast<std::int64_t>(tag_ & 0xffff'ffff) - tag_exponent_bias + 63;
    if (leading < ieee_double::min_normal_exponent || leading >= ieee_double::max_exponent)
      return store_off_grid();
    const auto top_bits = std::bit_cast<std::uint64_t>(double_);  // biased exponent: the bias itself
    const std::uint64_t rest = (tag_ >> 32) & ieee_double::below_precision_mask;
    constexpr std::uint64_t half = std::uint64_t{1} << (ieee_double::bits_below_precision - 1);
    const std::uint64_t magnitude =
        top_bits + ieee_double::exponent_field(leading) + rounds_up_to_even(rest, half, top_bits, false);
    return std::bit_cast<double>(((tag_ & tag_sign) << 1) | magnitude);
  }
  // Is the value a double (stored without rounding)?
  bool on_double_grid() const { return tag_ == 0; }

  wide_parts parts() const {
    if (tag_ != 0) {
      const std::uint64_t significand = top_bit |
                                        ieee_double(double_).fraction() << ieee_double::bits_below_precision |
                                        ((tag_ >> 32) & ieee_double::below_precision_mask);
      const std::int64_t exponent = static_cast<std::int64_t>(tag_ & 0xffff'ffff) - tag_exponent_bias;
      return {wide_category::finite, (tag_ & tag_sign) != 0, significand, exponent};
    }
    const ieee_double value(double_);
    const std::int64_t biased = value.biased_exponent();
    const std::uint64_t fraction = value.fraction();
    if (biased == 0 || biased == ieee_double::special_biased_exponent)
      return parts_of_special(value.negative(), biased, fraction);
    return {wide_category::finite, value.negative(),
            (fraction | ieee_double::hidden_bit) << ieee_double::bits_below_precision,
            biased - ieee_double::top_aligned_significand_bias};
  }

  friend wide_real operator+(wide_real a, wide_real b);
  friend wide_real operator-(wide_real a, wide_real b);
  friend wide_real operator*(wide_real a, wide_real b);
  friend wide_real operator/(wide_real a, wide_real b);
  friend wide_real sqrt(wide_real a);

 private:
  explicit constexpr wide_real(double value) : double_(value) {}

  // A native double result equals the wide one when it is a normal number
  // above the smallest normal: no underflow, no overflow, no special case.
  static bool is_plain_result(double value) {
    constexpr std::uint64_t smallest_normal = ieee_double::hidden_bit;  // biased exponent 1
    constexpr std::uint64_t infinity = ieee_double::exponent_mask;
    const std::uint64_t magnitude = ieee_double(value).magnitude_bits();
    return magnitude - (smallest_normal + 1) < infinity - (smallest_normal + 1);
  }
  // Both operands on the double grid and the native result plain.
  static bool is_native(const wide_real& a, const wide_real& b, double result) {
    return ((a.tag_ | b.tag_) == 0) & is_plain_result(result);
  }

  static constexpr std::uint64_t top_bit = std::uint64_t{1} << 63;
  static constexpr std::uint64_t tag_flag = top_bit;
  static constexpr std::uint64_t tag_sign = std::uint64_t{1} << 62;
  static constexpr std::int64_t tag_exponent_bias = std::int64_t{1} << 30;

  // A value off the double grid, in the layout described below.
  static wide_real off_grid(const wide_parts& finite) {
    wide_real value(std::bit_cast<double>(ieee_double::exponent_field(ieee_double::exponent_bias) |
                                          ieee_double::top_fraction(finite.significand)));
    value.tag_ = tag_flag | (finite.negative ? tag_sign : 0) |
                 ((finite.significand & ieee_double::below_precision_mask) << 32) |
                 static_cast<std::uint64_t>(finite.exponent + tag_exponent_bias);
    return value;
  }
  // A normal double given by a significand with nothing below its top 53 bits.
  static wide_real on_grid(bool negative, std::uint64_t significand, std::int64_t leading) {
    const std::uint64_t biased = ieee_double::exponent_field(leading + ieee_double::exponent_bias);
    return wide_real(
        std::bit_cast<double>((negative ? top_bit : 0) | biased | ieee_double::top_fraction(significand)));
  }
  static wide_parts parts_of_special(bool negative, std::int64_t biased, std::uint64_t fraction);
  static wide_real from_other_parts(const wide_parts& parts);
  static wide_real from_large_integer(std::int64_t value);

  double store_off_grid() const;
  static wide_real add_general(wide_real a, wide_real b, bool subtract);
  static wide_real multiply_general(wide_real a, wide_real b);
  static wide_real divide_general(wide_real a, wide_real b);
  [[gnu::noinline]] static wide_real divide_other(wide_real a, wide_real b);
  static wide_real sqrt_general(wide_real a);
  friend wide_real pack_wide(const wide_parts& parts);

  // Sixteen bytes, so that a value travels in two registers. Either tag_ is
  // zero and double_ holds the value exactly, or the value is finite, nonzero
  // and off the double grid (beyond the double range, below it, or with more
  // than 53 significant bits). Then double_ holds the top 53 bits of its
  // significand as a double in [1, 2), so that the native operation computed
  // alongside the general path always sees a normal number, and tag_ the rest:
  // bit 63 set, bit 62 the sign, bits 42-32 the 11 bits of the significand
  // below those 53, bits 31-0 the exponent plus 2^30.
  double double_ = 0.0;
  std::uint64_t tag_ = 0;
};

// The native operation is computed first, whatever the operands: with every
// exception masked in the hardware it cannot trap, and its result is used
// only when both operands are plain doubles.
inline wide_real operator+(wide_real a, wide_real b) {
  const double sum = a.double_ + b.double_;
  return wide_real::is_native(a, b, sum) ? wide_real(sum) : wide_real::add_general(a, b, false);
}

inline wide_real operator-(wide_real a, wide_real b) {
  const double difference = a.double_ - b.double_;
  return wide_real::is_native(a, b, difference) ? wide_real(difference) : wide_real::add_general(a, b, true);
}

inline wide_real operator*(wide_real a, wide_real b) {
  const double product = a.double_ * b.double_;
  return wide_real::is_native(a, b, product) ? wide_real(product) : wide_real::multiply_general(a, b);
}

inline wide_real operator/(wide_real a, wide_real b) {
  const double quotient = a.double_ / b.double_;
  return wide_real::is_native(a, b, quotient) ? wide_real(quotient) : wide_real::divide_general(a, b);
}

inline wide_real sqrt(wide_real a) {
  // The root of a positive finite double is a normal double, correctly
  // rounded by the hardware; everything else takes the general path.
  if (a.tag_ == 0 && a.double_ > 0.0 && a.double_ <= DBL_MAX) return wide_real(std::sqrt(a.double_));
  return wide_real::sqrt_general(a);
}

}  // namespace norvi::flow
