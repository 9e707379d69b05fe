#include "flow/real_power.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "flow/fp_control.h"

namespace norvi::flow {
namespace {

// The power is computed on the x87 unit, whose registers hold exactly the
// wide values: a 64-bit significand and the same exponent range.
static_assert(std::numeric_limits<long double>::digits == 64);
static_assert(std::numeric_limits<long double>::max_exponent == wide_max_exponent + 1);
static_assert(std::numeric_limits<long double>::min_exponent == wide_min_exponent + 1);

constexpr int extended_bias = 16383;

// Beyond this |y · log2 x| the result is taken as infinite or zero without
// further work (the integer part no longer fits 16 bits).
constexpr long double scaling_limit = 32767.5L;

struct extended_bits {
  std::uint64_t significand;
  std::uint16_t sign_and_exponent;
};

// A finite normal value of the wide format as an x87 register value.
long double extended_of(const wide_parts& finite) {
  const extended_bits bits{finite.significand,
                           static_cast<std::uint16_t>(finite.exponent + 63 + extended_bias)};
  long double value = 0.0L;
  std::memcpy(&value, &bits.significand, sizeof bits.significand);
  std::memcpy(reinterpret_cast<unsigned char*>(&value) + sizeof bits.significand,
              &bits.sign_and_exponent, sizeof bits.sign_and_exponent);
  return value;
}

// A nonnegative x87 result as a wide value, every bit kept.
wide_real wide_of(long double value, bool negative) {
  extended_bits bits{};
  std::memcpy(&bits.significand, &value, sizeof bits.significand);
  std::memcpy(&bits.sign_and_exponent, reinterpret_cast<const unsigned char*>(&value) + sizeof bits.significand,
              sizeof bits.sign_and_exponent);
  const int biased = bits.sign_and_exponent & 0x7fff;
  if (biased == 0x7fff) return wide_real::from_parts({wide_category::infinite, negative, 0, 0});
  if (bits.significand == 0) return wide_real::from_parts({wide_category::zero, negative, 0, 0});
  // A subnormal register value has the exponent of the smallest normal one.
  const int exponent = (biased == 0 ? 1 : biased) - extended_bias - 63;
  return wide_real::from_parts({wide_category::finite, negative, bits.significand, exponent});
}

// y · log2 x for a finite x > 0.
long double product_with_log2(long double x, long double y) {
  long double product;
  asm volatile("fyl2x" : "=t"(product) : "0"(x), "u"(y) : "st(1)");
  return product;
}

// 2^z for |z| < 32767.5: 2 to the fraction left by rounding z to an integer
// (within ±0.5, where f2xm1 is exact to the last bits), scaled by 2 to that
// integer. Beyond the register range the scaling gives infinity, below it a
// subnormal or zero, all masked.
long double power_of_two(long double z) {
  long double result;
  asm volatile(
      "fld %%st(0)\n\t"         // z, z
      "frndint\n\t"             // n, z
      "fxch\n\t"                // z, n
      "fsub %%st(1), %%st\n\t"  // z - n, n
      "f2xm1\n\t"               // 2^(z-n) - 1, n
      "fld1\n\t"
      "faddp\n\t"               // 2^(z-n), n
      "fscale\n\t"              // 2^z, n
      "fstp %%st(1)"            // 2^z
      : "=t"(result)
      : "0"(z)
      : "st(1)", "st(2)");
  return result;
}

bool is_integer(double y) { return std::trunc(y) == y; }

bool is_odd_integer(double y) {
  constexpr double all_even_above = 9007199254740992.0;  // 2^53
  return is_integer(y) && std::fabs(y) < all_even_above && static_cast<std::int64_t>(y) % 2 != 0;
}

wide_real special_value(wide_category category, bool negative) {
  return wide_real::from_parts({category, negative, 0, 0});
}

wide_real indefinite() { return special_value(wide_category::nan, true); }

// A zero x (or a subnormal of the wide format, which counts as one).
wide_real power_of_zero(bool negative, double y) {
  const bool odd = negative && is_odd_integer(y);
  return special_value(y > 0 ? wide_category::zero : wide_category::infinite, odd);
}

wide_real power_of_infinity(bool negative, double y) {
  const bool odd = negative && is_odd_integer(y);
  return special_value(y > 0 ? wide_category::infinite : wide_category::zero, odd);
}

// A finite nonzero x raised to an infinite y: what matters is |x| against 1.
wide_real infinite_power(const wide_parts& x, double y) {
  constexpr std::uint64_t one_significand = std::uint64_t{1} << 63;
  const std::int64_t leading = x.exponent + 63;
  if (leading == 0 && x.significand == one_significand) return indefinite();
  const bool above_one = leading >= 0;
  return special_value(above_one == (y > 0) ? wide_category::infinite : wide_category::zero, false);
}

wide_real finite_power(const wide_parts& x, double y) {
  if (x.negative && !is_integer(y)) return indefinite();
  const bool negate = x.negative && is_odd_integer(y);
  const extended_precision_scope extended;
  const long double z = product_with_log2(extended_of({x.category, false, x.significand, x.exponent}), y);
  if (z >= scaling_limit) return special_value(wide_category::infinite, negate);
  if (z <= -scaling_limit) return special_value(wide_category::zero, false);
  return wide_of(power_of_two(z), negate);
}

}  // namespace

wide_real real_power(const wide_real& x, double y) {
  const wide_parts base = x.parts();
  if (std::isnan(y)) return base.category == wide_category::nan ? x : wide_real::from_double(y);
  if (y == 0.0) return base.category == wide_category::nan ? x : wide_real::from_double(1.0);
  switch (base.category) {
    case wide_category::nan:
      return x;
    case wide_category::zero:
      return power_of_zero(base.negative, y);
    case wide_category::infinite:
      return power_of_infinity(base.negative, y);
    case wide_category::finite:
      break;
  }
  if (base.exponent + 63 < wide_min_exponent) return power_of_zero(base.negative, y);
  if (std::isinf(y)) return infinite_power(base, y);
  return finite_power(base, y);
}

}  // namespace norvi::flow
