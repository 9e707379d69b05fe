// real_power: its special cases and its accuracy.
#include "flow/real_power.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <limits>
#include <string>
#include <random>

#include "real_power_reference_cases.h"
#include "test_window.h"
#include "doubles.h"

namespace norvi::flow {
namespace {

using testing::infinity;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

double power(double x, double y) { return real_power(wide_real::from_double(x), y).store(); }

using testing::bits;

// The result before its store, as a long double (it has 64 significant bits).
long double power_in_64_bits(double x, double y) {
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
      {0.0, -1.0, infinity},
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
    ASSERT_LE(std::fabs(power_in_64_bits(x, y) / reference - 1.0L), tolerance) << x << " ** " << y;
    // Rounded to double, at most one step from the rounded reference.
    const double rounded = static_cast<double>(reference);
    const double result = power(x, y);
    ASSERT_TRUE(result == rounded || result == std::nextafter(rounded, 0.0) ||
                result == std::nextafter(rounded, infinity))
        << x << " ** " << y;
  }
}

// Against values computed with 80 significant digits, rounded to 128 bits:
// before its one rounding to 64 bits each result is within 2^-78 of the
// exact power, relatively, and the 64-bit result lies between the roundings
// to 64 bits of the exact value lowered and raised by that much (for all but
// a few cases one and the same number). The cases: the relations' ratios and
// exponents at ratios of specific heats from 1.0001 to 3 and below 1,
// ordinary bases, |y log2 x| up to 16000, exponents at the edges of the three
// ways the power is computed, bases far beyond the double range and bases
// within 2^-17 of 1.
using uint128 = unsigned __int128;
constexpr int error_bound_bits = 78;

struct wide_value {
  uint128 significand;  // bit 127 set
  std::int64_t exponent;
};

// significand · 2^(exponent - 64) rounded to 64 bits, ties to even.
wide_parts rounded_to_64_bits(wide_value v) {
  auto kept = static_cast<std::uint64_t>(v.significand >> 64);
  const auto rest = static_cast<std::uint64_t>(v.significand);
  constexpr std::uint64_t half = std::uint64_t{1} << 63;
  std::int64_t exponent = v.exponent + 64;
  if (rest > half || (rest == half && (kept & 1) != 0)) {
    if (++kept == 0) {
      kept = half;
      ++exponent;
    }
  }
  return {wide_category::finite, false, kept, exponent};
}

bool is_before(const wide_parts& a, const wide_parts& b) {
  return a.exponent < b.exponent || (a.exponent == b.exponent && a.significand < b.significand);
}

TEST(real_power, is_within_its_bound_of_the_exact_power) {
  double largest_error = 0.0;
  for (const power_reference& c : power_references) {
    const wide_real x = wide_real::from_parts({wide_category::finite, false, c.x_significand, c.x_exponent});
    SCOPED_TRACE(::testing::Message()
                 << std::hex << c.x_significand << std::dec << " * 2^" << c.x_exponent << " ** " << c.y);
    const wide_value exact{(uint128{c.exact_high} << 64) | c.exact_low, c.exact_exponent};

    const unrounded_power unrounded = real_power_before_rounding(x, c.y);
    ASSERT_TRUE(unrounded.finite);
    EXPECT_FALSE(unrounded.negative);
    // The unrounded value on the exact value's scale; it lies within a
    // factor of 4 of it.
    const uint128 value = (uint128{unrounded.high} << 64) | unrounded.low;
    const std::int64_t shift = unrounded.exponent - exact.exponent;
    ASSERT_TRUE(shift >= -2 && shift <= 2 && (shift <= 0 || (value >> (128 - shift)) == 0));
    const uint128 aligned = shift >= 0 ? value << shift : value >> -shift;
    const uint128 error =
        aligned > exact.significand ? aligned - exact.significand : exact.significand - aligned;
    EXPECT_LE(error, exact.significand >> error_bound_bits);
    largest_error =
        std::max(largest_error, static_cast<double>(error) / static_cast<double>(exact.significand));

    const wide_parts result = real_power(x, c.y).parts();
    const wide_parts low =
        rounded_to_64_bits({exact.significand - (exact.significand >> error_bound_bits), exact.exponent});
    const wide_parts high =
        rounded_to_64_bits({exact.significand + (exact.significand >> error_bound_bits), exact.exponent});
    ASSERT_EQ(result.category, wide_category::finite);
    EXPECT_FALSE(is_before(result, low) || is_before(high, result))
        << std::hex << result.significand << std::dec << " * 2^" << result.exponent;
  }
  RecordProperty("largest_relative_error_log2", std::to_string(std::log2(largest_error)));
  std::cout << "largest relative error before the rounding: 2^" << std::log2(largest_error) << "\n";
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
