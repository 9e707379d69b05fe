// The Mach number from any one known quantity of a point: the double nearest
// to the exact solution of the exact relation at the exact γ and value the
// doubles stand for (for the table's four ratios too), ties to even; beyond
// the double range it is infinity, below it the subnormal or zero it rounds to.
#pragma once

#include "flow/point_terms.h"

namespace norvi::flow {

// What is known of the point. The area ratio has two Mach numbers, one on
// either side of 1.
enum class known_quantity {
  mach,
  subsonic_area_ratio,
  supersonic_area_ratio,
  temperature_ratio,  // T/T*
  pressure_ratio,     // p/p*
  density_ratio,      // ρ/ρ*
  speed_ratio,        // u/u*
  stagnation_temperature_ratio,
  stagnation_pressure_ratio,
  stagnation_density_ratio,
  mach_angle,
  prandtl_meyer_angle,
};

// The values a quantity takes for γ > 1 over its Mach numbers: from lower to
// upper, each end included or not. An end that is no double is shown by the
// double the range reaches: the last one inside an included end, the first
// one outside an excluded one, so that the ends written mean the same
// doubles as the exact ones.
struct quantity_range {
  double lower = 0;
  bool lower_included = false;
  double upper = 0;
  bool upper_included = false;  // an infinite upper end is never included
};

quantity_range range_of(known_quantity quantity, double gamma, angle_unit unit);

// Is value (finite) one the quantity takes at γ? Decided exactly.
bool is_in_range(known_quantity quantity, double value, double gamma, angle_unit unit);

// The Mach number where the quantity has the value; the value must be in
// its range.
double solve_mach(known_quantity quantity, double value, double gamma, angle_unit unit);

}  // namespace norvi::flow
