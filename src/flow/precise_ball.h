// A value of the point relations at W words with its proven error: the exact
// value lies within center · (1 ± rho · u), u = 2^-64W. Every operation
// below takes the bounds of its operands through its own condition and adds
// its own error (long_float.h, precise_kernels.h), so the bound of a whole
// formula is proven step by step at run time, cancellation included.
//
// rho is a double: its sums and products round, which a growth of 2^-40 per
// operation more than covers. A rho beyond rho_limit (an error of 2^-60 of
// the value, or one of 2^-900 at the highest word counts) means the value is
// not known well enough to go on: the ball is undecided, and so is everything
// computed from it. The limit also makes the second-order terms (ρa ρb u²
// of a product, 1/(1 - ρb u) of a quotient) negligible against the growth.
#pragma once

#include <cstdint>
#include <limits>

#include "flow/long_float.h"
#include "flow/precise_kernels.h"

namespace norvi::flow {

template <int W>
struct ball {
  long_float<W> center;
  double rho = 0;  // 0: exact; infinite or NaN: undecided

  static ball exact(const long_float<W>& value) { return {value, 0}; }
  static ball undecided() { return {{}, std::numeric_limits<double>::infinity()}; }
};

namespace ball_detail {

template <int W>
constexpr double rho_limit() {
  double limit = 1;
  const int power = 64 * W - 60 < 900 ? 64 * W - 60 : 900;
  for (int i = 0; i < power; ++i) limit *= 2;
  return limit;
}

inline double grown(double rho) { return rho * (1 + 0x1p-40); }

}  // namespace ball_detail

template <int W>
bool is_undecided(const ball<W>& b) {
  return !(b.rho <= ball_detail::rho_limit<W>());
}

namespace ball_detail {

template <int W>
ball<W> bounded(const long_float<W>& center, double rho) {
  if (!(rho <= rho_limit<W>())) return ball<W>::undecided();
  return {center, grown(rho)};
}

// An upper bound of |a| / |c| for nonzero a and c, from their top bits and
// leading exponents; infinite when it is beyond 2^900.
template <int W>
double ratio_above(const long_float<W>& a, const long_float<W>& c) {
  const std::int64_t power = a.leading_exponent() - c.leading_exponent();
  if (power > 900) return std::numeric_limits<double>::infinity();
  if (power < -900) return ieee_double::power_of_two(-900);
  const double top = (long_float_detail::leading_bits(a) + 0x1p-52) / long_float_detail::leading_bits(c);
  return top * (1 + 0x1p-50) * ieee_double::power_of_two(power);
}

// An upper bound of |a| for a nonzero a of magnitude below 2^900.
template <int W>
double magnitude_above(const long_float<W>& a) {
  return (long_float_detail::leading_bits(a) + 0x1p-52) * ieee_double::power_of_two(a.leading_exponent());
}

// A lower bound of |a| for a nonzero a, or 0 when it is below 2^-900.
template <int W>
double magnitude_below(const long_float<W>& a) {
  if (a.leading_exponent() < -900) return 0;
  return long_float_detail::leading_bits(a) * (1 - 0x1p-50) * ieee_double::power_of_two(a.leading_exponent());
}

// The input error of a function whose condition is at most 1, as it reaches
// the result: ln(1 ± ε) and atan's step stay within ε (1 + 2^-19) for
// ε ≤ 2^-60.
inline double conditioned(double rho) { return rho * (1 + 0x1p-19); }

}  // namespace ball_detail

template <int W>
bool is_exact_zero(const ball<W>& b) {
  return b.center.is_zero() && b.rho == 0;
}

template <int W>
ball<W> exact_ball(double value) {
  return ball<W>::exact(from_double<W>(value));
}

template <int W>
ball<W> exact_ball(std::uint64_t significand, std::int64_t exponent) {
  return ball<W>::exact(from_integer<W>(significand, exponent));
}

namespace ball_detail {

// 2^power as an upper bound of a ratio: 0 is never returned (below 2^-1000
// the bound stays at 2^-1000), beyond 2^1000 it is infinite.
inline double ratio_bound(std::int64_t power) {
  if (power > 1000) return std::numeric_limits<double>::infinity();
  return ieee_double::power_of_two(power < -1000 ? -1000 : power);
}

// The error an operand brings to a sum c: its relative error times |x|/|c|,
// bounded by 2^(leading exponent of x - that of c + 1). A zero operand is
// exact or undecided, and brings its own rho (0 or infinity).
template <int W>
double carried_into(const ball<W>& x, const long_float<W>& c) {
  if (x.center.is_zero()) return x.rho;
  return x.rho * ratio_bound(x.center.leading_exponent() - c.leading_exponent() + 1);
}

// a ± b: the operands' errors reach the result as their sizes relative to
// it (large where they cancel); the rounding adds operation_error. Sums and
// products only grow rho, so they leave the test against the limit to the
// operations that need it (everything else, and the final decisions);
// infinity carries an undecided operand through.
template <int W>
ball<W> add_signed(const ball<W>& a, const ball<W>& b, bool subtract) {
  ball<W> result{long_float_detail::add_signed(a.center, b.center, subtract), 0};
  if (result.center.is_zero()) {
    result.rho = (a.rho == 0 && b.rho == 0) ? 0 : std::numeric_limits<double>::infinity();
    return result;
  }
  result.rho = grown(carried_into(a, result.center) + carried_into(b, result.center) + operation_error);
  return result;
}

}  // namespace ball_detail
template <int W>
ball<W> operator+(const ball<W>& a, const ball<W>& b) {
  return ball_detail::add_signed(a, b, false);
}

template <int W>
ball<W> operator-(const ball<W>& a, const ball<W>& b) {
  return ball_detail::add_signed(a, b, true);
}

template <int W>
ball<W> operator-(ball<W> a) {
  a.center = -a.center;
  return a;
}

// A product is zero only with a zero operand, exact (rho 0) or undecided.
template <int W>
ball<W> operator*(const ball<W>& a, const ball<W>& b) {
  ball<W> result{a.center * b.center, 0};
  if (result.center.is_zero()) {
    result.rho = a.center.is_zero() ? a.rho : b.rho;
    return result;
  }
  result.rho = ball_detail::grown(a.rho + b.rho + operation_error);
  return result;
}

template <int W>
ball<W> operator/(const ball<W>& a, const ball<W>& b) {
  if (is_undecided(a) || is_undecided(b) || b.center.is_zero()) return ball<W>::undecided();
  if (is_exact_zero(a)) return ball<W>::exact({});
  return ball_detail::bounded(a.center / b.center, a.rho + b.rho + division_error<W>());
}

// a · 2^power, exact.
template <int W>
ball<W> scaled(ball<W> a, std::int64_t power) {
  a.center = scaled(a.center, power);
  return a;
}

// √a for a ≥ 0: half the relative error of a, and the root's own.
template <int W>
ball<W> sqrt(const ball<W>& a) {
  if (is_undecided(a) || a.center.negative) return ball<W>::undecided();
  if (is_exact_zero(a)) return a;
  return ball_detail::bounded(sqrt(a.center), a.rho / 2 + square_root_error);
}

// e^a for |a| ≤ exp_argument_limit: an absolute error δ = |a| ρ u of the
// argument is a relative one e^δ - 1 ≤ δ (1 + δ) of the result.
template <int W>
ball<W> exp(const ball<W>& a) {
  if (is_undecided(a)) return ball<W>::undecided();
  if (a.center.is_zero()) return a.rho == 0 ? ball<W>::exact(from_integer<W>(1)) : ball<W>::undecided();
  const double carried = ball_detail::magnitude_above(a.center) * a.rho;
  if (!(carried <= ball_detail::rho_limit<W>())) return ball<W>::undecided();
  return ball_detail::bounded(exp_kernel(a.center), ball_detail::conditioned(carried) + exp_error<W>());
}

// ln a for a > 0: the relative error of a is an absolute one of ln a,
// divided by |ln a| (at least the result's size, less its own error).
template <int W>
ball<W> log(const ball<W>& a) {
  if (is_undecided(a) || a.center.negative || a.center.is_zero()) return ball<W>::undecided();
  const long_float<W> value = log_kernel(a.center);
  if (value.is_zero()) return a.rho == 0 ? ball<W>::exact(value) : ball<W>::undecided();
  if (a.rho == 0) return ball_detail::bounded(value, log_error);
  const double below = ball_detail::magnitude_below(value);
  if (below == 0) return ball<W>::undecided();
  return ball_detail::bounded(value, ball_detail::conditioned(a.rho) / below + log_error);
}

// ln(1 + a) for a ≥ 0, whose condition is at most 1.
template <int W>
ball<W> log1p(const ball<W>& a) {
  if (is_undecided(a) || a.center.negative) return ball<W>::undecided();
  if (is_exact_zero(a)) return a;
  return ball_detail::bounded(log1p_kernel(a.center), ball_detail::conditioned(a.rho) + log1p_error);
}

// atan a, whose condition is at most 1.
template <int W>
ball<W> atan(const ball<W>& a) {
  if (is_undecided(a)) return ball<W>::undecided();
  if (is_exact_zero(a)) return a;
  return ball_detail::bounded(atan_kernel(a.center), ball_detail::conditioned(a.rho) + atan_error);
}

// atan(y/x) for y ≥ 0 and x > 0: the relative errors of y and x are at most
// their sum in y/x, and atan's condition is below 1.
template <int W>
ball<W> atan_of_quotient(const ball<W>& y, const ball<W>& x) {
  if (is_undecided(y) || is_undecided(x) || x.center.is_zero() || x.center.negative || y.center.negative)
    return ball<W>::undecided();
  if (is_exact_zero(y)) return y;
  return ball_detail::bounded(atan_of_quotient_kernel(y.center, x.center),
                              ball_detail::conditioned(y.rho + x.rho) + atan_of_quotient_error);
}

template <int W>
ball<W> pi_ball() {
  return {pi_constant<W>(), constant_error};
}

// Two values to be compared: the sign of left - right is decided when their
// intervals do not overlap, which needs less than a ball of the difference
// (whose relative error must stay within 2^-60 for what follows it): here
// the difference is the last step, and its relative error need only stay
// below one half.
template <int W>
struct comparison {
  ball<W> left;
  ball<W> right;
};

inline constexpr int undecided_sign = 2;

template <int W>
int sign_of(const comparison<W>& c) {
  const ball<W>& a = c.left;
  const ball<W>& b = c.right;
  if (is_undecided(a) || is_undecided(b)) return undecided_sign;
  const long_float<W> difference = a.center - b.center;
  if (difference.is_zero()) return a.rho == 0 && b.rho == 0 ? 0 : undecided_sign;
  double relative = operation_error;
  if (!a.center.is_zero()) relative += ball_detail::ratio_above(a.center, difference) * a.rho;
  if (!b.center.is_zero()) relative += ball_detail::ratio_above(b.center, difference) * b.rho;
  constexpr double half_of_all = ball_detail::rho_limit<W>() * 0x1p59;  // 2^-1 of the value, or beyond 2^900
  if (!(relative < half_of_all)) return undecided_sign;
  return difference.negative ? -1 : 1;
}

}  // namespace norvi::flow
