// The multi-word arithmetic of the point relations: each operation and each
// function within its stated bound, held against the same at four times the
// words; the rounding to a double at its hard places; the rounding test.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "flow/correct_rounding.h"
#include "flow/long_float.h"
#include "flow/precise_ball.h"
#include "flow/precise_kernels.h"
#include "doubles.h"

namespace norvi::flow {
namespace {

using testing::bits;
using testing::from_bits;
using testing::infinity;

// The same value with more words, exactly.
template <int Wide, int W>
long_float<Wide> widened(const long_float<W>& x) {
  static_assert(Wide >= W);
  long_float<Wide> wide;
  for (int i = 0; i < W; ++i) wide.words[Wide - W + i] = x.words[i];
  wide.exponent = x.exponent - 64 * (Wide - W);
  wide.negative = x.negative;
  return wide;
}

// |a - b| / |b| in units of 2^-64W (W the narrow word count), from the
// difference at the wide count.
template <int W, int Wide>
double error_in_units(const long_float<W>& a, const long_float<Wide>& b) {
  const long_float<Wide> difference = widened<Wide>(a) - b;
  if (difference.is_zero()) return 0;
  const double ratio =
      std::ldexp(long_float_detail::leading_bits(difference) / long_float_detail::leading_bits(b),
                 static_cast<int>(difference.leading_exponent() - b.leading_exponent()));
  return std::ldexp(ratio, 64 * W);
}

std::mt19937_64& generator() {
  static std::mt19937_64 rng(20251219);
  return rng;
}

double uniform(double low, double high) {
  return std::uniform_real_distribution<double>(low, high)(generator());
}

// A double with a random significand and a binary exponent in [low, high].
double random_double(int low, int high) {
  return std::ldexp(1.0 + uniform(0, 1), std::uniform_int_distribution<int>(low, high)(generator()));
}

// A random value of W words: a double's top bits and random low words.
template <int W>
long_float<W> random_long(double top) {
  long_float<W> x = from_double<W>(top);
  for (int i = 0; i + 1 < W; ++i) x.words[i] = generator()();
  return x;
}

// ---- Operations ----------------------------------------------------------------------

TEST(long_float, converts_doubles_and_integers_exactly) {
  for (const double value : {1.0, -2.5, 0x1p-1074, 0x1.fffffffffffffp1023, 0x1p-1022, 3.0e-310, 1e300}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(bits(nearest_double(from_double<2>(value))), bits(value));
    EXPECT_EQ(bits(rough_double(from_double<2>(value))), bits(std::fabs(value) < 0x1p-1022 ? 0.0 : value));
  }
  EXPECT_EQ(nearest_double(from_integer<2>(0xffff'ffff'ffff'ffff, -64)), 1.0);  // rounds up to 1
  EXPECT_TRUE(from_double<2>(0.0).is_zero());
}

// The double nearest to a long value, at the places where rounding turns:
// ties to even, just below and above a tie, the carry into the next binade,
// the subnormals, the smallest subnormal's half and the edge of infinity.
TEST(long_float, rounds_to_the_nearest_double_at_the_hard_places) {
  struct row {
    const char* what;
    std::uint64_t significand;  // · 2^exponent
    std::int64_t exponent;
    double expected;
  };
  const row rows[] = {
      {"a tie rounds down to even", (std::uint64_t{1} << 53) + 1, -53, 1.0},
      {"a tie rounds up to even", (std::uint64_t{1} << 53) + 3, -53, 1.0 + 0x1p-51},
      {"below a tie", (std::uint64_t{1} << 54) + 1, -54, 1.0},
      {"above a tie", (std::uint64_t{1} << 54) + 3, -54, 1.0 + 0x1p-52},
      {"the carry into 2", (std::uint64_t{1} << 54) - 1, -53, 2.0},
      {"a subnormal tie", 3, -1075, 0x1p-1073},
      {"half the smallest subnormal", 1, -1075, 0.0},
      {"just above half of it", 3, -1076, 0x1p-1074},
      {"below the overflow threshold", (std::uint64_t{1} << 55) - 3, 969, 0x1.fffffffffffffp1023},
      {"the overflow threshold", (std::uint64_t{1} << 54) - 1, 970, infinity},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(bits(nearest_double(from_integer<2>(r.significand, r.exponent))), bits(r.expected));
    // A sticky bit far below makes a tie round up.
    long_float<2> sticky = from_integer<2>(r.significand, r.exponent);
    sticky.words[0] |= 1;
    if (r.significand % 2 == 1 && r.significand < (std::uint64_t{1} << 60)) {
      EXPECT_GE(nearest_double(sticky), r.expected);
    }
  }
}

// The bounds of add, subtract, multiply, divide and square root, on random
// operands of all sizes, cancellation included (its error is relative to the
// result, so a difference of close operands is exact).
TEST(long_float, operations_stay_within_their_bounds) {
  double worst[5] = {};
  for (int i = 0; i < 20000; ++i) {
    const double x = random_double(-60, 60);
    const double y = i % 7 == 0 ? x * (1 + uniform(-1e-10, 1e-10)) : random_double(-60, 60);
    const long_float<2> a = random_long<2>(x);
    const long_float<2> b = i % 2 == 0 ? random_long<2>(y) : -random_long<2>(y);
    const long_float<8> a8 = widened<8>(a);
    const long_float<8> b8 = widened<8>(b);
    const double errors[5] = {error_in_units(a + b, a8 + b8), error_in_units(a - b, a8 - b8),
                              error_in_units(a * b, a8 * b8), error_in_units(a / b, a8 / b8),
                              error_in_units(sqrt(magnitude(a)), sqrt(magnitude(a8)))};
    for (int k = 0; k < 5; ++k) worst[k] = std::max(worst[k], errors[k]);
  }
  EXPECT_LE(worst[0], operation_error);
  EXPECT_LE(worst[1], operation_error);
  EXPECT_LE(worst[2], operation_error);
  EXPECT_LE(worst[3], division_error<2>());
  EXPECT_LE(worst[4], square_root_error);
}

// ---- The functions -------------------------------------------------------------------

struct kernel_case {
  const char* name;
  std::function<long_float<2>(const long_float<2>&)> narrow;
  std::function<long_float<8>(const long_float<8>&)> wide;
  double bound;
  std::function<double()> argument;
};

// Each function against itself at 8 words, over arguments spread where its
// reductions change way: both sides of the table steps, the ends of the
// reduced ranges, near 1, tiny and huge.
TEST(precise_kernels, stay_within_their_bounds) {
  const kernel_case cases[] = {
      {"exp", exp_kernel<2>, exp_kernel<8>, exp_error<2>(),
       [] {
         const int way = static_cast<int>(generator()() % 4);
         if (way == 0) return uniform(-745, 710);
         if (way == 1) return uniform(-2048, 2048);
         if (way == 2) return random_double(-80, 0) * (generator()() % 2 ? 1 : -1);
         return std::round(uniform(-100, 100)) * 0.34657359027997264 + uniform(-1e-9, 1e-9);
       }},
      {"log", log_kernel<2>, log_kernel<8>, log_error,
       [] {
         const int way = static_cast<int>(generator()() % 4);
         if (way == 0) return random_double(-1000, 1000);
         if (way == 1) return 1 + uniform(-1, 1) * std::ldexp(1, -static_cast<int>(generator()() % 60));
         if (way == 2) return (generator()() % 2 ? 4.0 / 3 : 2.0 / 3) * (1 + uniform(-1e-12, 1e-12));
         return (std::round(uniform(43, 85)) + uniform(-0.5001, -0.4999)) / 64;
       }},
      {"log1p", log1p_kernel<2>, log1p_kernel<8>, log1p_error,
       [] {
         const int way = static_cast<int>(generator()() % 4);
         if (way == 0) return random_double(-300, 0);
         if (way == 1) return random_double(-8, 8);
         if (way == 2) return (1.0 / 3) * (1 + uniform(-1e-12, 1e-12));
         return random_double(0, 1000);
       }},
      {"atan", atan_kernel<2>, atan_kernel<8>, atan_error,
       [] {
         const int way = static_cast<int>(generator()() % 4);
         if (way == 0) return random_double(-20, 20) * (generator()() % 2 ? 1 : -1);
         if (way == 1) return 1 + uniform(-1e-9, 1e-9);
         if (way == 2) return std::round(uniform(1, 64)) / 64 + uniform(-1e-12, 1e-12);
         return generator()() % 2 ? random_double(-600, -30) : random_double(30, 600);
       }},
  };
  for (const kernel_case& c : cases) {
    SCOPED_TRACE(c.name);
    double worst = 0;
    for (int i = 0; i < 3000; ++i) {
      const double argument = c.argument();
      const long_float<2> x = random_long<2>(argument);
      const double error = error_in_units(c.narrow(x), c.wide(widened<8>(x)));
      worst = std::max(worst, error);
      if (error > c.bound) {
        ADD_FAILURE() << c.name << "(" << argument << ") is " << error << " units off";
        break;
      }
    }
    EXPECT_LE(worst, c.bound);
  }
}

TEST(precise_kernels, take_their_exact_values) {
  EXPECT_EQ(nearest_double(exp_kernel(long_float<2>{})), 1.0);
  EXPECT_TRUE(log_kernel(from_double<2>(1.0)).is_zero());
  EXPECT_TRUE(log1p_kernel(long_float<2>{}).is_zero());
  EXPECT_TRUE(atan_kernel(long_float<2>{}).is_zero());
  EXPECT_EQ(nearest_double(pi_constant<2>()), 3.141592653589793);
  // π to 40 digits, at 4 words.
  const long_float<4> pi_digits =
      from_integer<4>(3141592653589793238ULL) / from_integer<4>(1000000000000000000ULL);
  EXPECT_LT(error_in_units(pi_constant<2>(), widened<4>(pi_constant<2>())), 1e-9);
  EXPECT_LT(std::fabs(rough_double(pi_constant<4>() - pi_digits)), 1e-18);
}

// ---- Balls and the rounding test -------------------------------------------------------

TEST(correct_rounding, decides_only_what_the_bounds_decide) {
  // 1 + 2^-53 (a midpoint) with no error is undecided; a hair above it, it
  // rounds up once the radius is below the hair.
  const long_float<2> midpoint = from_integer<2>((std::uint64_t{1} << 53) + 1, -53);
  EXPECT_FALSE(decided_double(ball<2>{midpoint, 0}).has_value());
  long_float<2> above = midpoint;
  above.words[0] = 1 << 20;  // 2^-107 above the midpoint
  EXPECT_EQ(decided_double(ball<2>{above, 1}), 1.0 + 0x1p-52);
  EXPECT_FALSE(decided_double(ball<2>{above, 0x1p24}).has_value());
  // A value beyond the largest double rounds to infinity when its whole
  // interval is beyond 2^1024 - 2^970.
  EXPECT_EQ(decided_double(ball<2>{from_integer<2>(1, 1024), 4}), infinity);
  EXPECT_EQ(decided_double(ball<2>{from_integer<2>(3, -1076), 4}), 0x1p-1074);
  EXPECT_EQ(decided_double(ball<2>{{}, 0}), 0.0);
  EXPECT_FALSE(decided_double(ball<2>::undecided()).has_value());
}

TEST(correct_rounding, compares_what_the_bounds_separate) {
  const ball<2> one = exact_ball<2>(1.0);
  EXPECT_EQ(sign_of(comparison<2>{one, one}), 0);
  EXPECT_EQ(sign_of(comparison<2>{exact_ball<2>(1.0 + 0x1p-52), one}), 1);
  const ball<2> near_one{from_integer<2>(1), 16};  // 1 ± 2^-124
  EXPECT_EQ(sign_of(comparison<2>{near_one, exact_ball<2>(1.0 + 0x1p-52)}), -1);
  EXPECT_EQ(sign_of(comparison<2>{near_one, one}), undecided_sign);
}

}  // namespace
}  // namespace norvi::flow
