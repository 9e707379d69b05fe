// The vocabulary of an IEEE 754 binary64 double, named once for the number
// editing below and the arithmetic of the floor above: a sign bit, an 11-bit
// biased exponent and 52 stored bits of a 53-bit significand whose leading
// bit is hidden. It lives on the lowest floor that takes doubles apart; the
// host floor below has no numbers.
//
// Also the one rounding of a value cut short, to nearest with ties to even,
// that every conversion to a narrower significand shares.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>

namespace norvi::files {

static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<double>::digits == 53,
              "the bits of a double are taken as IEEE 754 binary64");

class ieee_double {
 public:
  static constexpr int fraction_width = 52;     // the stored bits of the significand
  static constexpr int significand_width = 53;  // with the hidden bit
  static constexpr std::uint64_t sign_bit = std::uint64_t{1} << 63;
  static constexpr std::uint64_t hidden_bit = std::uint64_t{1} << fraction_width;
  static constexpr std::uint64_t fraction_mask = hidden_bit - 1;
  static constexpr std::uint64_t exponent_mask = ~sign_bit & ~fraction_mask;  // also +infinity's bits
  static constexpr std::uint64_t quiet_bit = hidden_bit >> 1;                 // a NaN's first fraction bit
  static constexpr int special_biased_exponent = 0x7ff;  // infinities and NaNs: the field all ones

  // The biases of the exponent, for the three ways a normal double is read:
  //   1.fraction × 2^(biased - exponent_bias),
  //   significand × 2^(biased - integer_significand_bias), the significand an
  //   integer below 2^53 with the hidden bit at bit 52, and
  //   significand × 2^(biased - top_aligned_significand_bias), the
  //   significand moved to the top of a 64-bit word (hidden bit at bit 63).
  static constexpr int exponent_bias = 1023;
  static constexpr int integer_significand_bias = exponent_bias + fraction_width;  // 1075
  static constexpr int top_aligned_significand_bias = exponent_bias + 63;          // 1086

  // The exponents of the leading bit of a normal double, and of the steps of
  // the integer significand: 2^-1074 is the smallest subnormal, 2^971 the
  // step of the top binade.
  static constexpr int min_normal_exponent = 1 - exponent_bias;                      // -1022
  static constexpr int max_exponent = exponent_bias;                                 // 1023
  static constexpr int min_quantum_exponent = min_normal_exponent - fraction_width;  // -1074
  static constexpr int max_quantum_exponent = max_exponent - fraction_width;         // 971

  // A 64-bit significand with its leading bit at bit 63 holds 11 bits below
  // the 53 of a double.
  static constexpr int bits_below_precision = 64 - significand_width;
  static constexpr std::uint64_t below_precision_mask = (std::uint64_t{1} << bits_below_precision) - 1;
  // The fraction of a double from the top 53 bits of such a significand.
  static constexpr std::uint64_t top_fraction(std::uint64_t significand) {
    return (significand >> bits_below_precision) & fraction_mask;
  }

  explicit constexpr ieee_double(double value) : bits_(std::bit_cast<std::uint64_t>(value)) {}
  static constexpr ieee_double of_bits(std::uint64_t bits) {
    return ieee_double(std::bit_cast<double>(bits));
  }

  // A biased exponent in its place; with a sign bit and a fraction it makes
  // the bits of a double.
  static constexpr std::uint64_t exponent_field(std::int64_t biased) {
    return static_cast<std::uint64_t>(biased) << fraction_width;
  }
  // 2^exponent, for an exponent of the normal doubles (min_normal_exponent to
  // max_exponent).
  static constexpr double power_of_two(std::int64_t exponent) {
    return std::bit_cast<double>(exponent_field(exponent + exponent_bias));
  }

  constexpr std::uint64_t bits() const { return bits_; }
  constexpr std::uint64_t magnitude_bits() const { return bits_ & ~sign_bit; }
  constexpr bool negative() const { return (bits_ >> 63) != 0; }
  constexpr int biased_exponent() const {
    return static_cast<int>((bits_ >> fraction_width) & special_biased_exponent);
  }
  // The biased exponent with 2048 more for a negative value: one comparison
  // then refuses a negative value along with a large one.
  constexpr int sign_and_biased_exponent() const { return static_cast<int>(bits_ >> fraction_width); }
  constexpr std::uint64_t fraction() const { return bits_ & fraction_mask; }
  constexpr bool is_subnormal_or_zero() const { return biased_exponent() == 0; }

  // A finite magnitude is significand() × 2^exponent(): the hidden bit set
  // but for a subnormal or zero, whose steps are those of the lowest binade.
  constexpr std::uint64_t significand() const {
    return is_subnormal_or_zero() ? fraction() : fraction() | hidden_bit;
  }
  constexpr int exponent() const { return std::max(biased_exponent(), 1) - integer_significand_bias; }

 private:
  std::uint64_t bits_;
};

// 1 when a value cut short rounds up to nearest, ties to even, else 0: rest
// holds the bits cut off, half the weight of the first of them, kept the bits
// kept (only its lowest bit counts) and sticky whether anything nonzero lay
// below rest. Without branches: the data make them unpredictable on the
// paths that round every result.
template <typename Unsigned>
[[gnu::always_inline]] constexpr std::uint64_t rounds_up_to_even(Unsigned rest, Unsigned half,
                                                                 std::uint64_t kept, bool sticky) {
  return (static_cast<std::uint64_t>(rest > half) |
          (static_cast<std::uint64_t>(rest == half) & (static_cast<std::uint64_t>(sticky) | kept))) &
         1;
}

}  // namespace norvi::files
