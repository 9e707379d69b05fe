// Digit generation for the far exponents, and the checks of the estimates
// that the digit generation rests on.
#include "files/decimal_form.h"

#include <algorithm>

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

constexpr std::uint32_t limb_base = 1'000'000'000;
constexpr int limb_digits = 9;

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

class big_decimal {
 public:
  explicit big_decimal(std::uint64_t m) {
    while (m != 0) {
      limbs_[size_++] = static_cast<std::uint32_t>(m % limb_base);
      m /= limb_base;
    }
  }

  // factor < 2^30, so limb * factor + carry stays below 2^64.
  void multiply_by(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (int i = 0; i < size_; ++i) {
      std::uint64_t product = std::uint64_t{limbs_[i]} * factor + carry;
      limbs_[i] = static_cast<std::uint32_t>(product % limb_base);
      carry = product / limb_base;
    }
    while (carry != 0) {
      limbs_[size_++] = static_cast<std::uint32_t>(carry % limb_base);
      carry /= limb_base;
    }
  }

  // The first 18 digits, truncated, and the number of digits of the whole integer.
  leading_digits leading_18() const {
    std::uint32_t top = limbs_[size_ - 1];
    int top_length = 1;
    while (top_length < limb_digits && top >= power_of_ten(top_length)) ++top_length;
    std::uint64_t digits = top;
    int missing = 18 - top_length;
    for (int i = size_ - 2; i >= 0 && missing > 0; --i) {
      int taken = std::min(missing, limb_digits);
      digits = digits * power_of_ten(taken) + limbs_[i] / power_of_ten(limb_digits - taken);
      missing -= taken;
    }
    digits *= power_of_ten(missing);
    return {digits, top_length + limb_digits * (size_ - 1)};
  }

 private:
  std::uint32_t limbs_[limb_count] = {};
  int size_ = 0;
};

}  // namespace

leading_digits leading_digits_far(std::uint64_t m, int e) {
  big_decimal number(m);
  int shift = e >= 0 ? e : -e;
  const std::uint32_t step_factor = e >= 0 ? (1u << 29) : 244'140'625u;  // 2^29 or 5^12
  const int step = e >= 0 ? 29 : 12;
  for (; shift >= step; shift -= step) number.multiply_by(step_factor);
  std::uint32_t last_factor = 1;
  for (int i = 0; i < shift; ++i) last_factor *= e >= 0 ? 2 : 5;
  number.multiply_by(last_factor);
  leading_digits result = number.leading_18();
  // The integer has result.exponent digits; for e < 0 it is the value times 10^-e.
  result.exponent = result.exponent - 1 + (e >= 0 ? 0 : e);
  return result;
}

}  // namespace norvi::files
