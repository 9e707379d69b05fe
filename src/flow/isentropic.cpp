#include "flow/isentropic.h"

#include <algorithm>
#include <cfloat>
#include <bit>
#include <cmath>
#include <cstdint>

#include "files/ieee_double.h"
#include "flow/real_power.h"
#include "flow/wide_real.h"

namespace norvi::flow {
namespace {

constexpr wide_real one = wide_real::from_double(1.0);
constexpr wide_real half = wide_real::from_double(0.5);
constexpr wide_real two = wide_real::from_double(2.0);

// Are all the values plain doubles: finite, not zero, and above the smallest
// normal magnitude (a result there may be the rounding of a smaller one)?
// Their sum of magnitudes catches a NaN or an infinity among them (and
// refuses, needlessly but safely, values whose sum overflows).
template <typename... Values>
bool are_plain(Values... values) {
  const double magnitudes[] = {std::fabs(values)...};
  double smallest = magnitudes[0];
  double total = 0.0;
  for (const double magnitude : magnitudes) {
    smallest = std::min(smallest, magnitude);
    total += magnitude;
  }
  return (smallest > DBL_MIN) & (total <= DBL_MAX);
}

}  // namespace

// The two exponents and the factor f are stored: each is rounded to a double
// before it is used again, which decides the last bits of the results (at
// γ = 1.4 the exponents come out as 3.5000000000000004 and
// 3.0000000000000004). Every other partial result stays unstored, with the
// wide exponent range; each operation is a trap point, so the order below is
// also the order in which singular inputs are caught.
void isentropic_ratios_in_wide_steps(const double& gamma, const double& mach, double& temperature_ratio,
                                     double& pressure_ratio, double& speed_ratio, double& area_ratio) {
  const wide_real g = wide_real::from_double(gamma);
  const wide_real m = wide_real::from_double(mach);
  const wide_real g1 = g - one;
  const double pressure_exponent = (g / g1).store();  // e1 = γ / (γ - 1)
  const wide_real g2 = one + g;
  const double area_exponent = ((g2 / g1) * half).store();      // e2 = (γ + 1) / (γ - 1) / 2
  const double factor = (((m * m) * g1) * half + one).store();  // f = 1 + (γ - 1)/2 · M²
  const wide_real h = g1 * half + one;                          // (γ + 1)/2, formed from g1 as f is
  const wide_real f = wide_real::from_double(factor);
  const wide_real t = h / f;
  temperature_ratio = t.store();
  pressure_ratio = real_power(t, pressure_exponent).store();
  speed_ratio = (sqrt(t) * m).store();
  area_ratio = (real_power((f / g2) * two, area_exponent) / m).store();
}

namespace {

// The partial results that depend on γ alone, worked out again only when γ
// changes: a run calls the relations once per grid point with one γ.
struct ratio_terms {
  bool known = false;
  std::uint64_t gamma_bits = 0;
  bool plain = false;     // all of them plain doubles
  bool moderate = false;  // plain, and 2^-100 <= g1 <= 2^100
  double g1 = 0, e1 = 0, g2 = 0, e2 = 0, h = 0;
};
ratio_terms last_terms;

const ratio_terms& terms_of(double gamma) {
  const auto gamma_bits = std::bit_cast<std::uint64_t>(gamma);
  if (last_terms.known && last_terms.gamma_bits == gamma_bits) return last_terms;
  const double g1 = gamma - 1.0;
  const double e1 = gamma / g1;
  const double g2 = 1.0 + gamma;
  const double g2_over_g1 = g2 / g1;
  const double e2 = g2_over_g1 * 0.5;
  const double half_g1 = g1 * 0.5;
  const double h = half_g1 + 1.0;
  const bool plain = are_plain(g1, e1, g2, g2_over_g1, e2, half_g1, h);
  const bool moderate = plain && g1 >= 0x1p-100 && g1 <= 0x1p100;
  last_terms = {true, gamma_bits, plain, moderate, g1, e1, g2, e2, h};
  return last_terms;
}

// With moderate terms and 2^-100 <= |M| < 2^100 every partial result of a
// point is a plain double, far from both ends of the range: M^2 lies within
// 2^±200, its product with g1 within 2^±300, f in [1, 2^300), t = h / f in
// [2^-300, 2^100), the root times M within 2^±250 and f / g2 in
// [2^-102, 2^300). Only other points need the test of every value.
bool is_moderate_mach(double mach) {
  const int biased = ieee_double(mach).biased_exponent();
  return biased >= ieee_double::exponent_bias - 100 && biased < ieee_double::exponent_bias + 100;
}

}  // namespace

// When every partial result before the powers is a plain double, nothing
// traps there and nothing needs the wide range, so the native double steps
// give the wide ones bit for bit; otherwise the wide steps run from the start.
void isentropic_ratios(const double& gamma, const double& mach, double& temperature_ratio,
                       double& pressure_ratio, double& speed_ratio, double& area_ratio) {
  const ratio_terms& terms = terms_of(gamma);
  const double square = mach * mach;
  const double square_g1 = square * terms.g1;
  const double half_square_g1 = square_g1 * 0.5;
  const double f = half_square_g1 + 1.0;
  const double t = terms.h / f;
  const double speed = std::sqrt(t) * mach;
  const double f_over_g2 = f / terms.g2;
  const double base = f_over_g2 * 2.0;
  // A negative t leaves a NaN root, which is no plain double either.
  const bool plain =
      (terms.moderate && is_moderate_mach(mach)) ||
      (terms.plain && are_plain(square, square_g1, half_square_g1, f, t, speed, f_over_g2, base));
  if (!plain) {
    isentropic_ratios_in_wide_steps(gamma, mach, temperature_ratio, pressure_ratio, speed_ratio, area_ratio);
    return;
  }
  temperature_ratio = t;
  pressure_ratio = real_power(wide_real::from_double(t), terms.e1).store();
  speed_ratio = speed;
  area_ratio = (real_power(wide_real::from_double(base), terms.e2) / wide_real::from_double(mach)).store();
}

}  // namespace norvi::flow
