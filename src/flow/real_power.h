// x raised to y, the power of the isentropic relations.
#pragma once

#include <cstdint>

#include "flow/wide_real.h"

namespace norvi::flow {

// x raised to y through 2^(y · log2 |x|), rounded once to a 64-bit
// significand and returned so, not yet rounded to a double: the caller's next
// operation or store does that. Before that one rounding the power is within
// 2^-78 of the exact x^y, relatively (a 64-bit result is the exact power
// correctly rounded but where the exact power lies within 2^-14 of a unit of
// its last place from a rounding midpoint).
// It never traps and never reports; special operands give the IEEE-style
// results of its table (NaN for a negative x with a y that is not an integer,
// +inf for a zero x with a negative y, 1 for a y of zero, ...).
wide_real real_power(wide_real x, double y);

// The same power before its rounding to 64 bits, for the accuracy tests:
// (high 2^64 + low) · 2^exponent, with its sign, when x is finite and not
// zero (nor a subnormal of the wide format), y finite and not zero, and the
// power neither infinite nor zero on the way; otherwise finite is false.
struct unrounded_power {
  bool finite = false;
  bool negative = false;
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  std::int64_t exponent = 0;
};
unrounded_power real_power_before_rounding(wide_real x, double y);

}  // namespace norvi::flow
