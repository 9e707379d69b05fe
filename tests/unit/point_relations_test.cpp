// The quantities of one point and the Mach number from each of them: the
// table's four as norvi's run has them, the exact cases, the ranges, the
// limits at an infinite M, and the round trip from M to a quantity and back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "flow/isentropic.h"
#include "flow/mach_solver.h"
#include "flow/point_quantities.h"
#include "flow/point_relations.h"
#include "flow/table_ratios.h"
#include "doubles.h"
#include "test_window.h"

namespace norvi::flow {
namespace {

using testing::bits;
using testing::infinity;

constexpr angle_unit degrees = angle_unit::degrees;
constexpr angle_unit radians = angle_unit::radians;

std::mt19937_64& generator() {
  static std::mt19937_64 rng(2025);
  return rng;
}

double log_uniform(double low, double high) {
  return std::exp(std::uniform_real_distribution<double>(std::log(low), std::log(high))(generator()));
}

// ---- The table's four -----------------------------------------------------------------

// Where the run has the point, the four ratios are isentropic_ratios' own,
// bit for bit; where it has none, isentropic_ratios ends the run there
// (which the test window turns into an exception).
TEST(table_point, is_norvis_point_where_the_run_has_one) {
  const double gammas[] = {1.4, 1.0001, 1.3, 3.0, 1e6, 1.0 + 0x1p-52};
  int checked = 0;
  for (const double gamma : gammas) {
    for (int i = 0; i < 400; ++i) {
      const double mach = i == 0 ? 0.0 : i == 1 ? 1.0 : log_uniform(1e-300, 1e300);
      SCOPED_TRACE(std::to_string(gamma) + " " + std::to_string(mach));
      const std::optional<files::table_point> point = table_point_at(gamma, mach);
      double t = -1, p = -1, u = -1, a = -1;
      const std::string report = testing::report_of([&] { isentropic_ratios(gamma, mach, t, p, u, a); });
      ASSERT_EQ(point.has_value(), report.empty()) << report;
      if (!point) continue;
      EXPECT_EQ(bits(point->mach), bits(mach));
      EXPECT_EQ(bits(point->temperature_ratio), bits(t));
      EXPECT_EQ(bits(point->pressure_ratio), bits(p));
      EXPECT_EQ(bits(point->speed_ratio), bits(u));
      EXPECT_EQ(bits(point->area_ratio), bits(a));
      ++checked;
    }
  }
  EXPECT_GT(checked, 1000);
}

// The run ends at M = 0 (the area ratio's division), at Mach numbers so
// small or so large that the area ratio leaves the double range (about
// 0.58/M, and M^5 at γ = 1.4), and where the factor 1 + 0.2 M² does.
TEST(table_point, ends_the_run_where_norvi_does) {
  EXPECT_FALSE(is_in_table(1.4, 0.0));
  EXPECT_FALSE(is_in_table(1.4, 1e-320));
  EXPECT_TRUE(is_in_table(1.4, 1e-300));
  EXPECT_TRUE(is_in_table(1.4, 1e62));  // A/A* about M^5 / 216: 4.6e307
  EXPECT_FALSE(is_in_table(1.4, 2e62));
  EXPECT_FALSE(is_in_table(1.4, 1e155));
  // Beyond the wide range too the area ratio is stored as infinity, no end.
  EXPECT_TRUE(is_in_table(1.0001, 1500.0));
}

// ---- Exact cases --------------------------------------------------------------------

// Values that are doubles themselves, which the bounds alone would never
// settle were they midpoints: at γ = 1.5 and M = 2, D = 2, so T/T0 = 1/2,
// p/p0 = 1/8, ρ/ρ0 = 1/4 and ρ/ρ* = (5/8)²; at γ = 1.125 and M = 4 p/p0 =
// 2^-9; μ = 30 and 90 degrees; ν = 0 at M = 1.
TEST(point_relations, take_their_exact_values) {
  EXPECT_EQ(stagnation_temperature_ratio(1.5, 2.0), 0.5);
  EXPECT_EQ(stagnation_pressure_ratio(1.5, 2.0), 0.125);
  EXPECT_EQ(stagnation_density_ratio(1.5, 2.0), 0.25);
  EXPECT_EQ(sonic_density_ratio(1.5, 2.0), 0.390625);
  EXPECT_EQ(stagnation_pressure_ratio(1.125, 4.0), 0x1p-9);
  EXPECT_EQ(stagnation_density_ratio(1.125, 4.0), 0x1p-8);
  EXPECT_EQ(mach_angle(1.4, 2.0, degrees), 30.0);
  EXPECT_EQ(mach_angle(1.4, 1.0, degrees), 90.0);
  EXPECT_EQ(mach_angle(1.4, 1.0, radians), 1.5707963267948966);
  EXPECT_EQ(prandtl_meyer_angle(1.4, 1.0, degrees), 0.0);
  // At M = 0 and M = 1.
  EXPECT_EQ(stagnation_pressure_ratio(1.4, 0.0), 1.0);
  EXPECT_EQ(sonic_density_ratio(1.4, 1.0), 1.0);
  // Beyond and below the double range.
  EXPECT_EQ(stagnation_pressure_ratio(1.0001, 1e300), 0.0);
  EXPECT_EQ(stagnation_temperature_ratio(1.4, 1e300), 0.0);
}

// And the same from the other side: the Mach number where the relation
// takes such a value, ties and exact ends included.
TEST(mach_solver, finds_the_exact_mach_numbers) {
  struct row {
    known_quantity known;
    double value, gamma, mach;
  };
  const row rows[] = {
      {known_quantity::stagnation_pressure_ratio, 0.125, 1.5, 2.0},
      {known_quantity::stagnation_density_ratio, 0.25, 1.5, 2.0},
      {known_quantity::density_ratio, 0.390625, 1.5, 2.0},
      {known_quantity::stagnation_temperature_ratio, 0.5, 1.5, 2.0},
      {known_quantity::pressure_ratio, 2.25, 2.0, 0.0},  // ((γ+1)/2)^(γ/g) = 1.5², at M = 0
      {known_quantity::temperature_ratio, 1.5, 2.0, 0.0},
      {known_quantity::subsonic_area_ratio, 1.0, 1.4, 1.0},
      {known_quantity::supersonic_area_ratio, 1.0, 1.4, 1.0},
      {known_quantity::mach_angle, 30.0, 1.4, 2.0},
      {known_quantity::mach_angle, 90.0, 1.4, 1.0},
      {known_quantity::prandtl_meyer_angle, 0.0, 1.4, 1.0},
      {known_quantity::speed_ratio, 1.0, 1.4, 1.0},
      {known_quantity::speed_ratio, 0.0, 1.4, 0.0},
      {known_quantity::stagnation_density_ratio, 1.0, 1.4, 0.0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.known));
    ASSERT_TRUE(is_in_range(r.known, r.value, r.gamma, degrees));
    EXPECT_EQ(bits(solve_mach(r.known, r.value, r.gamma, degrees)), bits(r.mach));
  }
}

// ---- Ranges ---------------------------------------------------------------------------

// Each end of each range, decided exactly: the last double inside and the
// first outside, and the exact ends where they are doubles (ν's largest
// value is 180° at γ = 1.25, where √k = 3, and is not taken; u/u* never
// reaches √k = 3 there either).
TEST(mach_solver, knows_each_range_exactly) {
  struct row {
    known_quantity known;
    double gamma;
    angle_unit unit;
    double value;
    bool inside;
  };
  const double below_one = std::nextafter(1.0, 0.0);
  const double above_one = std::nextafter(1.0, 2.0);
  const row rows[] = {
      {known_quantity::mach, 1.4, degrees, 0.0, true},
      {known_quantity::mach, 1.4, degrees, -0x1p-1074, false},
      {known_quantity::supersonic_area_ratio, 1.4, degrees, below_one, false},
      {known_quantity::subsonic_area_ratio, 1.4, degrees, 1.0, true},
      {known_quantity::stagnation_pressure_ratio, 1.4, degrees, above_one, false},
      {known_quantity::stagnation_pressure_ratio, 1.4, degrees, 0x1p-1074, true},
      {known_quantity::stagnation_density_ratio, 1.4, degrees, 0.0, false},
      {known_quantity::temperature_ratio, 2.0, degrees, 1.5, true},
      {known_quantity::temperature_ratio, 2.0, degrees, std::nextafter(1.5, 2.0), false},
      // (γ + 1)/2 at γ = 1.4 (the double 1.39999999999999991...) is the double 1.2.
      {known_quantity::temperature_ratio, 1.4, degrees, 1.2, true},
      {known_quantity::temperature_ratio, 1.4, degrees, std::nextafter(1.2, 2.0), false},
      {known_quantity::pressure_ratio, 2.0, degrees, 2.25, true},
      {known_quantity::pressure_ratio, 2.0, degrees, std::nextafter(2.25, 3.0), false},
      // 1.2^(γ/(γ - 1)) = 1.8929291587378540345...
      {known_quantity::pressure_ratio, 1.4, degrees, 1.8929291587378538, true},
      {known_quantity::pressure_ratio, 1.4, degrees, 1.892929158737854, false},
      {known_quantity::speed_ratio, 1.25, degrees, 3.0, false},
      {known_quantity::speed_ratio, 1.25, degrees, std::nextafter(3.0, 0.0), true},
      {known_quantity::mach_angle, 1.4, degrees, 90.0, true},
      {known_quantity::mach_angle, 1.4, degrees, std::nextafter(90.0, 100.0), false},
      {known_quantity::mach_angle, 1.4, radians, 1.5707963267948966, true},
      {known_quantity::mach_angle, 1.4, radians, 1.5707963267948968, false},
      {known_quantity::mach_angle, 1.4, degrees, 0.0, false},
      {known_quantity::prandtl_meyer_angle, 1.25, degrees, 180.0, false},
      {known_quantity::prandtl_meyer_angle, 1.25, degrees, std::nextafter(180.0, 0.0), true},
      // (√k - 1) 90 = 130.45407685048604923...
      {known_quantity::prandtl_meyer_angle, 1.4, degrees, 130.45407685048605, true},
      {known_quantity::prandtl_meyer_angle, 1.4, degrees, 130.45407685048608, false},
      {known_quantity::prandtl_meyer_angle, 1.4, degrees, -0.0, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(static_cast<int>(r.known)) + " " + std::to_string(r.value));
    EXPECT_EQ(is_in_range(r.known, r.value, r.gamma, r.unit), r.inside);
  }
}

// The ends as shown: the last double inside an included end, the first
// outside an excluded one.
TEST(mach_solver, shows_the_ends_of_each_range) {
  const quantity_range pressure = range_of(known_quantity::pressure_ratio, 1.4, degrees);
  EXPECT_EQ(pressure.upper, 1.8929291587378538);
  EXPECT_TRUE(pressure.upper_included);
  EXPECT_FALSE(pressure.lower_included);
  // √k = 2.44948974278317832..., excluded.
  EXPECT_EQ(range_of(known_quantity::speed_ratio, 1.4, degrees).upper, 2.4494897427831783);
  EXPECT_EQ(range_of(known_quantity::speed_ratio, 1.25, degrees).upper, 3.0);
  EXPECT_EQ(range_of(known_quantity::prandtl_meyer_angle, 1.25, degrees).upper, 180.0);
  EXPECT_EQ(range_of(known_quantity::prandtl_meyer_angle, 1.4, degrees).upper, 130.45407685048608);
  EXPECT_EQ(range_of(known_quantity::mach_angle, 1.4, radians).upper, 1.5707963267948966);
  EXPECT_EQ(range_of(known_quantity::temperature_ratio, 1.4, degrees).upper, 1.2);
  EXPECT_EQ(range_of(known_quantity::supersonic_area_ratio, 1.4, degrees).upper, infinity);
}

// ---- An infinite Mach number ------------------------------------------------------------

// A value that only a Mach number beyond the double range solves gives
// infinity, and the point there its limits.
TEST(point_quantities, take_their_limits_at_an_infinite_mach_number) {
  EXPECT_EQ(solve_mach(known_quantity::mach_angle, 1e-320, 1.4, degrees), infinity);
  EXPECT_EQ(solve_mach(known_quantity::stagnation_density_ratio, 1e-300, 10.0, degrees), infinity);
  const point_quantities p = quantities_at(1.4, infinity, degrees);
  EXPECT_FALSE(p.table.has_value());
  EXPECT_EQ(p.stagnation_pressure_ratio, 0.0);
  EXPECT_EQ(p.mach_angle, 0.0);
  EXPECT_EQ(p.prandtl_meyer_angle, 130.45407685048605);  // its limit, rounded to nearest
  EXPECT_TRUE(p.has_angles);
}

// ---- Round trip ---------------------------------------------------------------------------

// The known value q is within dq of the exact F(M) (half a unit for the
// correctly rounded quantities, four for norvi's own); the exact solution of
// F = q is then within 2 dq / |F'(M)| of M, and where F is flat (A/A* at
// M = 1, the ratios at M = 0) within √(2 dq / |F''|) (ν: (dq / C)^(2/3)).
// The solved double is that within half its unit.
struct round_trip {
  known_quantity known;
  double (*value)(const point_quantities&);
  // Units of the known value's last place it lies within of the exact one:
  // half a unit where correctly rounded; norvi's powers raise the rounding of
  // their base to their exponent.
  double (*units)(double gamma);
  // |F'(M)| and the flat bound's denominator, in doubles.
  double (*slope)(double gamma, double mach);
  double (*flat)(double gamma, double mach, double dq);
};

double factor(double g, double m) { return 1 + (g - 1) / 2 * m * m; }
double half_unit(double) { return 0.5; }

const round_trip round_trips[] = {
    {known_quantity::subsonic_area_ratio,
     [](const point_quantities& p) { return p.table.value().area_ratio; },
     [](double g) { return 2 * (g + 1) / (2 * (g - 1)) + 3; },
     [](double g, double m) {
       const double a = std::exp((g + 1) / (2 * (g - 1)) * std::log(2 * factor(g, m) / (g + 1))) / m;
       return std::fabs(a * (m * m - 1) / (m * factor(g, m)));
     },
     [](double g, double, double dq) { return std::sqrt(2 * dq * (g + 1) / 4); }},
    {known_quantity::supersonic_area_ratio,
     [](const point_quantities& p) { return p.table.value().area_ratio; },
     [](double g) { return 2 * (g + 1) / (2 * (g - 1)) + 3; },
     [](double g, double m) {
       const double a = std::exp((g + 1) / (2 * (g - 1)) * std::log(2 * factor(g, m) / (g + 1))) / m;
       return std::fabs(a * (m * m - 1) / (m * factor(g, m)));
     },
     [](double g, double, double dq) { return std::sqrt(2 * dq * (g + 1) / 4); }},
    {known_quantity::temperature_ratio,
     [](const point_quantities& p) { return p.table.value().temperature_ratio; }, [](double) { return 2.0; },
     [](double g, double m) { return (g + 1) / 2 * (g - 1) * m / (factor(g, m) * factor(g, m)); },
     [](double g, double, double dq) { return std::sqrt(2 * dq / ((g + 1) / 2 * (g - 1))); }},
    {known_quantity::pressure_ratio, [](const point_quantities& p) { return p.table.value().pressure_ratio; },
     [](double g) { return 2 * g / (g - 1) + 3; },
     [](double g, double m) {
       return g * m / factor(g, m) * std::pow((g + 1) / (2 * factor(g, m)), g / (g - 1));
     },
     [](double g, double, double dq) {
       return std::sqrt(2 * dq / (g * std::pow((g + 1) / 2, g / (g - 1))));
     }},
    {known_quantity::density_ratio, [](const point_quantities& p) { return p.density_ratio; }, half_unit,
     [](double g, double m) {
       return m / factor(g, m) * std::pow((g + 1) / (2 * factor(g, m)), 1 / (g - 1));
     },
     [](double g, double, double dq) { return std::sqrt(2 * dq / std::pow((g + 1) / 2, 1 / (g - 1))); }},
    {known_quantity::speed_ratio, [](const point_quantities& p) { return p.table.value().speed_ratio; },
     [](double) { return 3.0; },
     [](double g, double m) { return std::sqrt((g + 1) / (2 * factor(g, m))) / factor(g, m); },
     [](double, double, double) { return infinity; }},
    {known_quantity::stagnation_temperature_ratio,
     [](const point_quantities& p) { return p.stagnation_temperature_ratio; }, half_unit,
     [](double g, double m) { return (g - 1) * m / (factor(g, m) * factor(g, m)); },
     [](double g, double, double dq) { return std::sqrt(2 * dq / (g - 1)); }},
    {known_quantity::stagnation_pressure_ratio,
     [](const point_quantities& p) { return p.stagnation_pressure_ratio; }, half_unit,
     [](double g, double m) { return g * m * std::pow(factor(g, m), -g / (g - 1) - 1); },
     [](double g, double, double dq) { return std::sqrt(2 * dq / g); }},
    {known_quantity::stagnation_density_ratio,
     [](const point_quantities& p) { return p.stagnation_density_ratio; }, half_unit,
     [](double g, double m) { return m * std::pow(factor(g, m), -1 / (g - 1) - 1); },
     [](double, double, double dq) { return std::sqrt(2 * dq); }},
    {known_quantity::mach_angle, [](const point_quantities& p) { return p.mach_angle; }, half_unit,
     [](double, double m) { return 180 / M_PI / (m * std::sqrt(m * m - 1)); },
     [](double, double, double) { return infinity; }},
    {known_quantity::prandtl_meyer_angle, [](const point_quantities& p) { return p.prandtl_meyer_angle; },
     half_unit, [](double g, double m) { return 180 / M_PI * std::sqrt(m * m - 1) / (m * factor(g, m)); },
     [](double g, double, double dq) {
       // ν ≈ C (M - 1)^(3/2) near 1, C = (2^(3/2)/3) (1 - 1/k) in radians.
       const double c = 180 / M_PI * std::pow(2.0, 1.5) / 3 * (2 / (g + 1));
       return std::pow(dq / c, 2.0 / 3);
     }},
};

TEST(mach_solver, round_trips_within_the_condition_of_each_quantity) {
  const double gammas[] = {1.4, 1.3, 1.01, 1.67, 3.0};
  for (const round_trip& trip : round_trips) {
    SCOPED_TRACE(static_cast<int>(trip.known));
    for (int i = 0; i < 300; ++i) {
      const double gamma = gammas[i % 5];
      double mach = 0;
      const int way = i % 3;
      const bool from_one = trip.known == known_quantity::supersonic_area_ratio ||
                            trip.known == known_quantity::mach_angle ||
                            trip.known == known_quantity::prandtl_meyer_angle;
      if (trip.known == known_quantity::subsonic_area_ratio) {
        mach = way == 0 ? 1 - log_uniform(1e-12, 0.5) : log_uniform(1e-3, 0.999);
      } else if (from_one) {
        mach = way == 0 ? 1 + log_uniform(1e-12, 0.5) : log_uniform(1.001, 50);
      } else {
        mach = way == 0 ? log_uniform(1e-8, 1e-3) : log_uniform(1e-3, 20);
      }
      const point_quantities p = quantities_at(gamma, mach, degrees);
      const double q = trip.value(p);
      if (!is_in_range(trip.known, q, gamma, degrees)) continue;  // beyond the table's rounding of an end
      const double solved = solve_mach(trip.known, q, gamma, degrees);
      const double dq = trip.units(gamma) * (std::nextafter(q, infinity) - q);
      const double first_order = 2 * dq / trip.slope(gamma, mach);
      const double tolerance =
          std::min(first_order, 1.5 * trip.flat(gamma, mach, dq)) + (std::nextafter(mach, infinity) - mach);
      EXPECT_LE(std::fabs(solved - mach), tolerance)
          << "gamma " << gamma << ", M " << mach << ", value " << q << ", solved " << solved;
    }
  }
}

}  // namespace
}  // namespace norvi::flow
