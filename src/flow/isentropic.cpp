#include "flow/isentropic.h"

#include "flow/real_power.h"
#include "flow/wide_real.h"

namespace norvi::flow {
namespace {

// The two exponents and the factor f are stored: each is rounded to a double
// before it is used again, which decides the last bits of the results (at
// γ = 1.4 the exponents come out as 3.5000000000000004 and
// 3.0000000000000004).
double pressure_exponent;  // e1 = γ / (γ - 1)
double area_exponent;      // e2 = (γ + 1) / (γ - 1) / 2
double factor;             // f = 1 + (γ - 1)/2 · M²

const wide_real one = wide_real::from_double(1.0);
const wide_real half = wide_real::from_double(0.5);
const wide_real two = wide_real::from_double(2.0);

}  // namespace

// Every other partial result stays unstored, with the wide exponent range;
// each operation is a trap point, so the order below is also the order in
// which singular inputs are caught.
void isentropic_ratios(const double& gamma, const double& mach, double& temperature_ratio,
                       double& pressure_ratio, double& speed_ratio, double& area_ratio) {
  const wide_real g = wide_real::from_double(gamma);
  const wide_real m = wide_real::from_double(mach);
  const wide_real g1 = g - one;
  pressure_exponent = (g / g1).store();
  const wide_real g2 = one + g;
  area_exponent = ((g2 / g1) * half).store();
  factor = (((m * m) * g1) * half + one).store();
  const wide_real h = g1 * half + one;  // (γ + 1)/2, formed from g1 as f is
  const wide_real f = wide_real::from_double(factor);
  const wide_real t = h / f;
  temperature_ratio = t.store();
  pressure_ratio = real_power(t, pressure_exponent).store();
  speed_ratio = (sqrt(t) * m).store();
  area_ratio = (real_power((f / g2) * two, area_exponent) / m).store();
}

}  // namespace norvi::flow
