#include "flow/point_quantities.h"

#include <limits>

#include "flow/point_relations.h"
#include "flow/table_ratios.h"

namespace norvi::flow {

point_quantities quantities_at(double gamma, double mach, angle_unit unit) {
  if (mach == 0) mach = 0.0;  // no negative zero in the grid of bits
  point_quantities q;
  q.mach = mach;
  q.has_angles = mach >= 1;
  if (mach > std::numeric_limits<double>::max()) {
    q.prandtl_meyer_angle = prandtl_meyer_limit(gamma, unit);
    return q;
  }
  q.table = table_point_at(gamma, mach);
  q.density_ratio = sonic_density_ratio(gamma, mach);
  q.stagnation_temperature_ratio = stagnation_temperature_ratio(gamma, mach);
  q.stagnation_pressure_ratio = stagnation_pressure_ratio(gamma, mach);
  q.stagnation_density_ratio = stagnation_density_ratio(gamma, mach);
  if (q.has_angles) {
    q.mach_angle = mach_angle(gamma, mach, unit);
    q.prandtl_meyer_angle = prandtl_meyer_angle(gamma, mach, unit);
  }
  return q;
}

}  // namespace norvi::flow
