// The arithmetic of unstored values: IEEE double results inside the double
// range, a wide exponent range beyond it, traps where the run must end.
#include "flow/wide_real.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "doubles.h"
#include "test_window.h"

namespace norvi::flow {
namespace {

using testing::bits;
using testing::infinity;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double smallest_subnormal = std::numeric_limits<double>::denorm_min();

wide_real w(double value) { return wide_real::from_double(value); }

// 2^k exactly, for any k of the wide range.
wide_real power_of_two(std::int64_t k) {
  return wide_real::from_parts({wide_category::finite, false, std::uint64_t{1} << 63, k - 63});
}

// significand × 2^exponent exactly, with up to 64 significant bits.
wide_real exact(std::uint64_t significand, std::int64_t exponent, bool negative = false) {
  return wide_real::from_parts({wide_category::finite, negative, significand, exponent});
}


// A random double with a random exponent in [low, high].
double random_double(std::mt19937_64& random, int low, int high) {
  const std::uint64_t fraction = random() & ((std::uint64_t{1} << 52) - 1);
  const int exponent = std::uniform_int_distribution<int>(low, high)(random);
  const double unit = std::bit_cast<double>((std::uint64_t{1023} << 52) | fraction);
  const double value = std::ldexp(unit, exponent);
  return (random() & 1) != 0 ? -value : value;
}

bool is_normal_result(double value) {
  return std::isfinite(value) && std::fabs(value) > std::numeric_limits<double>::min();
}

struct binary_operation {
  const char* name;
  std::function<double(double, double)> native;
  std::function<wide_real(const wide_real&, const wide_real&)> wide;
  int exponent_spread;  // how far apart the operands' exponents are drawn
};

// Inside the double range every operation gives the native double result,
// bit for bit, also when the operands are taken through the general path by
// scaling them out of the double range by an exact power of two and back.
TEST(wide_real, matches_native_doubles_inside_the_double_range) {
  const binary_operation operations[] = {
      {"+", [](double a, double b) { return a + b; },
       [](const wide_real& a, const wide_real& b) { return a + b; }, 70},
      {"-", [](double a, double b) { return a - b; },
       [](const wide_real& a, const wide_real& b) { return a - b; }, 70},
      {"*", [](double a, double b) { return a * b; },
       [](const wide_real& a, const wide_real& b) { return a * b; }, 600},
      {"/", [](double a, double b) { return a / b; },
       [](const wide_real& a, const wide_real& b) { return a / b; }, 600},
  };
  std::mt19937_64 random(20240611);
  for (const binary_operation& operation : operations) {
    SCOPED_TRACE(operation.name);
    int compared = 0;
    for (int i = 0; i < 200000; ++i) {
      const int spread = operation.exponent_spread / 2;
      double a = random_double(random, -spread, spread);
      double b = random_double(random, -spread, spread);
      if (i % 7 == 0) b = -a * (1 + std::ldexp(static_cast<double>(random() % 64), -52));  // cancellation
      const double expected = operation.native(a, b);
      if (!is_normal_result(expected) && !(operation.exponent_spread == 70 && std::isfinite(expected)))
        continue;
      ++compared;
      ASSERT_EQ(bits(operation.wide(w(a), w(b)).store()), bits(expected)) << a << ' ' << b;
      const bool additive = operation.exponent_spread == 70;
      const std::int64_t k = (i % 2 == 0) ? 2000 : -2000;
      const wide_real scaled_a = w(a) * power_of_two(k);
      const wide_real scaled_b = additive ? w(b) * power_of_two(k) : w(b);
      ASSERT_EQ(bits((operation.wide(scaled_a, scaled_b) * power_of_two(-k)).store()), bits(expected))
          << "scaled " << a << ' ' << b;
    }
    EXPECT_GT(compared, 100000);
  }
}

TEST(wide_real, square_root_matches_native_inside_the_double_range) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 200000; ++i) {
    const double a = std::fabs(random_double(random, -1074 + 52, 1023));
    const double expected = std::sqrt(a);
    ASSERT_EQ(bits(sqrt(w(a)).store()), bits(expected)) << a;
    const std::int64_t k = (i % 2 == 0) ? 4000 : -4000;
    ASSERT_EQ(bits((sqrt(w(a) * power_of_two(k)) * power_of_two(-k / 2)).store()), bits(expected))
        << "scaled " << a;
  }
  EXPECT_EQ(bits(sqrt(w(-0.0)).store()), bits(-0.0));
  EXPECT_EQ(sqrt(w(infinity)).store(), infinity);
  EXPECT_EQ(sqrt(exact(1, -1074)).store(), std::sqrt(smallest_subnormal));
}

// Values beyond the double range stay wide until they are stored.
TEST(wide_real, keeps_the_extended_exponent_range_until_stored) {
  const double huge = std::numeric_limits<double>::max();
  EXPECT_EQ(((w(huge) * w(4.0)) / w(8.0)).store(), huge / 2);
  EXPECT_EQ(((w(huge) + w(huge)) - w(huge)).store(), huge);
  const double tiny = std::numeric_limits<double>::min();
  EXPECT_EQ(((w(tiny) * w(tiny)) * power_of_two(2000)).store(), std::ldexp(1.0, 2000 - 2044));
  EXPECT_EQ(((w(1e-300) * w(1e-300)) / w(1e-300)).store(), 1e-300);
  // The largest wide value and a step beyond it.
  const wide_real largest = exact(~std::uint64_t{0} << 11, wide_max_exponent - 63);
  EXPECT_EQ(((largest / power_of_two(wide_max_exponent)) * w(0.5)).store(), 1.0 - std::ldexp(1.0, -53));
  EXPECT_EQ(testing::report_of([&] { (largest * w(1.0 + std::ldexp(1.0, -52))).store(); }),
            "M6104: MATH\r\n- floating-point error: overflow");
  EXPECT_EQ(testing::report_of([&] { (power_of_two(wide_max_exponent) * w(2.0)).store(); }),
            "M6104: MATH\r\n- floating-point error: overflow");
  // Below the wide range: subnormal steps of 2^-16445, then zero, silently.
  EXPECT_EQ(testing::report_of([&] {
              EXPECT_EQ(((power_of_two(wide_min_exponent) * w(0.5)) * power_of_two(16383)).store(), 1.0);
              EXPECT_EQ((power_of_two(wide_min_quantum) * w(0.5)).store(), 0.0);
              EXPECT_EQ(((power_of_two(wide_min_quantum) * w(0.75)) * power_of_two(16445)).store(), 1.0);
            }),
            "");
}

// A tiny store rounds once from the unstored value to the subnormal steps,
// ties to even; beyond the double range the store traps.
TEST(wide_real, store_rounds_tiny_values_and_traps_overflow) {
  struct store_case {
    const char* value;
    wide_real input;
    double stored;  // NaN: the overflow report
  };
  const double largest = std::numeric_limits<double>::max();
  const store_case cases[] = {
      {"half the smallest subnormal: tie to zero", exact(1, -1075), 0.0},
      {"just above half the smallest subnormal", exact((std::uint64_t{1} << 63) + 1, -1075 - 63),
       smallest_subnormal},
      {"three halves: tie to two", exact(3, -1075), 2 * smallest_subnormal},
      {"five halves: tie to two", exact(5, -1075), 2 * smallest_subnormal},
      {"negative and tiny", exact(1, -1080, true), -0.0},
      {"just below the smallest normal", exact((std::uint64_t{1} << 53) - 1, -1022 - 53),
       std::numeric_limits<double>::min()},
      {"64 significant bits in the normal range", exact(~std::uint64_t{0}, -63), 2.0},
      {"64 bits rounding down to the largest double", exact((~std::uint64_t{0} << 11) | 0x3ff, 1024 - 64),
       largest},
      {"the largest double and half a step: tie to overflow", exact((~std::uint64_t{0} << 10), 1024 - 64),
       nan},
      {"beyond the double range", w(largest) * w(2.0), nan},
      {"an infinity", w(infinity), infinity},
  };
  for (const store_case& c : cases) {
    SCOPED_TRACE(c.value);
    double stored = 0.0;
    const std::string report = testing::report_of([&] { stored = c.input.store(); });
    if (std::isnan(c.stored)) {
      EXPECT_EQ(report, "M6104: MATH\r\n- floating-point error: overflow");
    } else {
      EXPECT_EQ(report, "");
      EXPECT_EQ(bits(stored), bits(c.stored));
    }
  }
  EXPECT_TRUE(std::isnan(w(nan).store()));
}

// The exact product of two doubles lies just above half the smallest
// subnormal; rounded to 53 bits first it becomes that half, which the store
// then rounds to even. The native single rounding gives the subnormal.
TEST(wide_real, a_tiny_result_is_rounded_to_53_bits_before_the_store) {
  const double a = std::ldexp(1.0 + std::ldexp(1.0, -52), -500);
  const double b = std::ldexp(1.0 - std::ldexp(1.0, -53), -575);
  EXPECT_EQ(a * b, smallest_subnormal);
  EXPECT_EQ(bits((w(a) * w(b)).store()), bits(0.0));
}

// An unrounded operand exactly halfway between two doubles: a far smaller
// addend decides the direction, however far below it lies.
TEST(wide_real, far_smaller_operand_decides_a_tie) {
  const wide_real halfway = exact((std::uint64_t{1} << 63) + (std::uint64_t{1} << 10), -63);
  const double one_up = 1.0 + std::ldexp(1.0, -52);
  for (std::int64_t below : {-70, -120, -200, -5000}) {
    SCOPED_TRACE(below);
    EXPECT_EQ((halfway - power_of_two(below)).store(), 1.0);
    EXPECT_EQ((halfway + power_of_two(below)).store(), one_up);
    EXPECT_EQ((power_of_two(below) - halfway).store(), -1.0);
  }
  EXPECT_EQ(halfway.store(), 1.0);  // the tie itself goes to even
}

TEST(wide_real, traps_invalid_operations_and_division_by_zero) {
  const std::string invalid = "M6101: MATH\r\n- floating-point error: invalid";
  const std::string divide_by_zero = "M6103: MATH\r\n- floating-point error: divide by zero";
  struct special_case {
    const char* operation;
    std::function<wide_real()> compute;
    std::string report;
    double result;  // when no report
  };
  const special_case cases[] = {
      {"0 / 0", [] { return w(0.0) / w(0.0); }, invalid, 0},
      {"inf - inf", [] { return w(infinity) - w(infinity); }, invalid, 0},
      {"inf + -inf", [] { return w(infinity) + w(-infinity); }, invalid, 0},
      {"0 * inf", [] { return w(0.0) * w(infinity); }, invalid, 0},
      {"inf / inf", [] { return w(-infinity) / w(infinity); }, invalid, 0},
      {"sqrt(-1)", [] { return sqrt(w(-1.0)); }, invalid, 0},
      {"sqrt(-inf)", [] { return sqrt(w(-infinity)); }, invalid, 0},
      {"sqrt of a negative wide value", [] { return sqrt(w(-1e300) * w(1e300)); }, invalid, 0},
      {"1 / 0", [] { return w(1.0) / w(0.0); }, divide_by_zero, 0},
      {"-1 / 0", [] { return w(-1.0) / w(0.0); }, divide_by_zero, 0},
      {"wide / -0", [] { return (w(1e300) * w(1e300)) / w(-0.0); }, divide_by_zero, 0},
      {"subnormal / 0", [] { return w(smallest_subnormal) / w(0.0); }, divide_by_zero, 0},
      {"inf / 0", [] { return w(infinity) / w(0.0); }, "", infinity},
      {"inf + 1", [] { return w(infinity) + w(1.0); }, "", infinity},
      {"1 / inf", [] { return w(1.0) / w(-infinity); }, "", -0.0},
      {"NaN / 0", [] { return w(nan) / w(0.0); }, "", nan},
      {"NaN * inf", [] { return w(nan) * w(infinity); }, "", nan},
      {"0 * -5", [] { return w(0.0) * w(-5.0); }, "", -0.0},
      {"-0 + -0", [] { return w(-0.0) + w(-0.0); }, "", -0.0},
      {"x - x", [] { return w(3.0) - w(3.0); }, "", 0.0},
      {"tiny * tiny", [] { return w(1e-300) * w(1e-300); }, "", 0.0},
  };
  for (const special_case& c : cases) {
    SCOPED_TRACE(c.operation);
    double stored = 0.0;
    EXPECT_EQ(testing::report_of([&] { stored = c.compute().store(); }), c.report);
    if (!c.report.empty()) continue;
    if (std::isnan(c.result))
      EXPECT_TRUE(std::isnan(stored));
    else
      EXPECT_EQ(bits(stored), bits(c.result));
  }
}

// x · 2^k / y rounded once to 53 bits, for a 64-bit x with its top bit set
// and a positive normal double y, worked out by long division of integers;
// nullopt beyond the normal doubles.
std::optional<double> exact_quotient(std::uint64_t x, int k, double y) {
  int y_exponent = 0;
  const auto y_significand = static_cast<std::uint64_t>(std::ldexp(std::frexp(y, &y_exponent), 64));
  const int shift = x >= y_significand ? 63 : 64;  // a quotient of exactly 64 bits
  const unsigned __int128 dividend = static_cast<unsigned __int128>(x) << shift;
  const auto quotient = static_cast<std::uint64_t>(dividend / y_significand);
  const bool sticky = dividend % y_significand != 0;
  std::uint64_t kept = quotient >> 11;
  const std::uint64_t rest = quotient & 0x7ff;
  if (rest > 0x400 || (rest == 0x400 && (sticky || (kept & 1) != 0))) ++kept;
  // quotient · 2^(k - shift - y_exponent + 64) with kept = quotient / 2^11.
  const double result = std::ldexp(static_cast<double>(kept), k - shift - (y_exponent - 64) + 11);
  if (!is_normal_result(result) || std::fabs(result) >= std::ldexp(1.0, 1023)) return std::nullopt;
  return result;
}

// An unstored value divided by a double, as the area ratio divides its
// power by the Mach number: random values, quotients next to a power of
// two, values within a tiny part of a
// step of a tie, exact ties at the 53rd bit (y = d 2^j and x = (2q + 1) d
// 2^m) and their neighbours, both signs.
TEST(wide_real, divides_an_unstored_value_by_a_double_rounded_once) {
  std::mt19937_64 random(6401);
  int compared = 0;
  for (int i = 0; i < 200000; ++i) {
    std::uint64_t x = random() | (std::uint64_t{1} << 63);
    double y = std::fabs(random_double(random, -60, 60));
    const int k = static_cast<int>(random() % 200) - 100 - 63;
    if (i % 4 == 3) {
      // Quotients just below and just above a power of two, where the step
      // of the result changes.
      const std::uint64_t y_significand = (random() >> 11) | (std::uint64_t{1} << 52);
      const std::uint64_t offset = random() % 4096;
      x = (y_significand << 11) + ((random() & 1) != 0 ? offset : 0 - offset);
      if (x < (std::uint64_t{1} << 63)) x = (x << 1) | 1;
      y = std::ldexp(static_cast<double>(y_significand), static_cast<int>(random() % 40) - 72);
    } else if (i % 3 == 1) {
      // Within a 2^-10 part of a step of a tie: x is (2q + 1) y_significand
      // cut to 64 bits, rounded down or up.
      const std::uint64_t q = (random() >> 11) | (std::uint64_t{1} << 52);
      const std::uint64_t y_significand = (random() >> 11) | (std::uint64_t{1} << 52) | 1;
      const unsigned __int128 tie = static_cast<unsigned __int128>(2 * q + 1) * y_significand;
      const int cut = 128 - std::countl_zero(static_cast<std::uint64_t>(tie >> 64)) - 64;
      x = static_cast<std::uint64_t>(tie >> cut) + (random() & 1);
      if (x < (std::uint64_t{1} << 63)) continue;  // carried out of 64 bits
      y = std::ldexp(static_cast<double>(y_significand), static_cast<int>(random() % 40) - 72);
    } else if (i % 3 == 2) {
      const std::uint64_t odd_factors[] = {1, 3, 5, 7, 9, 11, 13, 15, 101, 1023};
      const std::uint64_t d = odd_factors[random() % 10];
      const std::uint64_t q = (random() >> 11) | (std::uint64_t{1} << 52);
      const unsigned __int128 tie = static_cast<unsigned __int128>(2 * q + 1) * d;  // below 2^64
      x = static_cast<std::uint64_t>(tie) << std::countl_zero(static_cast<std::uint64_t>(tie));
      x += static_cast<std::uint64_t>(static_cast<int>(random() % 3) - 1);  // the tie or a neighbour
      x |= std::uint64_t{1} << 63;
      y = std::ldexp(static_cast<double>(d), static_cast<int>(random() % 40) - 20);
    }
    const std::optional<double> expected = exact_quotient(x, k, y);
    if (!expected) continue;
    for (const bool negative : {false, true}) {
      for (const bool negative_y : {false, true}) {
        SCOPED_TRACE(::testing::Message() << std::hex << x << std::dec << " * 2^" << k << " / " << y);
        const double quotient = (exact(x, k, negative) / w(negative_y ? -y : y)).store();
        const double magnitude = negative != negative_y ? -*expected : *expected;
        ASSERT_EQ(bits(quotient), bits(magnitude));
      }
    }
    ++compared;
  }
  EXPECT_GT(compared, 100000);
}

TEST(wide_real, converts_integers_exactly) {
  const std::int64_t big = (std::int64_t{1} << 62) + 1;
  EXPECT_EQ((wide_real::from_integer(big) - wide_real::from_integer(big - 1)).store(), 1.0);
  EXPECT_EQ(wide_real::from_integer(std::numeric_limits<std::int64_t>::min()).store(), -0x1p63);
  EXPECT_EQ(wide_real::from_integer(-2147483649).store(), -2147483649.0);
  EXPECT_EQ(wide_real::from_integer((std::int64_t{1} << 53) + 1).store(), 0x1p53);  // ties to even
}

// A value off the double grid keeps every bit of its 64-bit significand,
// its sign and its exponent, whatever the significand's bits would mean as a
// double, and its first operation rounds it once to 53 bits.
TEST(wide_real, off_grid_values_keep_every_bit) {
  const std::uint64_t significands[] = {0x8000'0000'0000'0001, 0xffff'ffff'ffff'ffff, 0xfff0'0000'0000'0801,
                                        0x8000'0000'0000'07ff, 0xc000'0000'0000'0400};
  const std::int64_t leading_exponents[] = {wide_min_exponent,    -1100, -1022, -1, 0, 1022, 1100,
                                            wide_max_exponent - 1};
  for (const std::uint64_t significand : significands) {
    for (const std::int64_t leading : leading_exponents) {
      for (const bool negative : {false, true}) {
        SCOPED_TRACE(::testing::Message() << std::hex << significand << std::dec << " * 2^" << leading);
        const wide_real value = exact(significand, leading - 63, negative);
        const wide_parts parts = value.parts();
        EXPECT_EQ(parts.category, wide_category::finite);
        EXPECT_EQ(parts.negative, negative);
        EXPECT_EQ(parts.significand, significand);
        EXPECT_EQ(parts.exponent, leading - 63);
        // 53 bits, to nearest with ties to even; a carry out of them doubles.
        const std::uint64_t rest = significand & 0x7ff, kept = significand >> 11;
        const std::uint64_t rounded = kept + ((rest > 0x400 || (rest == 0x400 && (kept & 1) != 0)) ? 1 : 0);
        const wide_parts product = (value * w(1.0)).parts();
        const bool carried = rounded == (std::uint64_t{1} << 53);
        EXPECT_EQ(product.significand, carried ? std::uint64_t{1} << 63 : rounded << 11);
        EXPECT_EQ(product.exponent, leading - 63 + (carried ? 1 : 0));
        EXPECT_EQ(product.negative, negative);
        EXPECT_EQ(bits((value - value).store()), bits(0.0));
        // Stored within the normal doubles, it is rounded the same way.
        if (leading >= -1022 && leading <= 1022) {
          const double magnitude = std::ldexp(static_cast<double>(rounded), static_cast<int>(leading) - 52);
          EXPECT_EQ(bits(value.store()), bits(negative ? -magnitude : magnitude));
        }
      }
    }
  }
}

}  // namespace
}  // namespace norvi::flow
