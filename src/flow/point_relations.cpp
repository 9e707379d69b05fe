#include "flow/point_relations.h"

#include <optional>

#include "flow/correct_rounding.h"
#include "flow/exact_arithmetic.h"

namespace norvi::flow {

exact_gas_terms exact_gas_terms_of(double gamma) {
  const exact_number gamma_exact = exact_of(gamma);
  const exact_number one = exact_of(1, 0);
  return {gamma_exact, gamma_exact - one, gamma_exact + one};
}

exact_number exact_stagnation_factor(const exact_gas_terms& t, const dyadic& mach) {
  const exact_number m = exact_of(mach.significand, mach.exponent);
  return exact_of(1, 0) + scaled(t.g * (m * m), -1);
}

namespace {

// The exact case of a power: its value rounded, when it is a short dyadic
// number (a double or a midpoint, which no precision decides).
std::optional<double> rounded_exact_power(const exact_number& base_numerator,
                                          const exact_number& base_denominator,
                                          const exact_number& exponent_numerator,
                                          const exact_number& exponent_denominator) {
  const std::optional<exact_number> power =
      short_dyadic_power(base_numerator, base_denominator, exponent_numerator, exponent_denominator);
  if (!power) return std::nullopt;
  return nearest_double(*power);
}

}  // namespace

// A rational value: where the bounds do not decide it, rounded exactly.
double stagnation_temperature_ratio(double gamma, double mach) {
  auto evaluate = [&]<int W>() {
    return exact_ball<W>(1.0) /
           (exact_ball<W>(1.0) + gas_terms_of<W>(gamma).half_g * square(mach_ball<W>(dyadic_of(mach))));
  };
  auto exact = [&] {
    const exact_gas_terms t = exact_gas_terms_of(gamma);
    return std::optional<double>(
        nearest_double_of_quotient(exact_of(1, 0), exact_stagnation_factor(t, dyadic_of(mach))));
  };
  return correctly_rounded(evaluate, exact);
}

double stagnation_pressure_ratio(double gamma, double mach) {
  auto evaluate = [&]<int W>() {
    const gas_terms<W>& t = gas_terms_of<W>(gamma);
    return exp_for_rounding(-(t.pressure_exponent * shared_log_stagnation_factor<W>(gamma, dyadic_of(mach))));
  };
  auto exact = [&] {
    const exact_gas_terms t = exact_gas_terms_of(gamma);
    return rounded_exact_power(exact_of(1, 0), exact_stagnation_factor(t, dyadic_of(mach)), t.gamma, t.g);
  };
  return correctly_rounded(evaluate, exact);
}

double stagnation_density_ratio(double gamma, double mach) {
  auto evaluate = [&]<int W>() { return shared_stagnation_density_ratio<W>(gamma, dyadic_of(mach)); };
  auto exact = [&] {
    const exact_gas_terms t = exact_gas_terms_of(gamma);
    return rounded_exact_power(exact_of(1, 0), exact_stagnation_factor(t, dyadic_of(mach)), exact_of(1, 0),
                               t.g);
  };
  return correctly_rounded(evaluate, exact);
}

// ρ/ρ* = (ρ/ρ0) · ((γ + 1)/2)^(1/g): the power of the point is ρ/ρ0's own
// (the same ln D), the second factor one of γ alone.
double sonic_density_ratio(double gamma, double mach) {
  auto evaluate = [&]<int W>() {
    const gas_terms<W>& t = gas_terms_of<W>(gamma);
    return shared_stagnation_density_ratio<W>(gamma, dyadic_of(mach)) * t.sonic_density_limit;
  };
  auto exact = [&] {
    const exact_gas_terms t = exact_gas_terms_of(gamma);
    return rounded_exact_power(t.gamma_plus_one, scaled(exact_stagnation_factor(t, dyadic_of(mach)), 1),
                               exact_of(1, 0), t.g);
  };
  return correctly_rounded(evaluate, exact);
}

// asin(1/M) is irrational for every rational M > 1 but none, in radians; in
// degrees it is rational only at M = 1 (90) and M = 2 (30), both doubles,
// which the bounds decide: no exact case is left to look for.
double mach_angle(double gamma, double mach, angle_unit unit) {
  if (mach == 1.0 && unit == angle_unit::degrees) return 90.0;
  auto evaluate = [&]<int W>() {
    const gas_terms<W>& t = gas_terms_of<W>(gamma);
    return in_unit(t, mach_angle_radians(t, dyadic_of(mach)), unit);
  };
  return correctly_rounded(evaluate, [] { return std::optional<double>(); });
}

// ν is zero at M = 1 and, as far as anyone knows, irrational at every other
// rational M: nothing to look for but M = 1.
double prandtl_meyer_angle(double gamma, double mach, angle_unit unit) {
  if (mach == 1.0) return 0.0;
  auto evaluate = [&]<int W>() {
    const gas_terms<W>& t = gas_terms_of<W>(gamma);
    return in_unit(t, prandtl_meyer_radians(t, dyadic_of(mach)), unit);
  };
  return correctly_rounded(evaluate, [] { return std::optional<double>(); });
}

// Rational, in degrees, exactly where √k is: then (√k - 1) 90 exactly.
double prandtl_meyer_limit(double gamma, angle_unit unit) {
  auto evaluate = [&]<int W>() {
    return prandtl_meyer_limit_radians_or_degrees(gas_terms_of<W>(gamma), unit);
  };
  auto exact = [&]() -> std::optional<double> {
    if (unit != angle_unit::degrees) return std::nullopt;
    const exact_gas_terms t = exact_gas_terms_of(gamma);
    const std::optional<exact_number> root =
        short_dyadic_power(t.gamma_plus_one, t.g, exact_of(1, 0), exact_of(2, 0));
    if (!root) return std::nullopt;
    return nearest_double((*root - exact_of(1, 0)) * exact_of(90.0));
  };
  return correctly_rounded(evaluate, exact);
}

}  // namespace norvi::flow
