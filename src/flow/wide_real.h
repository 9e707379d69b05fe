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

namespace norvi::flow {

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
inline constexpr int wide_max_exponent = 16383;    // largest value below 2^16384
inline constexpr int wide_min_exponent = -16382;   // smallest normal value 2^-16382
inline constexpr int wide_min_quantum = -16445;    // smallest subnormal 2^-16445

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

  static wide_real from_double(double value) { return wide_real(value); }
  // Exact for every 64-bit integer.
  static wide_real from_integer(std::int64_t value);
  // Exact: a value that has not been rounded yet (up to 64 significant bits).
  static wide_real from_parts(const wide_parts& parts);

  // Rounds to an IEEE double: subnormal or zero when tiny, without report;
  // beyond the double range it ends the run with the overflow report. An
  // infinity or a NaN is stored as it is.
  double store() const { return is_double_ ? double_ : store_off_grid(); }

  wide_parts parts() const;

  friend wide_real operator+(const wide_real& a, const wide_real& b);
  friend wide_real operator-(const wide_real& a, const wide_real& b);
  friend wide_real operator*(const wide_real& a, const wide_real& b);
  friend wide_real operator/(const wide_real& a, const wide_real& b);
  friend wide_real sqrt(const wide_real& a);

 private:
  explicit constexpr wide_real(double value) : double_(value), is_double_(true) {}

  // A native double result equals the wide one when it is a normal number
  // above the smallest normal: no underflow, no overflow, no special case.
  static bool is_plain_result(double value) {
    constexpr std::uint64_t smallest_normal = 0x0010'0000'0000'0000;
    constexpr std::uint64_t infinity = 0x7ff0'0000'0000'0000;
    const std::uint64_t magnitude = std::bit_cast<std::uint64_t>(value) & ~(std::uint64_t{1} << 63);
    return magnitude - (smallest_normal + 1) < infinity - (smallest_normal + 1);
  }

  double store_off_grid() const;
  static wide_real add_general(const wide_real& a, const wide_real& b, bool subtract);
  static wide_real multiply_general(const wide_real& a, const wide_real& b);
  static wide_real divide_general(const wide_real& a, const wide_real& b);
  static wide_real sqrt_general(const wide_real& a);
  friend wide_real pack_wide(const wide_parts& parts);

  // Either a double that holds the value exactly (is_double_), or a finite
  // nonzero value off the double grid: beyond the double range, below it, or
  // with more than 53 significant bits.
  double double_ = 0.0;
  std::uint64_t significand_ = 0;
  std::int64_t exponent_ = 0;
  bool negative_ = false;
  bool is_double_ = true;
};

inline wide_real operator+(const wide_real& a, const wide_real& b) {
  if (a.is_double_ && b.is_double_) {
    const double sum = a.double_ + b.double_;
    if (wide_real::is_plain_result(sum)) return wide_real(sum);
  }
  return wide_real::add_general(a, b, false);
}

inline wide_real operator-(const wide_real& a, const wide_real& b) {
  if (a.is_double_ && b.is_double_) {
    const double difference = a.double_ - b.double_;
    if (wide_real::is_plain_result(difference)) return wide_real(difference);
  }
  return wide_real::add_general(a, b, true);
}

inline wide_real operator*(const wide_real& a, const wide_real& b) {
  if (a.is_double_ && b.is_double_) {
    const double product = a.double_ * b.double_;
    if (wide_real::is_plain_result(product)) return wide_real(product);
  }
  return wide_real::multiply_general(a, b);
}

inline wide_real operator/(const wide_real& a, const wide_real& b) {
  if (a.is_double_ && b.is_double_) {
    const double quotient = a.double_ / b.double_;
    if (wide_real::is_plain_result(quotient)) return wide_real(quotient);
  }
  return wide_real::divide_general(a, b);
}

inline wide_real sqrt(const wide_real& a) {
  // The root of a positive finite double is a normal double, correctly
  // rounded by the hardware; everything else takes the general path.
  if (a.is_double_ && a.double_ > 0.0 && a.double_ <= DBL_MAX)
    return wide_real(std::sqrt(a.double_));
  return wide_real::sqrt_general(a);
}

}  // namespace norvi::flow
