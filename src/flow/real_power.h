// x raised to y, the power of the isentropic relations.
#pragma once

#include "flow/wide_real.h"

namespace norvi::flow {

// x raised to y through 2^(y · log2 |x|), rounded once to a 64-bit
// significand and returned so, not yet rounded to a double: the caller's next
// operation or store does that.
// It never traps and never reports; special operands give the IEEE-style
// results of its table (NaN for a negative x with a y that is not an integer,
// +inf for a zero x with a negative y, 1 for a y of zero, ...).
wide_real real_power(wide_real x, double y);

}  // namespace norvi::flow
