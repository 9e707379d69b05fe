// norvi-point's output: numbers as "%.17g" gives them from their exact
// values, and the three formats of a point.
#include "point/point_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "doubles.h"

namespace norvi::point {
namespace {

using testing::from_bits;

std::string printed(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The C library of this build rounds its decimal digits exactly, ties to
// even: the reference for every kind of double.
TEST(seventeen_digits, match_printf_on_every_kind_of_double) {
  std::mt19937_64 rng(17);
  for (int i = 0; i < 100000; ++i) {
    const double value = from_bits(rng() >> 1);
    if (value != value || value > 1.7976931348623157e308) continue;
    ASSERT_EQ(seventeen_digits(value), printed(value));
  }
  // Below 1e-5, where the digits come from exact products of powers of 5,
  // down to where the general way takes over again.
  std::uniform_real_distribution<double> exponent(-42, -4);
  std::uniform_real_distribution<double> significand(1, 10);
  for (int i = 0; i < 100000; ++i) {
    const double value = significand(rng) * std::pow(10.0, std::floor(exponent(rng)));
    ASSERT_EQ(seventeen_digits(value), printed(value));
  }
  // The places where a digit generator goes wrong: ties at the 18th digit
  // (an exact 18-digit value ending in 5), the carry through nines, the
  // switch to exponents at 1e-5 and 1e17, powers of ten, subnormals, the
  // largest double.
  const double hard[] = {0.00953769683837890625,
                         10001 * 0x1p-20,
                         0.5,
                         1e-5,
                         9.9999999999999991e-6,
                         1e-4,
                         1e16,
                         1e17,
                         99999999999999984.0,
                         1e300,
                         1e-300,
                         5e-324,
                         2.2250738585072014e-308,
                         1.7976931348623157e308,
                         0.1,
                         1.0 / 3,
                         2.0,
                         123456789.0};
  for (const double value : hard) {
    SCOPED_TRACE(printed(value));
    EXPECT_EQ(seventeen_digits(value), printed(value));
    EXPECT_EQ(seventeen_digits(-value), printed(-value));
  }
  EXPECT_EQ(seventeen_digits(1.0 / 0.0), "inf");
}

flow::point_quantities point_at_two() {
  flow::point_quantities p;
  p.mach = 2;
  p.table = files::table_point{2, 1.6875, 0.5, 0.25, 1.5};
  p.density_ratio = 0.125;
  p.stagnation_temperature_ratio = 0.5;
  p.stagnation_pressure_ratio = 0.25;
  p.stagnation_density_ratio = 0.75;
  p.has_angles = true;
  p.mach_angle = 30;
  p.prandtl_meyer_angle = 1.0 / 0.0;
  return p;
}

TEST(point_output, writes_text_csv_and_json_lines) {
  const flow::point_quantities p = point_at_two();
  EXPECT_EQ(written_point(p, output_format::text),
            "M = 2\nA/A* = 1.6875\nT/T* = 0.5\np/p* = 0.25\nrho/rho* = 0.125\nu/u* = 1.5\nT/T0 = 0.5\n"
            "p/p0 = 0.25\nrho/rho0 = 0.75\nmu = 30\nnu = inf\n");
  EXPECT_EQ(csv_header(), "M,A/A*,T/T*,p/p*,rho/rho*,u/u*,T/T0,p/p0,rho/rho0,mu,nu\n");
  EXPECT_EQ(written_point(p, output_format::csv), "2,1.6875,0.5,0.25,0.125,1.5,0.5,0.25,0.75,30,inf\n");
  EXPECT_EQ(written_point(p, output_format::json),
            "{\"M\": 2, \"A/A*\": 1.6875, \"T/T*\": 0.5, \"p/p*\": 0.25, \"rho/rho*\": 0.125, \"u/u*\": 1.5, "
            "\"T/T0\": 0.5, \"p/p0\": 0.25, \"rho/rho0\": 0.75, \"mu\": 30, \"nu\": null}\n");
}

// Below M = 1 there are no angles; where norvi's run has no table point,
// no table ratios: the text says so, csv leaves the fields empty, json null.
TEST(point_output, leaves_out_what_a_point_does_not_have) {
  flow::point_quantities p = point_at_two();
  p.mach = 0;
  p.has_angles = false;
  p.table.reset();
  const std::string text = written_point(p, output_format::text);
  EXPECT_NE(text.find("A/A* = not in norvi's table at this M\n"), std::string::npos);
  EXPECT_NE(text.find("mu = undefined for M < 1\nnu = undefined for M < 1\n"), std::string::npos);
  EXPECT_EQ(written_point(p, output_format::csv), "0,,,,0.125,,0.5,0.25,0.75,,\n");
  const std::string json = written_point(p, output_format::json);
  EXPECT_NE(json.find("\"A/A*\": null"), std::string::npos);
  EXPECT_NE(json.find("\"mu\": null, \"nu\": null}"), std::string::npos);
}

TEST(point_output, writes_a_failure_as_an_empty_or_error_record) {
  EXPECT_EQ(written_failure("A/A* = 0.5 is outside", output_format::csv), ",,,,,,,,,,\n");
  EXPECT_EQ(written_failure("'x\"' is \\ not", output_format::json),
            "{\"error\": \"'x\\\"' is \\\\ not\"}\n");
  EXPECT_EQ(written_failure("anything", output_format::text), "");
}

}  // namespace
}  // namespace norvi::point
