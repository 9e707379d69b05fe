// The 128-bit integer steps of the exact arithmetic (the power, the product
// of unstored values): products of two 64-bit integers to 128 bits, and
// shifts of a 128-bit integer by a count known only at run time.
//
// On a processor that multiplies 64 by 64 bits into 128 in one instruction
// and shifts a pair of words by a variable count (x86_64), the compiler's own
// 128-bit operations are those instructions. On one without them
// (WebAssembly), the compiler makes each such product a call of its general
// routine, which multiplies two 128-bit numbers and returns the product
// through memory, and each shift by a variable count a call too; there the
// product is formed inline from four 32-bit products and the shifts from
// 64-bit ones. Both forms give the same bits: the processor decides the
// speed only. Which form a build takes is a porting knob of
// cmake/platforms.cmake, and the tests check the word forms against the
// compiler's on every build.
#pragma once

#include <cstdint>

namespace norvi::flow {

using int128 = __int128;
using uint128 = unsigned __int128;

inline constexpr bool native_128_bit_arithmetic = NORVI_NATIVE_128_BIT_ARITHMETIC != 0;

// The high word of a · b from the four products of the 32-bit halves (the
// low word is the 64-bit product itself). Neither partial sum can carry out
// of 64 bits: (2^32 - 1)^2 + (2^32 - 1) < 2^64.
constexpr std::uint64_t high_word_from_halves(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t low_half = 0xffff'ffff;
  const std::uint64_t a_low = a & low_half, a_high = a >> 32;
  const std::uint64_t b_low = b & low_half, b_high = b >> 32;
  const std::uint64_t lower = a_high * b_low + ((a_low * b_low) >> 32);
  const std::uint64_t upper = (lower & low_half) + a_low * b_high;
  return a_high * b_high + (lower >> 32) + (upper >> 32);
}

// The same for signed words, with signed high halves: a = a_high 2^32 +
// a_low with 0 <= a_low < 2^32, and each partial sum stays within the signed
// words (|a_high · b_low| + 2^32 <= 2^63 - 2^31).
constexpr std::int64_t signed_high_word_from_halves(std::int64_t a, std::int64_t b) {
  constexpr std::uint64_t low_half = 0xffff'ffff;
  const std::int64_t a_high = a >> 32, b_high = b >> 32;
  const auto a_low = static_cast<std::int64_t>(static_cast<std::uint64_t>(a) & low_half);
  const auto b_low = static_cast<std::int64_t>(static_cast<std::uint64_t>(b) & low_half);
  // The product of the two low halves may pass 2^63: it is formed unsigned.
  const std::uint64_t low_product = static_cast<std::uint64_t>(a_low) * static_cast<std::uint64_t>(b_low);
  const std::int64_t lower = a_high * b_low + static_cast<std::int64_t>(low_product >> 32);
  const std::int64_t upper =
      static_cast<std::int64_t>(static_cast<std::uint64_t>(lower) & low_half) + a_low * b_high;
  return a_high * b_high + (lower >> 32) + (upper >> 32);
}

constexpr uint128 product_from_halves(std::uint64_t a, std::uint64_t b) {
  return (uint128{high_word_from_halves(a, b)} << 64) | (a * b);
}

constexpr int128 signed_product_from_halves(std::int64_t a, std::int64_t b) {
  const auto high = static_cast<std::uint64_t>(signed_high_word_from_halves(a, b));
  return static_cast<int128>((uint128{high} << 64) |
                             (static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b)));
}

// A signed a and an unsigned b: a negative a stands for a + 2^64 in the
// unsigned product, which adds 2^64 b; its high word is taken off again.
constexpr int128 mixed_product_from_halves(std::int64_t a, std::uint64_t b) {
  const auto a_bits = static_cast<std::uint64_t>(a);
  const std::uint64_t high = high_word_from_halves(a_bits, b) - (a < 0 ? b : 0);
  return static_cast<int128>((uint128{high} << 64) | (a_bits * b));
}

// The exact products.
[[gnu::always_inline]] inline uint128 wide_product(std::uint64_t a, std::uint64_t b) {
  if constexpr (native_128_bit_arithmetic) return uint128{a} * b;
  return product_from_halves(a, b);
}

[[gnu::always_inline]] inline int128 signed_wide_product(std::int64_t a, std::int64_t b) {
  if constexpr (native_128_bit_arithmetic) return static_cast<int128>(a) * b;
  return signed_product_from_halves(a, b);
}

// A signed a and an unsigned b.
[[gnu::always_inline]] inline int128 mixed_wide_product(std::int64_t a, std::uint64_t b) {
  if constexpr (native_128_bit_arithmetic) return static_cast<int128>(a) * b;
  return mixed_product_from_halves(a, b);
}

// (high · 2^64 + low) / 2^shift rounded down, for 0 <= shift < 128 and a
// result that fits 128 bits, from 64-bit shifts.
constexpr int128 shifted_down_in_words(int128 high, std::uint64_t low, int shift) {
  const auto high_low = static_cast<std::uint64_t>(high);
  const auto high_high = static_cast<std::int64_t>(high >> 64);
  std::uint64_t result_low = 0;
  std::int64_t result_high = 0;
  if (shift >= 64) {
    const int s = shift - 64;  // 0 to 63; the two steps avoid a shift by 64
    result_low = (high_low >> s) | ((static_cast<std::uint64_t>(high_high) << 1) << (63 - s));
    result_high = high_high >> s;
  } else {  // 0 to 63, in the same two steps
    result_low = (low >> shift) | ((high_low << 1) << (63 - shift));
    result_high = static_cast<std::int64_t>((high_low >> shift) |
                                            ((static_cast<std::uint64_t>(high_high) << 1) << (63 - shift)));
  }
  return static_cast<int128>((static_cast<uint128>(static_cast<std::uint64_t>(result_high)) << 64) |
                             result_low);
}

[[gnu::always_inline]] inline int128 shifted_down(int128 high, std::uint64_t low, int shift) {
  if constexpr (native_128_bit_arithmetic)
    return shift >= 64 ? high >> (shift - 64)
                       : static_cast<int128>((static_cast<uint128>(high) << (64 - shift)) | (low >> shift));
  return shifted_down_in_words(high, low, shift);
}

}  // namespace norvi::flow
