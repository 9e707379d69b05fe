#include "flow/mach_solver.h"

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>

#include "flow/approximate_functions.h"
#include "flow/correct_rounding.h"
#include "flow/exact_arithmetic.h"
#include "flow/point_relations.h"

namespace norvi::flow {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr std::uint64_t one_bits = ieee_double(1.0).bits();

double bits_value(std::uint64_t bits) { return std::bit_cast<double>(bits); }

// ---- The search over the doubles ----------------------------------------------------
//
// The nonnegative doubles are ordered as their bits. The exact solution M*
// rounds to the double d when it lies between the midpoints below and above
// d; so the answer is the first double d whose midpoint above is not below
// M*, and a tie (M* on that midpoint) goes to the even one of d and its
// neighbour. side(m, estimate) is the sign of M* - m at a midpoint m,
// decided exactly; it may also set estimate to where it puts M* from the
// size of the difference it decided (or leave it NaN), which moves the
// search to the right double after its first step.

struct search_domain {
  std::uint64_t lowest;   // bits of the smallest answer
  std::uint64_t highest;  // bits of the largest, whose midpoint above is never asked
};

std::uint64_t clamped_bits(double value, const search_domain& domain, std::uint64_t otherwise) {
  if (!(value >= 0)) return otherwise;  // NaN or negative
  const auto bits = std::bit_cast<std::uint64_t>(value);
  return bits < domain.lowest ? domain.lowest : bits > domain.highest ? domain.highest : bits;
}

template <typename Side>
double nearest_root(const search_domain& domain, double guess, Side&& side) {
  // The sides asked so far: the search may come back to its first one.
  struct asked_side {
    std::uint64_t bits;
    int side;
  };
  asked_side asked[4];
  int asked_count = 0;
  double estimate = std::numeric_limits<double>::quiet_NaN();
  int side_at_answer = -1;
  // Does M* lie at or below the midpoint above these bits?
  auto at_or_below = [&](std::uint64_t bits, int& found_side) {
    if (bits >= domain.highest) {
      found_side = -1;
      return true;
    }
    for (int i = 0; i < asked_count; ++i) {
      if (asked[i].bits == bits) {
        found_side = asked[i].side;
        return found_side <= 0;
      }
    }
    found_side = side(midpoint_above(bits), estimate);
    if (asked_count < 4) asked[asked_count++] = {bits, found_side};
    return found_side <= 0;
  };
  std::uint64_t start = clamped_bits(guess, domain, domain.lowest);
  int found = 0;
  at_or_below(start, found);
  start = clamped_bits(estimate, domain, start);

  // A bracket (below, above]: at_or_below fails at below (or below is
  // under the domain) and holds at above, found by steps of 1, 1, 2, 4, ...
  // (a good estimate is off by a step or none).
  bool below_exists = false;
  std::uint64_t below = 0;
  std::uint64_t above = start;
  if (at_or_below(start, found)) {
    side_at_answer = found;
    for (std::uint64_t step = 1, next_step = 1; above > domain.lowest; step = next_step, next_step *= 2) {
      const std::uint64_t candidate = above - domain.lowest > step ? above - step : domain.lowest;
      if (at_or_below(candidate, found)) {
        above = candidate;
        side_at_answer = found;
      } else {
        below = candidate;
        below_exists = true;
        break;
      }
    }
  } else {
    below = start;
    below_exists = true;
    for (std::uint64_t step = 1, next_step = 1;; step = next_step, next_step *= 2) {
      const std::uint64_t candidate = domain.highest - below > step ? below + step : domain.highest;
      if (at_or_below(candidate, found)) {
        above = candidate;
        side_at_answer = found;
        break;
      }
      below = candidate;
    }
  }
  while (below_exists && above - below > 1) {
    const std::uint64_t middle = below + (above - below) / 2;
    if (at_or_below(middle, found)) {
      above = middle;
      side_at_answer = found;
    } else {
      below = middle;
    }
  }
  if (side_at_answer == 0) above = even_of_neighbours(above);
  return bits_value(above);
}

constexpr search_domain from_zero{0, infinity_bits};
constexpr search_domain from_one{one_bits, infinity_bits};
constexpr search_domain up_to_one{0, one_bits};

// ---- The relations at a midpoint ----------------------------------------------------

// ln of the known value, worked out once for the first word count.
class log_target {
 public:
  log_target(double value) : value_(value), first_(log(exact_ball<2>(value))) {}
  template <int W>
  ball<W> at() const {
    if constexpr (W == 2) {
      return first_;
    } else {
      return log(exact_ball<W>(value_));
    }
  }
  double value() const { return value_; }

 private:
  double value_;
  ball<2> first_;
};

bool equals(const std::optional<exact_number>& exact, const exact_number& target) {
  return exact && compare(*exact, target) == 0;
}

// The Mach number where a relation meets its value, from its difference
// there at m and its slope (dF/dM in doubles): one Newton step from m, for
// the search's next try.
double root_estimate(const dyadic& m, double difference, double slope) {
  const double mach = rough_double(long_float_of<2>(m));
  return slope != 0 ? mach - difference / slope : std::numeric_limits<double>::quiet_NaN();
}

// The sign of F(m) - q, from ln F(m) - ln q; exact_equal(m) tells whether
// F(m) = q exactly; log_slope(M) is d ln F / dM, for the estimate.
template <typename LogRelation, typename ExactEqual, typename LogSlope>
int sign_by_logarithms(double gamma, const dyadic& m, const log_target& target, double& estimate,
                       LogRelation&& log_relation, ExactEqual&& exact_equal, LogSlope&& log_slope) {
  auto evaluate = [&]<int W>() {
    const gas_terms<W>& t = gas_terms_of<W>(gamma);
    const comparison<W> values{log_relation.template operator()<W>(t, mach_ball<W>(m)), target.at<W>()};
    if constexpr (W == 2) {
      const double mach = rough_double(long_float_of<2>(m));
      estimate = root_estimate(m, rough_double(values.left.center - values.right.center), log_slope(mach));
    }
    return values;
  };
  return decided_sign(evaluate, [&] { return exact_equal(m); });
}

// The sign of an angle at m less the known one; neither angle relation has
// an exact case at a midpoint (it would need a rational angle in degrees,
// or a dyadic one in radians, of an irrational arc).
template <typename AngleRelation, typename Slope>
int sign_of_angle_difference(double gamma, const dyadic& m, double known, angle_unit unit, double& estimate,
                             AngleRelation&& angle_relation, Slope&& slope) {
  auto evaluate = [&]<int W>() {
    const gas_terms<W>& t = gas_terms_of<W>(gamma);
    const comparison<W> values{in_unit(t, angle_relation.template operator()<W>(t, m), unit),
                               exact_ball<W>(known)};
    if constexpr (W == 2) {
      const double mach = rough_double(long_float_of<2>(m));
      const double per_radian = unit == angle_unit::degrees ? 180 / approximate_pi : 1.0;
      estimate =
          root_estimate(m, rough_double(values.left.center - values.right.center), slope(mach) * per_radian);
    }
    return values;
  };
  return decided_sign(evaluate, [] { return false; });
}

// ---- Estimates in doubles ------------------------------------------------------------

struct rough_gas {
  double gamma, g, half_g, pressure_exponent, density_exponent, area_exponent, log_sonic_temperature, k,
      root_k;
};

rough_gas rough_gas_of(double gamma) {
  rough_gas a{};
  a.gamma = gamma;
  a.g = gamma - 1;
  a.half_g = a.g / 2;
  a.pressure_exponent = gamma / a.g;
  a.density_exponent = 1 / a.g;
  a.area_exponent = (gamma + 1) / (2 * a.g);
  a.log_sonic_temperature = approximate_log1p(a.half_g);
  a.k = (gamma + 1) / a.g;
  a.root_k = approximate_sqrt(a.k);
  return a;
}

// ln v, with v - 1 exact near 1.
double rough_log(double v) { return v > 0.5 && v < 2 ? approximate_log1p(v - 1) : approximate_log(v); }

// M from M² = (2/g)(e^y - 1), y = ln D.
double mach_from_log_factor(const rough_gas& a, double y) {
  return approximate_sqrt(approximate_expm1(y) / a.half_g);
}

double nearest_of(const exact_number& value) { return nearest_double(value); }

// ln(A/A*) - ln q in the variable ln M by Newton's steps, kept on its branch.
double area_ratio_estimate(const rough_gas& a, double value, bool supersonic) {
  const double log_q = rough_log(value);
  auto log_area = [&](double m) {
    return a.area_exponent * (approximate_log1p(a.half_g * m * m) - a.log_sonic_temperature) -
           approximate_log(m);
  };
  const double near_one = approximate_sqrt(log_q * (a.gamma + 1) / 2);  // |M - 1| to second order
  double m = 0;
  if (supersonic) {
    const double far =
        approximate_exp((log_q - a.area_exponent * (approximate_log(a.half_g) - a.log_sonic_temperature)) /
                        (2 * a.area_exponent - 1));
    m = near_one < 0.5 ? 1 + near_one : far;
    if (!(m > 1)) m = 1 + near_one;
  } else {
    const double far = approximate_exp(-a.area_exponent * a.log_sonic_temperature - log_q);
    m = far < 0.3 ? far : 1 - near_one;
    if (!(m > 0 && m < 1)) m = far;
  }
  for (int i = 0; i < 40 && m > 0 && m < infinity; ++i) {
    const double f = log_area(m) - log_q;
    const double slope = (m * m - 1) / (1 + a.half_g * m * m);  // d ln(A/A*) / d ln M
    if (slope == 0 || f == 0) break;
    const double step = f / slope;  // in ln M
    // The step taken in M itself while it is small (e^-x ≈ 1 - x).
    double next = step < 0.1 && step > -0.1 ? m * (1 - step + step * step / 2) : m * approximate_exp(-step);
    if (supersonic && !(next > 1)) next = (m + 1) / 2;
    if (!supersonic && !(next < 1)) next = (m + 1) / 2;
    // Once the step is this small the next one would be below the
    // arithmetic's own noise (the steps converge quadratically).
    const bool settled = next == m || (step < 1e-12 && step > -1e-12);
    m = next;
    if (settled) break;
  }
  return m;
}

// ν as a function of s = √(M² - 1), in radians, and its slope.
double rough_prandtl_meyer(const rough_gas& a, double s) {
  if (s < 0.05) {
    // s³ Σ (-s²)^(n-1) (1 - k^-n)/(2n + 1)
    const double w = s * s;
    double sum = 0, power = 1, sign = 1;
    for (int n = 1; n <= 8; ++n) {
      double k_power = 1;
      for (int j = 0; j < n; ++j) k_power /= a.k;
      sum += sign * power * (1 - k_power) / (2 * n + 1);
      power *= w;
      sign = -sign;
    }
    return s * w * sum;
  }
  return a.root_k * approximate_atan(s / a.root_k) - approximate_atan(s);
}

double prandtl_meyer_estimate(const rough_gas& a, double radians) {
  const double largest = (a.root_k - 1) * approximate_pi / 2;
  double s = radians < largest / 2 ? approximate_exp(approximate_log(3 * radians / (1 - 1 / a.k)) / 3)
                                   : (a.k - 1) / (largest - radians);
  double low = 0, high = infinity;
  for (int i = 0; i < 60 && s > 0 && s < infinity; ++i) {
    const double f = rough_prandtl_meyer(a, s) - radians;
    if (f > 0) high = s < high ? s : high;
    if (f < 0) low = s > low ? s : low;
    const double w = s * s;
    const double slope = w * (1 - 1 / a.k) / ((1 + w / a.k) * (1 + w));  // dν/ds
    double next = slope > 0 ? s - f / slope : s;
    if (!(next > low && next < high)) next = high < infinity ? (low + high) / 2 : 2 * s;
    const double change = (next - s) / s;
    const bool settled = next == s || (change < 1e-12 && change > -1e-12);
    s = next;
    if (settled) break;
  }
  return approximate_sqrt(1 + s * s);
}

double estimate(known_quantity quantity, double value, double gamma, angle_unit unit) {
  const rough_gas a = rough_gas_of(gamma);
  const double radians_per_unit = unit == angle_unit::degrees ? approximate_pi / 180 : 1.0;
  switch (quantity) {
    case known_quantity::mach:
      return value;
    case known_quantity::subsonic_area_ratio:
      return area_ratio_estimate(a, value, false);
    case known_quantity::supersonic_area_ratio:
      return area_ratio_estimate(a, value, true);
    case known_quantity::temperature_ratio: {
      // M² = (γ + 1 - 2v) / (v g), the numerator exactly.
      const exact_gas_terms t = exact_gas_terms_of(gamma);
      const double numerator = nearest_of(t.gamma_plus_one - scaled(exact_of(value), 1));
      return approximate_sqrt(numerator / (value * a.g));
    }
    case known_quantity::pressure_ratio:
      return mach_from_log_factor(a, a.log_sonic_temperature - rough_log(value) / a.pressure_exponent);
    case known_quantity::density_ratio:
      return mach_from_log_factor(a, a.log_sonic_temperature - rough_log(value) / a.density_exponent);
    case known_quantity::speed_ratio: {
      // M² = 2v² / (γ + 1 - g v²), the denominator exactly.
      const exact_gas_terms t = exact_gas_terms_of(gamma);
      const exact_number v = exact_of(value);
      const double denominator = nearest_of(t.gamma_plus_one - t.g * (v * v));
      return approximate_sqrt(2 * value * value / denominator);
    }
    case known_quantity::stagnation_temperature_ratio:
      return approximate_sqrt((1 - value) / (value * a.half_g));
    case known_quantity::stagnation_pressure_ratio:
      return mach_from_log_factor(a, -rough_log(value) / a.pressure_exponent);
    case known_quantity::stagnation_density_ratio:
      return mach_from_log_factor(a, -rough_log(value) / a.density_exponent);
    case known_quantity::mach_angle:
      return 1 / approximate_sin(value * radians_per_unit);
    case known_quantity::prandtl_meyer_angle:
      return prandtl_meyer_estimate(a, value * radians_per_unit);
  }
  return value;
}

// ---- The sides, relation by relation ---------------------------------------------------

// The exact power x^(a/b) of the relation at m equals the target. Asked only
// where the bounds cannot tell (an exact case, or none), so the exact terms
// are made only then.
struct exact_power_check {
  double gamma;
  double target;
  // p/p0 = (1/D)^(γ/g), ρ/ρ0 = (1/D)^(1/g), p/p* = ((γ+1)/(2D))^(γ/g),
  // ρ/ρ* = ((γ+1)/(2D))^(1/g), A/A* · M = (2D/(γ+1))^((γ+1)/(2g)).
  bool stagnation(const dyadic& m, bool pressure) const {
    const exact_gas_terms t = exact_gas_terms_of(gamma);
    return equals(
        short_dyadic_power(exact_of(1, 0), exact_stagnation_factor(t, m), exponent(t, pressure), t.g),
        exact_of(target));
  }
  bool sonic(const dyadic& m, bool pressure) const {
    const exact_gas_terms t = exact_gas_terms_of(gamma);
    return equals(short_dyadic_power(t.gamma_plus_one, scaled(exact_stagnation_factor(t, m), 1),
                                     exponent(t, pressure), t.g),
                  exact_of(target));
  }
  bool area(const dyadic& m) const {
    const exact_gas_terms t = exact_gas_terms_of(gamma);
    return equals(short_dyadic_power(scaled(exact_stagnation_factor(t, m), 1), t.gamma_plus_one,
                                     t.gamma_plus_one, scaled(t.g, 1)),
                  exact_of(target) * exact_of(m.significand, m.exponent));
  }
  static exact_number exponent(const exact_gas_terms& t, bool pressure) {
    return pressure ? t.gamma : exact_of(1, 0);
  }
};

// The rational relations as balls, without their divisions: T/T0 = 1/D
// against q is 1 against q D, T/T* = ((γ + 1)/2)/D is (γ + 1)/2 against q D,
// and u/u* = M √(T/T*) is M² (γ + 1)/2 against q² D.
template <int W>
comparison<W> rational_comparison(known_quantity quantity, const gas_terms<W>& t, const dyadic& m,
                                  double value) {
  const ball<W> one = exact_ball<W>(1.0);
  const ball<W> mach = mach_ball<W>(m);
  const ball<W> v = exact_ball<W>(value);
  const ball<W> factor = one + t.half_g * square(mach);
  switch (quantity) {
    case known_quantity::stagnation_temperature_ratio:
      return {one, v * factor};
    case known_quantity::temperature_ratio:
      return {one + t.half_g, v * factor};
    default:
      return {square(mach) * (one + t.half_g), square(v) * factor};
  }
}

// The sign of a rational relation at m less the known value, exactly:
// T/T0 = 1/D, T/T* = (γ + 1)/(2D), (u/u*)² = M² (γ + 1)/(2D).
int sign_of_rational(known_quantity quantity, const exact_gas_terms& t, const exact_number& v,
                     const dyadic& m) {
  const exact_number factor = exact_stagnation_factor(t, m);
  switch (quantity) {
    case known_quantity::stagnation_temperature_ratio:
      return compare(exact_of(1, 0), v * factor);
    case known_quantity::temperature_ratio:
      return compare(t.gamma_plus_one, scaled(v * factor, 1));
    default: {
      const exact_number mach = exact_of(m.significand, m.exponent);
      return compare(mach * mach * t.gamma_plus_one, scaled(v * v * factor, 1));
    }
  }
}

double solve_in_range(known_quantity quantity, double value, double gamma, angle_unit unit) {
  const double guess = estimate(quantity, value, gamma, unit);
  const exact_power_check exact{gamma, value};
  // Decreasing relations: M* > m where F(m) > q. Increasing: the other way.
  switch (quantity) {
    case known_quantity::mach:
      return value;
    case known_quantity::stagnation_temperature_ratio:
    case known_quantity::temperature_ratio:
    case known_quantity::speed_ratio: {
      // The bounds decide the comparison but where the two sides are equal,
      // which the exact one tells (its terms made only then).
      const int direction = quantity == known_quantity::speed_ratio ? -1 : 1;
      return nearest_root(from_zero, guess, [&](const dyadic& m, double&) {
        auto evaluate = [&]<int W>() {
          return rational_comparison<W>(quantity, gas_terms_of<W>(gamma), m, value);
        };
        auto exact_zero = [&] {
          return sign_of_rational(quantity, exact_gas_terms_of(gamma), exact_of(value), m) == 0;
        };
        return direction * decided_sign(evaluate, exact_zero);
      });
    }
    default:
      break;
  }
  const log_target target(value);
  const rough_gas a = rough_gas_of(gamma);
  // d ln D / dM = g M / D.
  auto factor_slope = [&](double m) { return a.g * m / (1 + a.half_g * m * m); };
  switch (quantity) {
    case known_quantity::stagnation_pressure_ratio:
      return nearest_root(from_zero, guess, [&](const dyadic& m, double& estimated) {
        return sign_by_logarithms(
            gamma, m, target, estimated,
            []<int W>(const gas_terms<W>& g, const ball<W>& mach) {
              return -(g.pressure_exponent * log_stagnation_factor(g, mach));
            },
            [&](const dyadic& at) { return exact.stagnation(at, true); },
            [&](double mach) { return -a.pressure_exponent * factor_slope(mach); });
      });
    case known_quantity::stagnation_density_ratio:
      return nearest_root(from_zero, guess, [&](const dyadic& m, double& estimated) {
        return sign_by_logarithms(
            gamma, m, target, estimated,
            []<int W>(const gas_terms<W>& g, const ball<W>& mach) {
              return -(g.density_exponent * log_stagnation_factor(g, mach));
            },
            [&](const dyadic& at) { return exact.stagnation(at, false); },
            [&](double mach) { return -a.density_exponent * factor_slope(mach); });
      });
    case known_quantity::pressure_ratio:
      return nearest_root(from_zero, guess, [&](const dyadic& m, double& estimated) {
        return sign_by_logarithms(
            gamma, m, target, estimated,
            []<int W>(const gas_terms<W>& g, const ball<W>& mach) {
              return g.pressure_exponent * log_sonic_temperature_ratio(g, log_stagnation_factor(g, mach));
            },
            [&](const dyadic& at) { return exact.sonic(at, true); },
            [&](double mach) { return -a.pressure_exponent * factor_slope(mach); });
      });
    case known_quantity::density_ratio:
      return nearest_root(from_zero, guess, [&](const dyadic& m, double& estimated) {
        return sign_by_logarithms(
            gamma, m, target, estimated,
            []<int W>(const gas_terms<W>& g, const ball<W>& mach) {
              return g.density_exponent * log_sonic_temperature_ratio(g, log_stagnation_factor(g, mach));
            },
            [&](const dyadic& at) { return exact.sonic(at, false); },
            [&](double mach) { return -a.density_exponent * factor_slope(mach); });
      });
    case known_quantity::subsonic_area_ratio:
    case known_quantity::supersonic_area_ratio: {
      const bool supersonic = quantity == known_quantity::supersonic_area_ratio;
      return nearest_root(supersonic ? from_one : up_to_one, guess, [&](const dyadic& m, double& estimated) {
        const int sign = sign_by_logarithms(
            gamma, m, target, estimated,
            []<int W>(const gas_terms<W>& g, const ball<W>& mach) { return log_area_ratio(g, mach); },
            [&](const dyadic& at) { return exact.area(at); },
            [&](double mach) { return (mach * mach - 1) / (mach * (1 + a.half_g * mach * mach)); });
        return supersonic ? -sign : sign;
      });
    }
    case known_quantity::mach_angle:
      return nearest_root(from_one, guess, [&](const dyadic& m, double& estimated) {
        return sign_of_angle_difference(
            gamma, m, value, unit, estimated,
            []<int W>(const gas_terms<W>& g, const dyadic& mach) { return mach_angle_radians(g, mach); },
            [](double mach) { return -1 / (mach * approximate_sqrt(mach * mach - 1)); });
      });
    case known_quantity::prandtl_meyer_angle:
      return nearest_root(from_one, guess, [&](const dyadic& m, double& estimated) {
        return -sign_of_angle_difference(
            gamma, m, value, unit, estimated,
            []<int W>(const gas_terms<W>& g, const dyadic& mach) { return prandtl_meyer_radians(g, mach); },
            [&](double mach) {
              return approximate_sqrt(mach * mach - 1) / (mach * (1 + a.half_g * mach * mach));
            });
      });
    default:
      return value;
  }
}

// ---- The ranges ----------------------------------------------------------------------

// The sign of the largest value of p/p* or ρ/ρ* (at M = 0) less the known
// one, from their logarithms: ln((γ+1)/2) times the exponent, less ln q.
int sign_against_sonic_limit(double gamma, double value, bool pressure) {
  const exact_gas_terms t = exact_gas_terms_of(gamma);
  auto evaluate = [&]<int W>() {
    const gas_terms<W>& g = gas_terms_of<W>(gamma);
    const ball<W>& exponent = pressure ? g.pressure_exponent : g.density_exponent;
    return comparison<W>{exponent * g.log_sonic_temperature, log(exact_ball<W>(value))};
  };
  auto exact_zero = [&] {
    return equals(
        short_dyadic_power(t.gamma_plus_one, exact_of(2, 0), pressure ? t.gamma : exact_of(1, 0), t.g),
        exact_of(value));
  };
  return decided_sign(evaluate, exact_zero);
}

// ν's bound is rational only when √k is: (1 + q/90)² = k, that is
// (γ + 1) 90² = g (90 + q)².
int sign_against_prandtl_meyer_limit(double gamma, double value, angle_unit unit) {
  auto evaluate = [&]<int W>() {
    return comparison<W>{prandtl_meyer_limit_radians_or_degrees(gas_terms_of<W>(gamma), unit),
                         exact_ball<W>(value)};
  };
  auto exact_zero = [&] {
    if (unit != angle_unit::degrees) return false;
    const exact_gas_terms t = exact_gas_terms_of(gamma);
    const exact_number sum = exact_of(90.0) + exact_of(value);
    return compare(t.gamma_plus_one * exact_of(8100.0), t.g * (sum * sum)) == 0;
  };
  return decided_sign(evaluate, exact_zero);
}

int sign_against_right_angle(double value) {
  auto evaluate = [&]<int W>() { return comparison<W>{scaled(pi_ball<W>(), -1), exact_ball<W>(value)}; };
  return decided_sign(evaluate, [] { return false; });
}

// √k = √((γ + 1)/g) rounded, or (√k - 1) · 90 or · π/2; √k is rational
// exactly when k is a square.
double rounded_root_k(double gamma) {
  const exact_gas_terms t = exact_gas_terms_of(gamma);
  auto evaluate = [&]<int W>() { return gas_terms_of<W>(gamma).root_k; };
  auto exact = [&]() -> std::optional<double> {
    const std::optional<exact_number> root =
        short_dyadic_power(t.gamma_plus_one, t.g, exact_of(1, 0), exact_of(2, 0));
    if (!root) return std::nullopt;
    return nearest_double(*root);
  };
  return correctly_rounded(evaluate, exact);
}

double rounded_sonic_pressure_limit(double gamma) {
  const exact_gas_terms t = exact_gas_terms_of(gamma);
  auto evaluate = [&]<int W>() {
    const gas_terms<W>& g = gas_terms_of<W>(gamma);
    return exp_for_rounding(g.pressure_exponent * g.log_sonic_temperature);
  };
  auto exact = [&]() -> std::optional<double> {
    const std::optional<exact_number> power =
        short_dyadic_power(t.gamma_plus_one, exact_of(2, 0), t.gamma, t.g);
    if (!power) return std::nullopt;
    return nearest_double(*power);
  };
  return correctly_rounded(evaluate, exact);
}

double rounded_right_angle(angle_unit unit) {
  if (unit == angle_unit::degrees) return 90.0;
  auto evaluate = [&]<int W>() { return scaled(pi_ball<W>(), -1); };
  return correctly_rounded(evaluate, [] { return std::optional<double>(); });
}

}  // namespace

namespace {

quantity_range exact_range_ends(known_quantity quantity, double gamma, angle_unit unit) {
  switch (quantity) {
    case known_quantity::mach:
      return {0, true, infinity, false};
    case known_quantity::subsonic_area_ratio:
    case known_quantity::supersonic_area_ratio:
      return {1, true, infinity, false};
    case known_quantity::temperature_ratio:
      return {0, false, nearest_double(scaled(exact_gas_terms_of(gamma).gamma_plus_one, -1)), true};
    case known_quantity::pressure_ratio:
      return {0, false, rounded_sonic_pressure_limit(gamma), true};
    case known_quantity::density_ratio:
      return {0, false, sonic_density_ratio(gamma, 0.0), true};
    case known_quantity::speed_ratio:
      return {0, true, rounded_root_k(gamma), false};
    case known_quantity::stagnation_temperature_ratio:
    case known_quantity::stagnation_pressure_ratio:
    case known_quantity::stagnation_density_ratio:
      return {0, false, 1, true};
    case known_quantity::mach_angle:
      return {0, false, rounded_right_angle(unit), true};
    case known_quantity::prandtl_meyer_angle:
      return {0, true, prandtl_meyer_limit(gamma, unit), false};
  }
  return {};
}

}  // namespace

// The upper ends above are rounded to nearest; moved by one double where
// that crosses the exact end, which the exact test of the range tells.
quantity_range range_of(known_quantity quantity, double gamma, angle_unit unit) {
  quantity_range range = exact_range_ends(quantity, gamma, unit);
  if (range.upper < infinity) {
    const bool inside = is_in_range(quantity, range.upper, gamma, unit);
    const auto bits = std::bit_cast<std::uint64_t>(range.upper);  // positive: its neighbours by their bits
    if (range.upper_included && !inside) range.upper = bits_value(bits - 1);
    if (!range.upper_included && inside) range.upper = bits_value(bits + 1);
  }
  return range;
}

bool is_in_range(known_quantity quantity, double value, double gamma, angle_unit unit) {
  switch (quantity) {
    case known_quantity::mach:
      return value >= 0;
    case known_quantity::subsonic_area_ratio:
    case known_quantity::supersonic_area_ratio:
      return value >= 1;
    case known_quantity::temperature_ratio:
      return value > 0 && compare(scaled(exact_of(value), 1), exact_gas_terms_of(gamma).gamma_plus_one) <= 0;
    case known_quantity::pressure_ratio:
      return value > 0 && sign_against_sonic_limit(gamma, value, true) >= 0;
    case known_quantity::density_ratio:
      return value > 0 && sign_against_sonic_limit(gamma, value, false) >= 0;
    case known_quantity::speed_ratio: {
      if (!(value >= 0)) return false;
      const exact_gas_terms t = exact_gas_terms_of(gamma);
      const exact_number v = exact_of(value);
      return compare(v * v * t.g, t.gamma_plus_one) < 0;
    }
    case known_quantity::stagnation_temperature_ratio:
    case known_quantity::stagnation_pressure_ratio:
    case known_quantity::stagnation_density_ratio:
      return value > 0 && value <= 1;
    case known_quantity::mach_angle:
      if (!(value > 0)) return false;
      return unit == angle_unit::degrees ? value <= 90 : sign_against_right_angle(value) > 0;
    case known_quantity::prandtl_meyer_angle:
      return value >= 0 && sign_against_prandtl_meyer_limit(gamma, value, unit) > 0;
  }
  return false;
}

double solve_mach(known_quantity quantity, double value, double gamma, angle_unit unit) {
  if (value == 0) value = 0.0;  // no negative zero in the grid of bits
  return solve_in_range(quantity, value, gamma, unit);
}

}  // namespace norvi::flow
