// Every quantity of one point, from its Mach number: the table's four as
// norvi's run computes them, the others correctly rounded.
#pragma once

#include <optional>

#include "files/table_point.h"
#include "flow/point_terms.h"

namespace norvi::flow {

struct point_quantities {
  double mach = 0;
  std::optional<files::table_point> table;  // M, A/A*, T/T*, p/p*, u/u*, where the table has the point
  double density_ratio = 0;                 // ρ/ρ*
  double stagnation_temperature_ratio = 0;
  double stagnation_pressure_ratio = 0;
  double stagnation_density_ratio = 0;
  bool has_angles = false;  // μ and ν exist for M ≥ 1
  double mach_angle = 0;
  double prandtl_meyer_angle = 0;
};

// For γ > 1 and M ≥ 0, finite or infinite (a Mach number beyond the double
// range, from a known quantity): at M = ∞ the new quantities are their
// limits (the ratios and μ zero, ν its largest value) and the table has no
// point.
point_quantities quantities_at(double gamma, double mach, angle_unit unit);

}  // namespace norvi::flow
