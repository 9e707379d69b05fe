// The evenly spaced Mach numbers of the flow table.
#pragma once

#include <cstdint>

namespace norvi::flow {

// (final − initial) ÷ (N − 1), the difference and N − 1 unstored and the
// quotient stored. It is computed whatever N is: N = 1 divides by zero and
// ends the run (the invalid report when the two Mach numbers are equal), and
// a step beyond the double range ends it with the overflow report.
double mach_step(double initial_mach, double final_mach, std::int32_t point_count);

// The Mach number of grid point i (from 1): (i − 1) · step + initial, the
// product and the sum unstored and the result stored.
double grid_mach(std::int64_t point, double step, double initial_mach);

}  // namespace norvi::flow
