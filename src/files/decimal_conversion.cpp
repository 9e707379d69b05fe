// Decimal to double by exact integer arithmetic. The number is written as
// D x 10^e with an integer D; for e >= 0 the integer D x 10^e is formed and
// its top 64 bits are rounded, for e < 0 the top 64 bits of the quotient
// D x 2^s / 10^-e are found by long division, with the remainder as the
// sticky bit. The 64 bits and the sticky bit then round once to 53 bits (or
// to fewer, in the subnormal range).
#include "files/decimal_conversion.h"

#include <bit>
#include <cstdint>

#include "files/big_number.h"
#include "files/ieee_double.h"

namespace norvi::files {
namespace {

// No halfway point between two doubles has more than 768 significant digits,
// so the digits after the first kept_digits can only tell whether the number
// lies above the digits kept: a single 1 after them says the same.
constexpr int kept_digits = 800;

// A number of at least 10^overflow_exponent overflows (the largest double is
// below 1.8 x 10^308); one below 10^underflow_exponent is less than half the
// smallest subnormal (4.9 x 10^-324) and becomes zero.
constexpr int overflow_exponent = 309;
constexpr int underflow_exponent = -325;

// The integers formed, in base 2^32. The largest one is the divisor
// 5^1125 x 2^65 (a quotient of 801 digits below 10^-325), below 2700 bits.
using big_integer = big_number<binary_limb_base, 128>;

// A value (q + f) x 2^binary_exponent with 2^63 <= q < 2^64 and 0 <= f < 1;
// sticky tells whether f is above zero.
struct binary_value {
  std::uint64_t q;
  int binary_exponent;
  bool sticky;
};

double from_bits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

// Rounds to 53 bits, or to the bits that the subnormal range keeps, ties to
// even.
converted_decimal round_binary(bool negative, const binary_value& value) {
  const std::uint64_t sign = negative ? ieee_double::sign_bit : 0;
  const int leading_exponent = value.binary_exponent + 63;
  // The number of low bits of q that do not fit: 11 for a normal number,
  // more where the least significant bit of a subnormal, 2^-1074, is reached.
  int dropped = ieee_double::bits_below_precision;
  if (leading_exponent < ieee_double::min_normal_exponent)
    dropped = ieee_double::min_quantum_exponent - value.binary_exponent;
  if (dropped > 64) return {false, from_bits(sign)};  // below half the smallest subnormal
  const std::uint64_t kept = dropped == 64 ? 0 : value.q >> dropped;
  const std::uint64_t rest = dropped == 64 ? value.q : value.q & ((std::uint64_t{1} << dropped) - 1u);
  std::uint64_t rounded =
      kept + rounds_up_to_even(rest, std::uint64_t{1} << (dropped - 1), kept, value.sticky);
  if (dropped != ieee_double::bits_below_precision) {
    // A subnormal that rounds up to 2^52 is the smallest normal number, whose
    // bit pattern is that same integer.
    return {false, from_bits(sign | rounded)};
  }
  int exponent = leading_exponent;
  if (rounded == ieee_double::hidden_bit << 1) {
    rounded >>= 1;
    ++exponent;
  }
  if (exponent > ieee_double::max_exponent) return {true, 0.0};
  const std::uint64_t biased = ieee_double::exponent_field(exponent + ieee_double::exponent_bias);
  return {false, from_bits(sign | biased | (rounded & ieee_double::fraction_mask))};
}

// The top 64 bits of a nonzero integer times 2^scale.
binary_value top_bits(const big_integer& number, int scale) {
  const int length = number.bit_length();
  std::uint64_t q = 0;
  for (int i = 0; i < 64; ++i) {
    const int index = length - 1 - i;
    q = (q << 1) | ((index >= 0 && number.bit(index)) ? 1u : 0u);
  }
  const bool sticky = length > 64 && number.any_bit_below(length - 64);
  return {q, scale + length - 64, sticky};
}

// numerator / denominator x 2^scale, both nonzero, with the quotient between
// 2^63 and 2^65.
binary_value top_bits_of_quotient(big_integer numerator, const big_integer& denominator, int scale) {
  big_integer shifted = denominator;
  shifted.shift_left(65);
  unsigned __int128 quotient = 0;
  for (int bit = 64; bit >= 0; --bit) {
    shifted.shift_right_one();  // denominator x 2^bit
    quotient <<= 1;
    if (numerator.compare(shifted) >= 0) {
      numerator.subtract(shifted);
      quotient |= 1u;
    }
  }
  bool sticky = !numerator.is_zero();
  if (quotient >> 64 != 0) {
    sticky = sticky || (quotient & 1u) != 0;
    quotient >>= 1;
    ++scale;
  }
  return {static_cast<std::uint64_t>(quotient), scale, sticky};
}

}  // namespace

converted_decimal decimal_to_double(bool negative, std::string_view digits, int exponent) {
  // Leading zeros move the first significant digit; trailing ones say nothing.
  while (!digits.empty() && digits.front() == '0') {
    digits.remove_prefix(1);
    --exponent;
  }
  while (!digits.empty() && digits.back() == '0') digits.remove_suffix(1);
  if (digits.empty() || exponent < underflow_exponent) return {false, negative ? -0.0 : 0.0};
  if (exponent >= overflow_exponent + 1) return {true, 0.0};

  big_integer mantissa;
  const bool truncated = static_cast<int>(digits.size()) > kept_digits;
  const std::string_view kept = truncated ? digits.substr(0, kept_digits) : digits;
  for (char digit : kept) mantissa.multiply_add(10, static_cast<std::uint32_t>(digit - '0'));
  int digit_count = static_cast<int>(kept.size());
  if (truncated) {
    mantissa.multiply_add(10, 1);
    ++digit_count;
  }
  // The value is mantissa x 10^decimal_exponent.
  const int decimal_exponent = exponent - (digit_count - 1);
  if (decimal_exponent >= 0) {
    mantissa.multiply_by_power<10>(decimal_exponent);
    return round_binary(negative, top_bits(mantissa, 0));
  }
  // mantissa / (5^m x 2^m), with the quotient brought between 2^63 and 2^65.
  const int m = -decimal_exponent;
  big_integer divisor(1);
  divisor.multiply_by_power<5>(m);
  const int shift = divisor.bit_length() - mantissa.bit_length() + 64;
  if (shift > 0) {
    mantissa.shift_left(shift);
  } else {
    divisor.shift_left(-shift);
  }
  return round_binary(negative, top_bits_of_quotient(mantissa, divisor, -shift - m));
}

}  // namespace norvi::files
