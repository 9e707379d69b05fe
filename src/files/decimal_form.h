// Digit generation: the 17-digit decimal form of a finite double, from the
// exact value of its bits. The common range is worked out here, inline, for
// it runs once per field of every table row; the far exponents take a
// base-10^9 big number (decimal_form.cpp).
#pragma once

#include <bit>
#include <cstdint>

#include "files/ieee_double.h"

namespace norvi::files {

namespace decimal_detail {

template <typename Unsigned, int count>
struct powers_of_ten {
  Unsigned values[count];
  constexpr powers_of_ten() : values() {
    Unsigned p = 1;
    for (int k = 0; k < count; ++k, p *= 10) values[k] = p;
  }
};

inline constexpr powers_of_ten<std::uint64_t, 20> narrow_powers;

}  // namespace decimal_detail

// 10^k for k from 0 to 19, from a table: the fields are edited on a hot path.
constexpr std::uint64_t power_of_ten(int k) { return decimal_detail::narrow_powers.values[k]; }

// floor(log10(2^binary_exponent)), by the fixed-point estimate
// binary_exponent * log10(2) with log10(2) taken as 78913 / 2^18. The
// estimate is exact for binary exponents from -1650 to 1650; the digit
// generation uses it from -1074 to 1074, and decimal_form.cpp checks that
// whole range against log10(2) to 64 bits when it is compiled.
constexpr int floor_log10_of_power_of_two(int binary_exponent) { return (binary_exponent * 78913) >> 18; }

inline constexpr int lowest_checked_power_of_two = ieee_double::min_quantum_exponent;
inline constexpr int highest_checked_power_of_two = -ieee_double::min_quantum_exponent;

// The 17-digit form as an integer: the 18th digit rounds the 17th. digits is
// zero for a zero value, else 10^16 <= digits <= 10^17, where 10^17 means the
// rounding carried through nines; the rounding to the digits shown absorbs it.
struct seventeen_digits {
  std::uint64_t digits;
  int exponent;  // decimal exponent of the first digit
};

// The first 18 significant digits of the exact value m * 2^e, truncated.
struct leading_digits {
  std::uint64_t digits;  // 10^17 <= digits < 10^18
  int exponent;          // digits * 10^(exponent - 17) is the magnitude cut after 18 digits
};

// Far exponents, below about 1e-5 or above 1e18: exact integer arithmetic in
// base 10^9.
leading_digits leading_digits_far(std::uint64_t m, int e);

namespace decimal_detail {

using uint128 = unsigned __int128;

// The common range, about 10^-5 to 10^18: the truncated digits are
// floor(m * 10^k / 2^-e) or m * 2^e * 10^k, both exact in 128 bits.
inline constexpr int largest_fast_scale = 22;  // 2^53 * 10^22 < 2^128
inline constexpr powers_of_ten<uint128, largest_fast_scale + 1> wide_powers;

// floor(m * 2^e * 10^scale), 10^17 <= scaled < 10^19, with the decimal
// exponent estimate of m * 2^e: the value is scaled * 10^(estimate - 17),
// cut after its 18th or 19th digit. Only in the common range, where found.
struct common_range_digits {
  bool found;
  std::uint64_t scaled;
  int estimate;  // floor(log10 v) or one less
};

// Is a scale of the common range, with the binary exponent of m? (e < -127
// cannot occur with such a scale; the test keeps the shift below 128 places.)
constexpr bool is_common_scale(int scale, int e) {
  return scale >= 0 && scale <= largest_fast_scale && e >= -127;
}

// floor(m * 2^e * 10^scale) for a scale of the common range.
inline std::uint64_t scaled_digits(std::uint64_t m, int e, int scale) {
  if (e >= 0) return (m << e) * power_of_ten(scale);
  return static_cast<std::uint64_t>((m * wide_powers.values[scale]) >> -e);
}

inline common_range_digits common_range_digits_of(std::uint64_t m, int e) {
  // floor(log10 v) is floor(log10 2 * floor(log2 v)) or one more.
  const int estimate = floor_log10_of_power_of_two(static_cast<int>(std::bit_width(m)) - 1 + e);
  const int scale = 17 - estimate;
  if (!is_common_scale(scale, e)) return {false, 0, 0};
  return {true, scaled_digits(m, e, scale), estimate};  // below 10^19 since v < 10^(estimate + 2)
}

// The normal doubles of the common range are those of the biased exponents
// from lowest_common_biased_exponent to highest_common_biased_exponent.
constexpr bool is_common_biased_exponent(int biased) {
  const int e = biased - ieee_double::integer_significand_bias;
  return is_common_scale(17 - floor_log10_of_power_of_two(biased - ieee_double::exponent_bias), e);
}
constexpr int first_common_biased_exponent() {
  int biased = 1;
  while (!is_common_biased_exponent(biased)) ++biased;
  return biased;
}
inline constexpr int lowest_common_biased_exponent = first_common_biased_exponent();
constexpr int last_common_biased_exponent() {
  int biased = lowest_common_biased_exponent;
  while (is_common_biased_exponent(biased + 1)) ++biased;
  return biased;
}
inline constexpr int highest_common_biased_exponent = last_common_biased_exponent();
constexpr bool common_range_is_one_run() {
  for (int biased = 1; biased < ieee_double::special_biased_exponent; ++biased)
    if (is_common_biased_exponent(biased) !=
        (biased >= lowest_common_biased_exponent && biased <= highest_common_biased_exponent))
      return false;
  return true;
}
static_assert(common_range_is_one_run());

inline leading_digits leading_digits_of(std::uint64_t m, int e) {
  const common_range_digits common = common_range_digits_of(m, e);
  if (!common.found) return leading_digits_far(m, e);
  // Either outcome is as likely as the other: select, do not branch.
  const bool one_digit_more = common.scaled >= power_of_ten(18);
  return {one_digit_more ? common.scaled / 10 : common.scaled, common.estimate + (one_digit_more ? 1 : 0)};
}

}  // namespace decimal_detail

// The first 18 digits of a finite nonzero magnitude (a double's bits without
// the sign), truncated.
inline leading_digits leading_digit_form(std::uint64_t magnitude_bits) {
  const ieee_double magnitude = ieee_double::of_bits(magnitude_bits);
  return decimal_detail::leading_digits_of(magnitude.significand(), magnitude.exponent());
}

// The decimal form of a finite magnitude; zero is "0", exponent 0. Written
// out, not through leading_digit_form: so GCC compiles the fields' editing
// as the benchmarks have weighed it (the other way it lays that out anew).
inline seventeen_digits seventeen_digit_form(std::uint64_t magnitude_bits) {
  if (magnitude_bits == 0) return {0, 0};
  const ieee_double magnitude = ieee_double::of_bits(magnitude_bits);
  const leading_digits exact =
      decimal_detail::leading_digits_of(magnitude.significand(), magnitude.exponent());
  return {(exact.digits + 5) / 10, exact.exponent};
}

}  // namespace norvi::files
