// The word forms of the 128-bit steps, which a processor without native
// 128-bit arithmetic runs, against the compiler's own 128-bit operations:
// every build checks the forms of every other.
#include "flow/wide_integer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace norvi::flow {
namespace {

// The words where carries and signs turn: the ends of each half and of each
// sign, and random words.
std::vector<std::uint64_t> words_to_try() {
  std::vector<std::uint64_t> words = {0,
                                      1,
                                      2,
                                      0xffff'ffff,
                                      0x1'0000'0000,
                                      0x1'0000'0001,
                                      0xffff'ffff'0000'0000,
                                      0x7fff'ffff'ffff'ffff,
                                      0x8000'0000'0000'0000,
                                      0x8000'0000'0000'0001,
                                      0xffff'ffff'ffff'fffe,
                                      0xffff'ffff'ffff'ffff};
  std::mt19937_64 random(20240611);
  for (int i = 0; i < 200; ++i) words.push_back(random());
  for (int i = 0; i < 50; ++i) words.push_back(random() >> (random() % 64));
  return words;
}

TEST(wide_integer, products_from_halves_are_the_exact_products) {
  const std::vector<std::uint64_t> words = words_to_try();
  for (const std::uint64_t a : words) {
    for (const std::uint64_t b : words) {
      const auto signed_a = static_cast<std::int64_t>(a), signed_b = static_cast<std::int64_t>(b);
      ASSERT_TRUE(product_from_halves(a, b) == uint128{a} * b) << a << " " << b;
      ASSERT_TRUE(signed_product_from_halves(signed_a, signed_b) == static_cast<int128>(signed_a) * signed_b)
          << signed_a << " " << signed_b;
      ASSERT_TRUE(mixed_product_from_halves(signed_a, b) == static_cast<int128>(signed_a) * b)
          << signed_a << " " << b;
    }
  }
}

TEST(wide_integer, shifts_in_words_are_the_shifts) {
  const std::vector<std::uint64_t> words = words_to_try();
  for (std::size_t i = 0; i + 2 < words.size(); i += 3) {
    const auto high = static_cast<int128>((uint128{words[i]} << 64) | words[i + 1]);
    const std::uint64_t low = words[i + 2];
    for (int shift = 0; shift < 128; ++shift) {
      // The low 128 bits of (high · 2^64 + low) / 2^shift.
      const int128 expected =
          shift >= 64 ? high >> (shift - 64)
                      : static_cast<int128>((static_cast<uint128>(high) << (64 - shift)) | (low >> shift));
      ASSERT_TRUE(shifted_down_in_words(high, low, shift) == expected) << i << " " << shift;
    }
  }
}

}  // namespace
}  // namespace norvi::flow
