// real_power: its special cases, its accuracy, and the floating-point
// setting of its caller.
#include "flow/real_power.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "flow/fp_control.h"
#include "real_power_reference_cases.h"
#include "test_window.h"

namespace norvi::flow {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

double power(double x, double y) { return real_power(wide_real::from_double(x), y).store(); }

std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// The unrounded result as a long double (it has at most 64 significant bits).
long double unrounded_power(double x, double y) {
  const wide_parts parts = real_power(wide_real::from_double(x), y).parts();
  const long double magnitude =
      std::ldexp(static_cast<long double>(parts.significand), static_cast<int>(parts.exponent));
  return parts.negative ? -magnitude : magnitude;
}

TEST(real_power, special_cases) {
  struct special_case {
    double x, y, result;
  };
  const double odd = 3.0, even = 4.0, fraction = 0.5;
  const special_case cases[] = {
      {2.0, 0.0, 1.0},
      {0.0, 0.0, 1.0},
      {infinity, -0.0, 1.0},
      {-7.5, 0.0, 1.0},
      {nan, 0.0, nan},
      {nan, 1.0, nan},
      {1.0, nan, nan},
      {0.0, nan, nan},
      {0.0, 2.5, 0.0},
      {0.0, odd, 0.0},
      {-0.0, even, 0.0},
      {-0.0, fraction, 0.0},
      {-0.0, infinity, 0.0},
      {0.0, -2.5, infinity},
      {-0.0, -even, infinity},
      {-0.0, -infinity, infinity},
      {-0.0, odd, -0.0},
      {-0.0, -odd, -infinity},
      {-2.0, fraction, -nan},
      {-8.0, 1.0 / 3.0, -nan},
      {2.0, infinity, infinity},
      {-2.0, infinity, infinity},
      {0.5, infinity, 0.0},
      {-0.5, infinity, 0.0},
      {2.0, -infinity, 0.0},
      {0.5, -infinity, infinity},
      {1.0, infinity, -nan},
      {-1.0, -infinity, -nan},
      {infinity, 0.5, infinity},
      {infinity, -0.5, 0.0},
      {-infinity, even, infinity},
      {-infinity, odd, -infinity},
      {-infinity, fraction, infinity},
      {-infinity, -even, 0.0},
      {-infinity, -odd, -0.0},
      {-2.0, odd, -8.0},
      {-2.0, even, 16.0},
      {-2.0, -odd, -0.125},
      {-2.0, 1e300, infinity},  // an even integer beyond 2^53
      {-0.5, 1e300, 0.0},
  };
  for (const special_case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << " ** " << c.y);
    const double result = power(c.x, c.y);
    if (std::isnan(c.result)) {
      EXPECT_TRUE(std::isnan(result));
      if (std::signbit(c.result)) {
        EXPECT_TRUE(std::signbit(result)) << "the NaN has its sign bit set";
      }
    } else {
      EXPECT_EQ(bits(result), bits(c.result));
    }
  }
}

TEST(real_power, examples) {
  EXPECT_TRUE(std::isnan(power(-8.0, 1.0 / 3.0)));
  EXPECT_EQ(power(-2.0, 3.0), -8.0);
  EXPECT_EQ(power(0.0, -1.0), infinity);
  EXPECT_EQ(power(2.0, 0.0), 1.0);
  EXPECT_EQ(power(0.0, 0.0), 1.0);
}

// A base outside the double range, as the relations pass it unstored, and a
// base that is a subnormal of the wide format, which counts as zero.
TEST(real_power, takes_wide_bases) {
  const wide_real beyond = wide_real::from_double(1e300) * wide_real::from_double(1e300);
  EXPECT_EQ(real_power(beyond, 0.5).store(), 1e300);
  const wide_real wide_subnormal = wide_real::from_parts(
      {wide_category::finite, true, std::uint64_t{1} << 63, wide_min_exponent - 1 - 63});
  EXPECT_EQ(bits(real_power(wide_subnormal, 3.0).store()), bits(-0.0));
  EXPECT_EQ(real_power(wide_subnormal, -2.0).store(), infinity);
}

// Against the long double power of the C library: the 64-bit result lies
// within a few units of its last place, the error growing with |y log2 x|.
TEST(real_power, is_accurate_to_the_extended_format) {
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> exponent(-40.0, 40.0);
  std::uniform_real_distribution<double> log_base(-20.0, 20.0);
  for (int i = 0; i < 100000; ++i) {
    const double x = std::exp2(log_base(random));
    const double y = exponent(random);
    const long double reference = std::pow(static_cast<long double>(x), static_cast<long double>(y));
    const long double z = std::fabs(y * std::log2(x));
    const long double tolerance = (z + 1.0L) * 0x1p-62L;
    ASSERT_LE(std::fabs(unrounded_power(x, y) / reference - 1.0L), tolerance) << x << " ** " << y;
    // Rounded to double, at most one step from the rounded reference.
    const double rounded = static_cast<double>(reference);
    const double result = power(x, y);
    ASSERT_TRUE(result == rounded || result == std::nextafter(rounded, 0.0) ||
                result == std::nextafter(rounded, infinity))
        << x << " ** " << y;
  }
}

// Against values computed with 80 significant digits: each result is the
// exact power rounded once to 64 bits (the cases kept lie clear of the
// rounding midpoints, by more than the method's error), across ordinary
// bases, the relations' ratios and exponents, |y log2 x| up to 16000, bases
// far beyond the double range and bases within 2^-17 of 1.
TEST(real_power, is_the_power_rounded_once_to_64_bits) {
  for (const power_reference& c : power_references) {
    const wide_real x = wide_real::from_parts({wide_category::finite, false, c.x_significand, c.x_exponent});
    SCOPED_TRACE(::testing::Message()
                 << std::hex << c.x_significand << std::dec << " * 2^" << c.x_exponent << " ** " << c.y);
    const wide_parts result = real_power(x, c.y).parts();
    EXPECT_EQ(result.category, wide_category::finite);
    EXPECT_FALSE(result.negative);
    EXPECT_EQ(result.significand, c.significand);
    EXPECT_EQ(result.exponent, c.exponent);
  }
}

TEST(real_power, never_reports) {
  EXPECT_EQ(testing::report_of([] {
              power(4.0, 9000.0);
              power(0.25, 9000.0);
              power(-2.0, 0.5);
              power(0.0, -1.0);
              power(1.0, infinity);
            }),
            "");
}

}  // namespace
}  // namespace norvi::flow
