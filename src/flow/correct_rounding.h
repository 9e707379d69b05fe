// Correct rounding from proven bounds: a ball decides the double nearest to
// its exact value when its whole interval rounds to one double, and the sign
// of its exact value when it lies on one side of zero. An undecided result is
// worked out again with twice the words, up to 64 (4096 bits); after the
// first try the caller's exact case is looked for (a result that is a double
// or the midpoint between two, which no precision decides).
#pragma once

#include <bit>
#include <cstdint>
#include <optional>

#include "flow/double_grid.h"
#include "flow/long_float.h"
#include "flow/precise_ball.h"

namespace norvi::flow {

template <int W>
long_float<W> long_float_of(const dyadic& value) {
  return from_integer<W>(value.significand, value.exponent);
}

namespace rounding_detail {

// Is the gap (nonnegative, exact) larger than the ball's error radius
// |center| · rho · u?
template <int W>
bool exceeds_radius(const long_float<W>& gap, const long_float<W>& center, double rho) {
  if (gap.is_zero() || gap.negative) return false;
  const std::int64_t power = gap.leading_exponent() - center.leading_exponent() + 64 * W;
  if (power > 950) return true;
  if (power < -950) return false;
  const double gap_over_center = long_float_detail::leading_bits(gap) /
                                 (long_float_detail::leading_bits(center) + 0x1p-52) * (1 - 0x1p-50) *
                                 ieee_double::power_of_two(power);
  return gap_over_center > rho;
}

}  // namespace rounding_detail

// The double nearest to the exact value of a nonnegative ball, when every
// value of its interval rounds to it.
template <int W>
std::optional<double> decided_double(const ball<W>& b) {
  if (is_undecided(b) || b.center.negative) return std::nullopt;
  if (b.center.is_zero()) return b.rho == 0 ? std::optional<double>(0.0) : std::nullopt;
  const double nearest = nearest_double(b.center);
  const auto bits = std::bit_cast<std::uint64_t>(nearest);
  // The rounding boundaries on either side of it.
  if (bits != infinity_bits) {
    const long_float<W> above = long_float_of<W>(midpoint_above(bits));
    if (!rounding_detail::exceeds_radius(above - b.center, b.center, b.rho)) return std::nullopt;
  }
  if (bits != 0) {
    const long_float<W> below = long_float_of<W>(midpoint_above(bits - 1));
    if (!rounding_detail::exceeds_radius(b.center - below, b.center, b.rho)) return std::nullopt;
  }
  return nearest;
}

// The word counts tried in turn; the last is where an undecided value is
// settled by its center (a value within 2^-4000 of a rounding boundary that
// is not exactly on it: none is known, and the exact cases are caught before).
template <typename Result, typename Attempt, typename Exact>
Result with_rising_precision(Attempt&& attempt, Exact&& exact) {
  if (std::optional<Result> r = attempt.template operator()<2>(false)) return *r;
  if (std::optional<Result> r = exact()) return *r;
  if (std::optional<Result> r = attempt.template operator()<4>(false)) return *r;
  if (std::optional<Result> r = attempt.template operator()<8>(false)) return *r;
  if (std::optional<Result> r = attempt.template operator()<16>(false)) return *r;
  if (std::optional<Result> r = attempt.template operator()<32>(false)) return *r;
  return *attempt.template operator()<64>(true);
}

// The double nearest to the exact value that evaluate<W>() encloses, a
// nonnegative one; exact() gives it where it is a double or a midpoint.
template <typename Evaluate, typename Exact>
double correctly_rounded(Evaluate&& evaluate, Exact&& exact) {
  auto attempt = [&]<int W>(bool last) -> std::optional<double> {
    const ball<W> value = evaluate.template operator()<W>();
    if (std::optional<double> decided = decided_double(value)) return decided;
    if (last) return nearest_double(value.center);
    return std::nullopt;
  };
  return with_rising_precision<double>(attempt, exact);
}

// The sign (-1, 0 or 1) of left - right for the exact values that
// evaluate<W>() encloses (a comparison); exact_zero() tells whether they are
// equal, where no precision can.
template <typename Evaluate, typename ExactZero>
int decided_sign(Evaluate&& evaluate, ExactZero&& exact_zero) {
  auto attempt = [&]<int W>(bool last) -> std::optional<int> {
    const comparison<W> values = evaluate.template operator()<W>();
    const int sign = sign_of(values);
    if (sign != undecided_sign) return sign;
    if (last) return compare(values.left.center, values.right.center);
    return std::nullopt;
  };
  auto exact = [&]() -> std::optional<int> {
    if (exact_zero()) return 0;
    return std::nullopt;
  };
  return with_rising_precision<int>(attempt, exact);
}

}  // namespace norvi::flow
