// The exact relations of one point, as the correctly rounded quantities and
// the Mach number's search evaluate them: at W words with proven bounds
// (balls), and exactly where the relation is rational. Shared by
// point_relations.cpp and mach_solver.cpp.
//
// With g = γ - 1 and D = 1 + (g/2) M² (so that T/T0 = 1/D):
//   p/p0 = D^(-γ/g), ρ/ρ0 = D^(-1/g), T/T* = ((γ + 1)/2) / D,
//   p/p* = (T/T*)^(γ/g), ρ/ρ* = (T/T*)^(1/g), u/u* = M √(T/T*),
//   A/A* = (1/M) (D / ((γ + 1)/2))^((γ + 1)/(2g)),
//   μ = asin(1/M), ν = √k atan(√(w/k)) - atan(√w), k = (γ + 1)/g, w = M² - 1.
// The powers are taken as exp(exponent · ln base), ln D as ln(1 + (g/2) M²),
// which keeps its relative accuracy at small M.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>

#include "flow/correct_rounding.h"
#include "flow/double_grid.h"
#include "flow/exact_arithmetic.h"
#include "flow/precise_ball.h"

namespace norvi::flow {

enum class angle_unit { degrees, radians };

// ---- At W words --------------------------------------------------------------------

// What depends on γ alone, worked out once per γ and word count.
template <int W>
struct gas_terms {
  ball<W> half_g;                 // (γ - 1)/2
  ball<W> pressure_exponent;      // γ / (γ - 1)
  ball<W> density_exponent;       // 1 / (γ - 1)
  ball<W> area_exponent;          // (γ + 1) / (2(γ - 1))
  ball<W> log_sonic_temperature;  // ln((γ + 1)/2) = ln(1 + g/2)
  ball<W> sonic_density_limit;    // ρ/ρ* at M = 0, ((γ + 1)/2)^(1/g)
  ball<W> root_k;                 // √((γ + 1)/(γ - 1))
  ball<W> root_k_less_one;        // √k - 1, as (2/g) / (√k + 1)
  ball<W> gas_ratio;              // 1/k = (γ - 1)/(γ + 1)
  ball<W> one_less_gas_ratio;     // 1 - 1/k = 2/(γ + 1)
  ball<W> half_pi;
  ball<W> degrees_per_radian;  // 180/π
};

template <int W>
gas_terms<W> make_gas_terms(double gamma) {
  const ball<W> one = exact_ball<W>(1.0);
  const ball<W> two = exact_ball<W>(2.0);
  const ball<W> gamma_ball = exact_ball<W>(gamma);
  const ball<W> g = gamma_ball - one;
  const ball<W> gamma_plus_one = gamma_ball + one;
  gas_terms<W> t;
  t.half_g = scaled(g, -1);
  t.pressure_exponent = gamma_ball / g;
  t.density_exponent = one / g;
  t.area_exponent = gamma_plus_one / scaled(g, 1);
  t.log_sonic_temperature = log1p(t.half_g);
  t.sonic_density_limit = exp(t.density_exponent * t.log_sonic_temperature);  // its argument is below 1/2
  t.sonic_density_limit = exp(t.density_exponent * t.log_sonic_temperature);
  t.root_k = sqrt(gamma_plus_one / g);
  t.root_k_less_one = (two / g) / (t.root_k + one);
  t.gas_ratio = g / gamma_plus_one;
  t.one_less_gas_ratio = two / gamma_plus_one;
  const ball<W> pi = pi_ball<W>();
  t.half_pi = scaled(pi, -1);
  t.degrees_per_radian = exact_ball<W>(180.0) / pi;
  return t;
}

// The terms of the γ last asked for, per thread and word count: a column of
// inputs shares its γ.
template <int W>
const gas_terms<W>& gas_terms_of(double gamma) {
  thread_local std::uint64_t cached_bits = 0;
  thread_local bool cached = false;
  thread_local gas_terms<W> terms;
  const auto bits = std::bit_cast<std::uint64_t>(gamma);
  if (!cached || cached_bits != bits) {
    terms = make_gas_terms<W>(gamma);
    cached_bits = bits;
    cached = true;
  }
  return terms;
}

template <int W>
ball<W> mach_ball(const dyadic& mach) {
  return ball<W>::exact(long_float_of<W>(mach));
}

template <int W>
ball<W> square(const ball<W>& x) {
  return x * x;
}

// e^x for the last step of a correctly rounded power: beyond e^±2048 every
// value rounds to the same double (infinity or zero), which 2^±3000 stands in
// for exactly.
template <int W>
ball<W> exp_for_rounding(const ball<W>& x) {
  if (is_undecided(x)) return x;
  const double rough = rough_double(x.center);
  if (rough > exp_argument_limit) return ball<W>::exact(from_integer<W>(1, 3000));
  if (rough < -exp_argument_limit) return ball<W>::exact(from_integer<W>(1, -3000));
  return exp(x);
}

// ln D = ln(1 + (g/2) M²).
template <int W>
ball<W> log_stagnation_factor(const gas_terms<W>& t, const ball<W>& mach) {
  return log1p(t.half_g * square(mach));
}

// The point a thread's cached value was worked out for. moved_to tells
// whether the point asked for is another (and makes it the cached one); no
// point a caller asks for has the first key's Mach number, an exponent of -1
// with a zero significand.
struct cached_point {
  std::uint64_t gamma_bits = 0;
  dyadic mach{0, -1};

  bool moved_to(const dyadic& next_mach) { return moved_to(0.0, next_mach); }
  bool moved_to(double gamma, const dyadic& next_mach) {
    const auto next_gamma_bits = std::bit_cast<std::uint64_t>(gamma);
    if (next_gamma_bits == gamma_bits && next_mach.significand == mach.significand &&
        next_mach.exponent == mach.exponent)
      return false;
    gamma_bits = next_gamma_bits;
    mach = next_mach;
    return true;
  }
};

// The same for the point last asked for, per thread and word count: the
// three powers of a point share it.
template <int W>
const ball<W>& shared_log_stagnation_factor(double gamma, const dyadic& mach) {
  thread_local cached_point point;
  thread_local ball<W> value;
  if (point.moved_to(gamma, mach)) value = log_stagnation_factor(gas_terms_of<W>(gamma), mach_ball<W>(mach));
  return value;
}

// ρ/ρ0 = e^(-ln D / g) for the point last asked for, before its rounding:
// ρ/ρ* is this times a factor of γ alone.
template <int W>
const ball<W>& shared_stagnation_density_ratio(double gamma, const dyadic& mach) {
  thread_local cached_point point;
  thread_local ball<W> value;
  if (point.moved_to(gamma, mach))
    value = exp_for_rounding(
        -(gas_terms_of<W>(gamma).density_exponent * shared_log_stagnation_factor<W>(gamma, mach)));
  return value;
}

// ln(T/T*) = ln((γ + 1)/2) - ln D.
template <int W>
ball<W> log_sonic_temperature_ratio(const gas_terms<W>& t, const ball<W>& log_factor) {
  return t.log_sonic_temperature - log_factor;
}

// ln(A/A*) = ((γ + 1)/(2g)) (ln D - ln((γ + 1)/2)) - ln M.
template <int W>
ball<W> log_area_ratio(const gas_terms<W>& t, const ball<W>& mach) {
  return t.area_exponent * (log_stagnation_factor(t, mach) - t.log_sonic_temperature) - log(mach);
}

// M² - 1 = (M - 1)(M + 1) for M > 1.
template <int W>
ball<W> mach_square_less_one(const ball<W>& mach) {
  const ball<W> one = exact_ball<W>(1.0);
  return (mach - one) * (mach + one);
}

// M² - 1 and its root for the point last asked for, per thread and word
// count: the two angles of a point share them.
template <int W>
struct square_less_one {
  ball<W> w;     // M² - 1
  ball<W> root;  // √(M² - 1)
};

template <int W>
const square_less_one<W>& shared_square_less_one(const dyadic& mach) {
  thread_local cached_point point;
  thread_local square_less_one<W> value;
  if (point.moved_to(mach)) {
    value.w = mach_square_less_one(mach_ball<W>(mach));
    value.root = sqrt(value.w);
  }
  return value;
}

// μ = asin(1/M) in radians for M ≥ 1: π/2 - atan √(M² - 1) while the root is
// at most 1 (the angle at least π/4, so no cancellation), else atan(1/√(M² - 1)).
template <int W>
ball<W> mach_angle_radians(const gas_terms<W>& t, const dyadic& mach) {
  if (mach.significand == 0) return ball<W>::undecided();
  if (compare(long_float_of<W>(mach), from_integer<W>(1)) == 0) return t.half_pi;
  const ball<W>& root = shared_square_less_one<W>(mach).root;
  if (rough_double(root.center) <= 1.0) return t.half_pi - atan(root);
  return atan_of_quotient(exact_ball<W>(1.0), root);
}

// ν near M = 1, for w = M² - 1 below 2^-20, from the series of atan:
// ν = s w Σ_(n≥1) (-w)^(n-1) (1 - k^-n) / (2n + 1), s = √w. Its terms fall by
// a factor below 2w, so the tail after N terms is within 2 w^N of the sum,
// below half a unit u once w^N ≤ 2^-(64W + 2).
template <int W>
ball<W> prandtl_meyer_series(const gas_terms<W>& t, const ball<W>& w) {
  constexpr int terms = (64 * W + 2 + 19) / 20;
  // 1 - k^-n = (1 - 1/k) Σ_(j<n) k^-j, a sum without cancellation.
  ball<W> remainder = t.one_less_gas_ratio;
  ball<W> ratio_power = exact_ball<W>(1.0);
  ball<W> w_power = exact_ball<W>(1.0);
  ball<W> sum = remainder / exact_ball<W>(3.0);
  for (int n = 2; n <= terms; ++n) {
    ratio_power = ratio_power * t.gas_ratio;
    remainder = remainder + t.one_less_gas_ratio * ratio_power;
    w_power = w_power * w;
    const ball<W> term = remainder * w_power / exact_ball<W>(static_cast<double>(2 * n + 1));
    sum = n % 2 == 0 ? sum - term : sum + term;
  }
  sum.rho += 1;  // the tail
  return sqrt(w) * w * sum;
}

// ν in radians for M ≥ 1. Away from M = 1 as
// ν = (√k - 1) atan(s/√k) - atan(s (√k - 1) / (√k + w)), s = √w, which is
// √k atan(s/√k) - atan s with the difference atan(s/√k) - atan s taken
// together: both parts carry the factor √k - 1, so a γ near 1 or a large γ
// costs no cancellation.
template <int W>
ball<W> prandtl_meyer_radians(const gas_terms<W>& t, const dyadic& mach) {
  if (compare(long_float_of<W>(mach), from_integer<W>(1)) == 0) return ball<W>::exact({});
  const square_less_one<W>& shared = shared_square_less_one<W>(mach);
  const ball<W>& w = shared.w;
  if (rough_double(w.center) < 0x1p-20) return prandtl_meyer_series(t, w);
  const ball<W>& s = shared.root;
  const ball<W> first = t.root_k_less_one * atan_of_quotient(s, t.root_k);
  const ball<W> second = atan_of_quotient(s * t.root_k_less_one, t.root_k + w);
  return first - second;
}

// ν's limit as M grows: (√k - 1) times π/2, or 90 in degrees.
template <int W>
ball<W> prandtl_meyer_limit_radians_or_degrees(const gas_terms<W>& t, angle_unit unit) {
  if (unit == angle_unit::degrees) return t.root_k_less_one * exact_ball<W>(90.0);
  return t.root_k_less_one * t.half_pi;
}

template <int W>
ball<W> in_unit(const gas_terms<W>& t, const ball<W>& radians, angle_unit unit) {
  return unit == angle_unit::degrees ? radians * t.degrees_per_radian : radians;
}

// ---- Exact --------------------------------------------------------------------------

// γ's exact terms, for the rational relations and the exact cases.
struct exact_gas_terms {
  exact_number gamma;
  exact_number g;               // γ - 1
  exact_number gamma_plus_one;  // γ + 1
};

exact_gas_terms exact_gas_terms_of(double gamma);

// D = 1 + (g/2) M², exactly.
exact_number exact_stagnation_factor(const exact_gas_terms& t, const dyadic& mach);

}  // namespace norvi::flow
