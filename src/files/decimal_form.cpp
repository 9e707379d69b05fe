// Digit generation for the far exponents, and the checks of the estimates
// that the digit generation rests on.
#include "files/decimal_form.h"

#include <algorithm>

#include "files/big_number.h"

namespace norvi::files {
namespace {

// ---------------------------------------------------------------------------
// The decimal exponent estimate, checked over every binary exponent it meets.

// log10(2) to 64 bits after the point, rounded down: log10(2) lies strictly
// between log10_2_low / 2^64 and (log10_2_low + 1) / 2^64.
constexpr std::uint64_t log10_2_low = 0x4D10'4D42'7DE7'FBCCu;

// floor(p * log10 2) is known exactly where both ends of that interval, times
// p, have the same floor; the estimate must give it.
constexpr bool estimate_is_exact(int from, int to) {
  for (int p = from; p <= to; ++p) {
    const __int128 low_end = static_cast<__int128>(p) * log10_2_low;
    const __int128 high_end = low_end + p;
    const __int128 floor_of_one = low_end >> 64;  // arithmetic: rounds down for negative p too
    if ((high_end >> 64) != floor_of_one) return false;
    if (floor_of_one != floor_log10_of_power_of_two(p)) return false;
  }
  return true;
}
static_assert(estimate_is_exact(lowest_checked_power_of_two, highest_checked_power_of_two));
// The exponents the digit generation passes: floor(log2 v) of every finite
// nonzero double, and the powers the limb count below is derived from.
static_assert(lowest_checked_power_of_two <= ieee_double::min_quantum_exponent);
static_assert(highest_checked_power_of_two >=
              ieee_double::significand_width + ieee_double::max_quantum_exponent);

// ---------------------------------------------------------------------------
// The value as an exact integer in base 10^9: m * 2^e for e >= 0 and m * 5^-e
// (that is, the value times 10^-e) for e < 0.

constexpr int limb_digits = 9;  // of a limb in base 10^9

// 5^n has n - floor(n log10 2) decimal digits for n >= 1, since 5^n = 10^n / 2^n.
constexpr int decimal_digits_of_power_of_five(int n) { return n - floor_log10_of_power_of_two(n); }

// The largest integers formed stay below 2^53 * 5^1074 = 10^53 * 5^1021 (for
// e < 0) and below 2^53 * 2^971 = 2^1024 (for e >= 0).
constexpr int most_digits_for_negative_e =
    ieee_double::significand_width +
    decimal_digits_of_power_of_five(-ieee_double::min_quantum_exponent - ieee_double::significand_width);
constexpr int most_digits_for_positive_e =
    floor_log10_of_power_of_two(ieee_double::significand_width + ieee_double::max_quantum_exponent) + 1;
constexpr int most_integer_digits = std::max(most_digits_for_negative_e, most_digits_for_positive_e);
static_assert(most_digits_for_negative_e == 767 && most_digits_for_positive_e == 309);

constexpr int limb_count = (most_integer_digits + limb_digits - 1) / limb_digits;
using big_decimal = big_number<decimal_limb_base, limb_count>;
static_assert(decimal_limb_base == power_of_ten(limb_digits));

// The first 18 digits of a nonzero number, truncated, and the number of its digits.
leading_digits leading_18_digits(const big_decimal& number) {
  const int size = number.size();
  const std::uint32_t top = number.limb(size - 1);
  int top_length = 1;
  while (top_length < limb_digits && top >= power_of_ten(top_length)) ++top_length;
  std::uint64_t digits = top;
  int missing = 18 - top_length;
  for (int i = size - 2; i >= 0 && missing > 0; --i) {
    int taken = std::min(missing, limb_digits);
    digits = digits * power_of_ten(taken) + number.limb(i) / power_of_ten(limb_digits - taken);
    missing -= taken;
  }
  digits *= power_of_ten(missing);
  return {digits, top_length + limb_digits * (size - 1)};
}

}  // namespace

leading_digits leading_digits_far(std::uint64_t m, int e) {
  big_decimal number(m);
  if (e >= 0) {
    number.multiply_by_power<2>(e);
  } else {
    number.multiply_by_power<5>(-e);
  }
  leading_digits result = leading_18_digits(number);
  // The integer has result.exponent digits; for e < 0 it is the value times 10^-e.
  result.exponent = result.exponent - 1 + (e >= 0 ? 0 : e);
  return result;
}

}  // namespace norvi::files
