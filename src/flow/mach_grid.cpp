#include "flow/mach_grid.h"

#include "flow/wide_real.h"

namespace norvi::flow {

double mach_step(double initial_mach, double final_mach, std::int32_t point_count) {
  const wide_real difference = wide_real::from_double(final_mach) - wide_real::from_double(initial_mach);
  // Widened first, so that the most negative count does not overflow.
  const wide_real intervals = wide_real::from_integer(std::int64_t{point_count} - 1);
  return (difference / intervals).store();
}

double grid_mach(std::int64_t point, double step, double initial_mach) {
  const wide_real offset = wide_real::from_integer(point - 1) * wide_real::from_double(step);
  return (offset + wide_real::from_double(initial_mach)).store();
}

}  // namespace norvi::flow
