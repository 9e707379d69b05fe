// The isentropic relations and the Mach grid: their values at ordinary
// inputs and what every singular input leads to.
#include "flow/isentropic.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "flow/mach_grid.h"
#include "flow/real_power.h"
#include "flow/wide_real.h"
#include "doubles.h"
#include "test_window.h"

namespace norvi::flow {
namespace {

using testing::bits;
using testing::infinity;
// Written before each call: an output still holding it was never stored.
constexpr double untouched = -12345.0;

struct ratios {
  double temperature = untouched;
  double pressure = untouched;
  double speed = untouched;
  double area = untouched;
};

ratios ratios_at(double gamma, double mach) {
  ratios r;
  isentropic_ratios(gamma, mach, r.temperature, r.pressure, r.speed, r.area);
  return r;
}

// Seven significant digits, as the listing shows them.
void expect_close(double actual, double expected) {
  EXPECT_NEAR(actual, expected, std::fabs(expected) * 5e-7 + 1e-300) << "expected " << expected;
}

TEST(isentropic_ratios, worked_example_at_gamma_1_4) {
  struct row {
    double mach, temperature, pressure, speed, area;
  };
  const row rows[] = {
      {0.5, 1.142857, 1.595776, 0.5345225, 1.339844},
      {1.0, 1.0, 1.0, 1.0, 1.0},
      {2.0, 0.6666667, 0.2419249, 1.632993, 1.6875},
  };
  for (const row& expected : rows) {
    SCOPED_TRACE(expected.mach);
    const ratios r = ratios_at(1.4, expected.mach);
    expect_close(r.temperature, expected.temperature);
    expect_close(r.pressure, expected.pressure);
    expect_close(r.speed, expected.speed);
    expect_close(r.area, expected.area);
  }
}

// The exponents are rounded to double after they are formed from the double
// nearest to 0.4 from below, so they lie one step above 3.5 and 3.
TEST(isentropic_ratios, exponents_and_factor_are_stored_doubles) {
  const double g1 = 1.4 - 1.0;
  // f at M = 0.5 is the double 1.05 only by way of the stored partial steps.
  const ratios r = ratios_at(1.4, 0.5);
  EXPECT_EQ(r.temperature, (g1 * 0.5 + 1.0) / (((0.5 * 0.5) * g1) * 0.5 + 1.0));
  EXPECT_EQ(r.pressure,
            static_cast<double>(std::pow(static_cast<long double>(r.temperature), 3.5000000000000004L)));
}



// Wherever every partial result is a plain double the relations may take the
// native double steps; they must give the wide steps' bits and reports, also
// where some partial result is not plain or a store overflows (a huge or tiny
// M, gamma near 1 or below it, a negative M).
TEST(isentropic_ratios, equal_the_wide_steps_bit_for_bit) {
  std::mt19937_64 random(1401);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 20000; ++i) {
    const double gamma = i % 5 == 0 ? 0.2 + unit(random) * 0.7 : 1.0 + std::exp2(-unit(random) * 20) * 4;
    // A third of the Mach numbers anywhere in the double range, subnormals
    // included, the rest within a factor 64 of 1.
    const double exponent = i % 3 == 0 ? -1070 + unit(random) * 2090 : (unit(random) - 0.5) * 12;
    const double mach = std::exp2(exponent) * (i % 7 == 0 ? -1 : 1);
    SCOPED_TRACE(::testing::Message() << "gamma " << gamma << ", M " << mach);
    ratios expected, r;
    const std::string expected_report =
        testing::report_of([&] {
          isentropic_ratios_in_wide_steps(gamma, mach, expected.temperature, expected.pressure,
                                          expected.speed, expected.area);
        });
    EXPECT_EQ(testing::report_of(
                  [&] { isentropic_ratios(gamma, mach, r.temperature, r.pressure, r.speed, r.area); }),
              expected_report);
    ASSERT_EQ(bits(r.temperature), bits(expected.temperature));
    ASSERT_EQ(bits(r.pressure), bits(expected.pressure));
    ASSERT_EQ(bits(r.speed), bits(expected.speed));
    ASSERT_EQ(bits(r.area), bits(expected.area));
  }
}

TEST(isentropic_ratios, sonic_point_gives_exactly_one) {
  for (double gamma : {1.4, 1.3, 1.67, 1.1, 0.5, 0.0, 2.0, 3.0, -0.5, -3.0, 1.0001}) {
    SCOPED_TRACE(gamma);
    const ratios r = ratios_at(gamma, 1.0);
    EXPECT_EQ(r.temperature, 1.0);
    EXPECT_EQ(r.pressure, 1.0);
    EXPECT_EQ(r.speed, 1.0);
  }
  EXPECT_EQ(ratios_at(1.4, 1.0).area, 1.0);
  EXPECT_EQ(ratios_at(0.5, 1.0).area, 1.0);
}

TEST(isentropic_ratios, negative_mach_mirrors_the_positive_one) {
  const ratios negative = ratios_at(1.4, -2.0);
  const ratios positive = ratios_at(1.4, 2.0);
  EXPECT_EQ(negative.temperature, positive.temperature);
  EXPECT_EQ(negative.pressure, positive.pressure);
  EXPECT_EQ(negative.speed, -positive.speed);
  EXPECT_EQ(negative.area, -positive.area);
  expect_close(negative.speed, -1.632993);
  expect_close(negative.area, -1.6875);
}

std::string math_report(const char* number, const char* word) {
  std::string text("M");
  text.append(number).append(": MATH\r\n- floating-point error: ").append(word);
  return text;
}

// Every singular input: the report that ends the run, or the values that
// reach the flow table. The outputs left untouched show where a run ended.
TEST(singular_inputs, end_the_run_or_leave_their_special_values) {
  const std::string divide_by_zero = math_report("6103", "divide by zero");
  const std::string invalid = math_report("6101", "invalid");
  const std::string overflow = math_report("6104", "overflow");
  const double huge = std::numeric_limits<double>::max();

  struct singular_case {
    const char* situation;
    std::function<void(ratios&)> compute;
    std::string report;  // empty: the run goes on
    std::function<void(const ratios&)> check;
  };
  auto relations = [](double gamma, double mach) {
    return [=](ratios& r) { isentropic_ratios(gamma, mach, r.temperature, r.pressure, r.speed, r.area); };
  };
  auto step = [](double initial, double final, int count) {
    return [=](ratios& r) { r.temperature = mach_step(initial, final, count); };
  };
  auto power = [](double x, double y) {
    return [=](ratios& r) { r.temperature = real_power(wide_real::from_double(x), y).store(); };
  };
  auto nothing_stored = [](const ratios& r) { EXPECT_EQ(r.temperature, untouched); };
  auto area_not_stored = [](const ratios& r) {
    EXPECT_NE(r.speed, untouched);
    EXPECT_EQ(r.area, untouched);
  };

  const singular_case cases[] = {
      {"one point, Mach numbers differ", step(1.0, 2.0, 1), divide_by_zero, {}},
      {"one point, Mach numbers equal", step(1.0, 1.0, 1), invalid, {}},
      {"difference beyond the double range, N = 2", step(-huge, huge, 2), overflow, {}},
      {"difference beyond the double range, N = 0", step(-huge, huge, 0), overflow, {}},
      {"difference beyond the double range, N = -7", step(huge, -huge, -7), "",
       [=](const ratios& r) { EXPECT_EQ(r.temperature, huge / 4); }},
      {"difference beyond the double range, N = 3, the step fits", step(-huge, huge, 3), "",
       [=](const ratios& r) { EXPECT_EQ(r.temperature, huge); }},
      {"gamma = 1", relations(1.0, 0.5), divide_by_zero, nothing_stored},
      {"M = 0", relations(1.4, 0.0), divide_by_zero,
       [=](const ratios& r) {
         area_not_stored(r);
         EXPECT_EQ(r.temperature, 1.2);
       }},
      {"M = -0", relations(1.4, -0.0), divide_by_zero, area_not_stored},
      {"f = 0: gamma = 0.5, M = 2", relations(0.5, 2.0), divide_by_zero, nothing_stored},
      {"t < 0: gamma = 0.5, M = 2.5", relations(0.5, 2.5), invalid,
       [](const ratios& r) {
         // e1 = -1, an integer: the pressure ratio is a negative number here.
         EXPECT_LT(r.temperature, 0.0);
         EXPECT_LT(r.pressure, 0.0);
         EXPECT_EQ(r.speed, untouched);
       }},
      {"t < 0: gamma < -1 at small M", relations(-3.0, 0.1), invalid,
       [](const ratios& r) { EXPECT_EQ(r.speed, untouched); }},
      {"gamma = -1", relations(-1.0, 0.5), divide_by_zero, area_not_stored},
      {"gamma = -1 with f = 0", relations(-1.0, 1.0), invalid, nothing_stored},
      {"-1 < gamma < 1 below the singular Mach number", relations(0.5, 0.5), "",
       [](const ratios& r) {
         // e2 = -1.5: the area ratio has a negative exponent.
         expect_close(r.temperature, 0.75 / (1.0 - 0.0625));
         expect_close(r.area, std::pow(2.0 * (1.0 - 0.0625) / 1.5, -1.5) / 0.5);
       }},
      {"M < 0", relations(1.4, -2.0), "",
       [](const ratios& r) {
         expect_close(r.pressure, 0.2419249);
         expect_close(r.area, -1.6875);
       }},
      {"f beyond the double range", relations(1.4, 1e155), overflow, nothing_stored},
      {"a ratio beyond the double range: A/A* at a subnormal M", relations(1.4, 1e-310), overflow,
       [](const ratios& r) {
         expect_close(r.pressure, std::pow(1.2, 3.5));
         EXPECT_EQ(r.area, untouched);
       }},
      {"a power beyond the wide range, gamma = 1.0001, M = 1000", relations(1.0001, 1000.0), "",
       [](const ratios& r) {
         EXPECT_EQ(r.area, infinity);
         EXPECT_EQ(r.pressure, 0.0);
         EXPECT_NEAR(r.speed, 140.0, 0.05);
       }},
      {"the same at M = 2000", relations(1.0001, 2000.0), "",
       [](const ratios& r) {
         EXPECT_EQ(r.area, infinity);
         EXPECT_EQ(r.pressure, 0.0);
         EXPECT_NEAR(r.speed, 141.1, 0.05);
       }},
      {"the same at a negative M", relations(1.0001, -1000.0), "",
       [](const ratios& r) { EXPECT_EQ(r.area, -infinity); }},
      {"a power beyond the wide range by scaling", relations(1.0001, 245.0), "",
       [](const ratios& r) { EXPECT_EQ(r.area, infinity); }},
      {"real_power: the scaling limit", power(50.9975, 10000.5), "",
       [](const ratios& r) { EXPECT_EQ(r.temperature, infinity); }},
      {"real_power: beyond the wide range", power(4.0, 9000.0), "",
       [](const ratios& r) { EXPECT_EQ(r.temperature, infinity); }},
      {"real_power: below the wide range", power(0.25, 9000.0), "",
       [](const ratios& r) { EXPECT_EQ(r.temperature, 0.0); }},
      {"a ratio below the double range, stored as zero", relations(1.0001, 245.0), "",
       [](const ratios& r) { EXPECT_EQ(r.pressure, 0.0); }},
      {"a ratio below the double range, stored as a subnormal", relations(1.4, 5e44), "",
       [](const ratios& r) {
         EXPECT_GT(r.pressure, 0.0);
         EXPECT_LT(r.pressure, std::numeric_limits<double>::min());
         EXPECT_EQ(r.pressure, static_cast<double>(
                                   std::pow(static_cast<long double>(r.temperature), 3.5000000000000004L)));
         expect_close(r.speed, std::sqrt(r.temperature) * 5e44);
       }},
  };
  for (const singular_case& c : cases) {
    SCOPED_TRACE(c.situation);
    ratios result;  // a run that ends leaves it as it was at that point
    EXPECT_EQ(testing::report_of([&] { c.compute(result); }), c.report);
    if (c.check) c.check(result);
  }
}

}  // namespace
}  // namespace norvi::flow
