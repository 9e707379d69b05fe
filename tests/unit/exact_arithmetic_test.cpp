// The exact integers and dyadic numbers behind the rational relations and
// the exact cases: rounding an exact value, a quotient at its ties, and the
// powers that are short dyadic numbers, and those that are not.
#include "flow/exact_arithmetic.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "doubles.h"

namespace norvi::flow {
namespace {

using testing::bits;
using testing::infinity;

exact_number power_of_three(int k) {
  exact_number value = exact_of(1, 0);
  for (int i = 0; i < k; ++i) value = value * exact_of(3, 0);
  return value;
}

TEST(natural, adds_multiplies_and_divides_across_words) {
  const natural big = natural(~std::uint64_t{0}) * natural(~std::uint64_t{0}) + natural(5);  // (2^64-1)² + 5
  EXPECT_EQ(big.bit_length(), 128);
  const natural_division d = divide(big, natural(~std::uint64_t{0}));
  EXPECT_TRUE(d.quotient == natural(~std::uint64_t{0}));
  EXPECT_TRUE(d.remainder == natural(5));
  EXPECT_TRUE(greatest_common_divisor(natural(12).shifted_left(100), natural(18).shifted_left(90)) ==
              natural(6).shifted_left(90));
  EXPECT_EQ(compare(big - natural(5), natural(~std::uint64_t{0}) * natural(~std::uint64_t{0})), 0);
  EXPECT_EQ(big.shifted_right(127).low_word(), 1u);
}

TEST(exact_number, rounds_to_the_nearest_double) {
  struct row {
    const char* what;
    exact_number value;
    double expected;
  };
  const row rows[] = {
      {"a tie down to even", exact_of((std::uint64_t{1} << 53) + 1, -53), 1.0},
      {"a tie up to even", exact_of((std::uint64_t{1} << 53) + 3, -53), 1.0 + 0x1p-51},
      {"past a tie by far below", exact_of((std::uint64_t{1} << 53) + 1, -53) + exact_of(1, -3000),
       1.0 + 0x1p-52},
      {"half the smallest subnormal", exact_of(1, -1075), 0.0},
      {"beyond the overflow threshold", exact_of((std::uint64_t{1} << 54) - 1, 970), infinity},
      {"a value of many words", power_of_three(200), 2.6561398887587478e95},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(bits(nearest_double(r.value)), bits(r.expected));
  }
}

// The quotient's candidate is held against the boundaries, ties included.
TEST(exact_number, rounds_a_quotient_at_its_ties) {
  EXPECT_EQ(nearest_double_of_quotient(exact_of(1, 0), exact_of(3, 0)), 1.0 / 3);
  // (2^53 + 1)/2^53 · 3/3: a tie, to even.
  const exact_number three = exact_of(3, 0);
  EXPECT_EQ(nearest_double_of_quotient(exact_of((std::uint64_t{1} << 53) + 1, -53) * three, three), 1.0);
  EXPECT_EQ(nearest_double_of_quotient(exact_of((std::uint64_t{1} << 53) + 3, -53) * three, three),
            1.0 + 0x1p-51);
  EXPECT_EQ(nearest_double_of_quotient(exact_of(1, 0), exact_of(1, 1076)), 0.0);
}

// x^(a/b) is a short dyadic number exactly when x = 2^z c^b (with V = 1),
// b divides z, and c^a is short; every other case gives nothing.
TEST(exact_number, finds_the_powers_that_are_short_dyadic_numbers) {
  struct row {
    const char* what;
    exact_number numerator, denominator, a, b;
    std::optional<double> expected;
  };
  const exact_number one = exact_of(1, 0);
  const row rows[] = {
      {"(1/2)^3", one, exact_of(2, 0), exact_of(3, 0), one, 0.125},
      {"(1/4)^(1/2)", one, exact_of(4, 0), one, exact_of(2, 0), 0.5},
      {"(1/2)^(1/2) is irrational", one, exact_of(2, 0), one, exact_of(2, 0), std::nullopt},
      {"(9/16)^(3/2)", exact_of(9, 0), exact_of(16, 0), exact_of(3, 0), exact_of(2, 0), 27.0 / 64},
      {"(5/8)^2 (γ = 1.5)", exact_of(5, 0), exact_of(8, 0), exact_of(2, 0), one, 0.390625},
      {"(1/3)^2 is no dyadic number", one, exact_of(3, 0), exact_of(2, 0), one, std::nullopt},
      {"3^81 is too long", exact_of(3, 0), one, exact_of(81, 0), one, std::nullopt},
      {"(3^40)^(1/40) = 3", power_of_three(40), one, one, exact_of(40, 0), 3.0},
      {"(2^-1075)^1, a midpoint", one, exact_of(1, 1075), one, one, 0.0},
      // An exponent with a common factor, reduced first: (1/16)^(6/8) = 1/8.
      {"(1/16)^(6/8)", one, exact_of(16, 0), exact_of(6, 0), exact_of(8, 0), 0.125},
      {"2^(2^70) beyond every exponent", exact_of(2, 0), one, exact_of(1, 70), one, infinity},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::optional<exact_number> power = short_dyadic_power(r.numerator, r.denominator, r.a, r.b);
    ASSERT_EQ(power.has_value(), r.expected.has_value());
    if (power) {
      EXPECT_EQ(bits(nearest_double(*power)), bits(*r.expected));
    }
  }
}

}  // namespace
}  // namespace norvi::flow
