// The elementary functions of the point relations at W words, in integer
// arithmetic only: exp, log, log(1 + x), atan and the constants π and ln 2.
// Each result is within the stated number of units u = 2^-64W of the exact
// value, relatively; the proofs are in precise_kernels.cpp, and the tests
// hold every bound against the same function at twice the words.
#pragma once

#include "flow/long_float.h"

namespace norvi::flow {

// The word counts the point relations work at, from the first try up.
template <int W>
inline constexpr bool is_precision_level = W == 2 || W == 4 || W == 8 || W == 16 || W == 32 || W == 64;

// exp's reduced argument is halved this many times before its series and
// squared back after; each squaring doubles the error.
template <int W>
constexpr int exp_halvings() {
  return 4 + 2 * W < 40 ? 4 + 2 * W : 40;
}

// Relative error bounds in units of u.
template <int W>
constexpr double exp_error() {
  double halved = 1;
  for (int i = 0; i < exp_halvings<W>() + 7; ++i) halved *= 2;
  return halved + 16384;
}
// Each with a margin over its proof (precise_kernels.cpp): 196u, 207u,
// 100u and 193u.
inline constexpr double log_error = 256;
inline constexpr double log1p_error = 512;
inline constexpr double atan_error = 128;
inline constexpr double atan_of_quotient_error = 256;
inline constexpr double constant_error = 3;

// e^x for |x| ≤ exp_argument_limit.
inline constexpr double exp_argument_limit = 2048;
template <int W>
long_float<W> exp_kernel(const long_float<W>& x);

// ln x for x > 0.
template <int W>
long_float<W> log_kernel(const long_float<W>& x);

// ln(1 + x) for x ≥ 0, as exact for a small x as for a large one.
template <int W>
long_float<W> log1p_kernel(const long_float<W>& x);

// atan x, in (-π/2, π/2).
template <int W>
long_float<W> atan_kernel(const long_float<W>& x);

// atan(y/x) for x > 0 and y ≥ 0, in [0, π/2], without forming y/x.
template <int W>
long_float<W> atan_of_quotient_kernel(const long_float<W>& y, const long_float<W>& x);

template <int W>
const long_float<W>& pi_constant();

#define NORVI_DECLARE_KERNELS(W)                                                                     \
  extern template long_float<W> exp_kernel(const long_float<W>&);                                    \
  extern template long_float<W> log_kernel(const long_float<W>&);                                    \
  extern template long_float<W> log1p_kernel(const long_float<W>&);                                  \
  extern template long_float<W> atan_kernel(const long_float<W>&);                                   \
  extern template long_float<W> atan_of_quotient_kernel(const long_float<W>&, const long_float<W>&); \
  extern template const long_float<W>& pi_constant<W>();
NORVI_DECLARE_KERNELS(2)
NORVI_DECLARE_KERNELS(4)
NORVI_DECLARE_KERNELS(8)
NORVI_DECLARE_KERNELS(16)
NORVI_DECLARE_KERNELS(32)
NORVI_DECLARE_KERNELS(64)
#undef NORVI_DECLARE_KERNELS

}  // namespace norvi::flow
