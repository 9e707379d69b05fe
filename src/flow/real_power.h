// x raised to y, the power of the isentropic relations.
#pragma once

#include "flow/wide_real.h"

namespace norvi::flow {

// x raised to y through 2^(y · log2 |x|), carried with a 64-bit significand
// and returned unrounded: the caller's next operation or store rounds it once.
// It never traps and never reports; special operands give the IEEE-style
// results of its table (NaN for a negative x with a y that is not an integer,
// +inf for a zero x with a negative y, 1 for a y of zero, ...).
wide_real real_power(const wide_real& x, double y);

}  // namespace norvi::flow
