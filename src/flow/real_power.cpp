#include "flow/real_power.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "flow/real_power_tables.h"

// The error-free transformations below need every product and sum rounded on
// its own: a fused multiply-add would change the split halves and the exact
// error terms, and with them the last bits of the powers.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace norvi::flow {
namespace {

using power_tables::double_double;
using int128 = __int128;
using uint128 = unsigned __int128;

// Beyond this |y · log2 x| the result is taken as infinite or zero without
// further work (the integer part would no longer fit 16 bits).
constexpr double scaling_limit = 32767.5;

// Exact sums and products of doubles (round to nearest, no overflow, no
// underflow): the rounded result and its rounding error.

// For |a| >= |b|, or a = 0.
double_double fast_two_sum(double a, double b) {
  const double sum = a + b;
  return {sum, b - (sum - a)};
}

double_double two_sum(double a, double b) {
  const double sum = a + b;
  const double b_part = sum - a;
  return {sum, (a - (sum - b_part)) + (b - b_part)};
}

// The two halves of a double, each of at most 26 significant bits, so that
// products of halves are exact.
double_double halves(double a) {
  const double scaled = 134217729.0 * a;  // 2^27 + 1
  const double high = scaled - (scaled - a);
  return {high, a - high};
}

double_double two_product(double a, double b, const double_double& b_halves) {
  const double product = a * b;
  const double_double a_halves = halves(a);
  const double error = ((a_halves.hi * b_halves.hi - product) + a_halves.hi * b_halves.lo +
                        a_halves.lo * b_halves.hi) +
                       a_halves.lo * b_halves.lo;
  return {product, error};
}

double_double two_product(double a, double b) { return two_product(a, b, halves(b)); }

// a + b, for sums that do not cancel to far below the larger term.
double_double sum_of(const double_double& a, const double_double& b) {
  const double_double sum = two_sum(a.hi, b.hi);
  return {sum.hi, sum.lo + (a.lo + b.lo)};
}

// log2 of a finite positive value significand · 2^exponent (bit 63 of the
// significand set), to a relative error below 2^-85.
//
// With m the significand taken in [0.75, 1.5) and e the matching exponent,
// log2 x = e + log2(1/r1) + log2(1/r2) + log2(1 + u), where the factors r1
// (from m rounded to a multiple of 1/256) and r2 (from the remainder rounded
// to a multiple of 2^-16) bring m r1 r2 = 1 + u within |u| < 2^-16.99. The
// products are formed exactly in integers, so u is exact; near x = 1 both
// factors are 1 and the result keeps its relative accuracy however small it
// is. ln(1 + u) = u - u^2/2 + u^3 (1/3 - u/4 + u^2/5 - u^3/6) leaves out less
// than 2^-101 of u; u - u^2/2 is carried exactly, the rest in doubles.
double_double log2_of(std::uint64_t significand, std::int64_t exponent) {
  using power_tables::coarse_steps;
  using power_tables::fine_steps;
  constexpr std::uint64_t three_halves = std::uint64_t{3} << 62;
  const bool below_one = significand >= three_halves;  // m = significand / 2^64
  const std::int64_t whole = exponent + 63 + (below_one ? 1 : 0);
  // k = m · 256 rounded, without overflowing near 2^64.
  const int k = static_cast<int>(((significand >> (below_one ? 55 : 54)) + 1) >> 1);
  const power_tables::logarithm_step& coarse = coarse_steps[k - power_tables::coarse_first];

  // m · r1 · 2^80, below 2^81.
  const uint128 coarse_product = (uint128{significand} * coarse.reciprocal) << (below_one ? 0 : 1);
  const auto coarse_rest = static_cast<int128>(coarse_product - (uint128{1} << 80));
  const auto j = static_cast<std::int64_t>((coarse_rest + (int128{1} << 63)) >> 64);
  const power_tables::logarithm_step& fine = fine_steps[j + power_tables::fine_reach];

  // u · 2^106, below 2^89 in magnitude.
  const auto u_scaled = static_cast<int128>(coarse_product * fine.reciprocal - (uint128{1} << 106));
  const double u_high = static_cast<double>(static_cast<std::int64_t>(u_scaled >> 40)) * 0x1p-66;
  const double u_low =
      static_cast<double>(static_cast<std::int64_t>(u_scaled & 0xff'ffff'ffff)) * 0x1p-106;
  const double_double u = fast_two_sum(u_high, u_low);

  const double_double square = two_product(u.hi, u.hi);
  const double_double lead = fast_two_sum(u.hi, -0.5 * square.hi);
  const double tail =
      (square.hi * u.hi) *
      (power_tables::log_coefficient_3 +
       u.hi * (power_tables::log_coefficient_4 +
               u.hi * (power_tables::log_coefficient_5 + u.hi * power_tables::log_coefficient_6)));
  const double rest = tail + (lead.lo + (u.lo - (0.5 * square.lo + u.hi * u.lo)));
  const double_double natural = fast_two_sum(lead.hi, rest);

  double_double binary =
      two_product(natural.hi, power_tables::log2_e.hi, power_tables::log2_e_hi_halves);
  binary.lo += natural.hi * power_tables::log2_e.lo + natural.lo * power_tables::log2_e.hi;

  const double_double steps = sum_of(coarse.log2_of_inverse, fine.log2_of_inverse);
  const double_double fraction = sum_of(steps, binary);
  const double_double total = two_sum(static_cast<double>(whole), fraction.hi);
  return fast_two_sum(total.hi, total.lo + fraction.lo);
}

// y · l, for |y · l| below 2^16.
double_double product_of(double y, const double_double& l) {
  const double_double product = two_product(y, l.hi);
  return fast_two_sum(product.hi, product.lo + y * l.lo);
}

// (high + low) · 2^scale for high in [0.98, 2.05], |low| tiny against it,
// rounded once to a 64-bit significand, to nearest with ties to even, and no
// finer than the smallest step of the wide format. Beyond the wide range it
// is infinite, below it zero.
wide_real rounded_to_wide(double high, double low, std::int64_t scale, bool negative) {
  constexpr int point = 124;  // fixed point: 124 bits after it, below 2^126 in all
  constexpr std::uint64_t fraction_mask = (std::uint64_t{1} << 52) - 1;
  constexpr std::uint64_t implicit_bit = std::uint64_t{1} << 52;
  const auto high_bits = std::bit_cast<std::uint64_t>(high);
  const int high_exponent = static_cast<int>(high_bits >> 52) - 1075;
  int128 fixed = static_cast<int128>((high_bits & fraction_mask) | implicit_bit) << (high_exponent + point);
  bool sticky = false;  // the exact value lies strictly above fixed
  if (low != 0.0) {
    const auto low_bits = std::bit_cast<std::uint64_t>(low);
    const int biased = static_cast<int>((low_bits >> 52) & 0x7ff);
    const std::uint64_t significand = (low_bits & fraction_mask) | (biased != 0 ? implicit_bit : 0);
    const int shift = std::max(biased, 1) - 1075 + point;
    int128 part = 0;
    if (shift >= 0) {
      part = static_cast<int128>(significand) << shift;
    } else if (shift > -64) {
      part = significand >> -shift;
      sticky = (significand & ((std::uint64_t{1} << -shift) - 1)) != 0;
    } else {
      sticky = true;
    }
    if (low < 0.0) part = -part - (sticky ? 1 : 0);
    fixed += part;
  }
  const auto magnitude = static_cast<uint128>(fixed);
  const auto magnitude_high = static_cast<std::uint64_t>(magnitude >> 64);
  const int width = 128 - std::countl_zero(magnitude_high);  // the top word is never zero
  const std::int64_t drop = std::max<std::int64_t>(width - 64, wide_min_quantum - (scale - point));
  const wide_real zero = wide_real::from_parts({wide_category::zero, negative, 0, 0});
  if (drop >= 128) return zero;  // below a quarter of the smallest step
  const uint128 rest = magnitude & ((uint128{1} << drop) - 1);
  const uint128 half = uint128{1} << (drop - 1);
  std::uint64_t kept = static_cast<std::uint64_t>(magnitude >> drop);
  std::int64_t exponent = scale - point + drop;
  if (rest > half || (rest == half && (sticky || (kept & 1) != 0))) {
    ++kept;
    if (kept == 0) {  // carried out of the 64 bits
      kept = std::uint64_t{1} << 63;
      ++exponent;
    }
  }
  if (kept == 0) return zero;
  if (exponent + 63 - std::countl_zero(kept) > wide_max_exponent)
    return wide_real::from_parts({wide_category::infinite, negative, 0, 0});
  return wide_real::from_parts({wide_category::finite, negative, kept, exponent});
}

// 2^z for |z| < 32767.5, z = n/128 + r with n an integer and |r| <= 1/256:
// 2^z = 2^(n div 128) · 2^((n mod 128)/128) · e^s, s = r ln 2, |s| < 2^-8.5.
// e^s - 1 = s + s^2/2 + s^3 (1/6 + s/24 + ... + s^4/5040) leaves out less
// than 2^-83; s + s^2/2 is carried exactly, the rest in doubles. The relative
// error of the result before its rounding to 64 bits is below 2^-77.
wide_real power_of_two(const double_double& z, bool negative) {
  constexpr double integer_shifter = 0x1.8p52;
  const double scaled = z.hi * power_tables::exp2_steps_per_unit;
  const double nearest = (scaled + integer_shifter) - integer_shifter;  // ties to even
  const auto n = static_cast<std::int64_t>(nearest);
  // Both terms of the difference are multiples of the smaller of their steps,
  // and they lie within 1/256: the difference is exact.
  const double_double r = fast_two_sum(z.hi - nearest / power_tables::exp2_steps_per_unit, z.lo);

  double_double s = two_product(r.hi, power_tables::ln_2.hi, power_tables::ln_2_hi_halves);
  s = fast_two_sum(s.hi, s.lo + (r.hi * power_tables::ln_2.lo + r.lo * power_tables::ln_2.hi));

  const double_double square = two_product(s.hi, s.hi);
  const double_double lead = fast_two_sum(s.hi, 0.5 * square.hi);
  const double tail =
      (square.hi * s.hi) *
      (power_tables::exp_coefficient_3 +
       s.hi * (power_tables::exp_coefficient_4 +
               s.hi * (power_tables::exp_coefficient_5 +
                       s.hi * (power_tables::exp_coefficient_6 + s.hi * power_tables::exp_coefficient_7))));
  const double rest = tail + (lead.lo + (s.lo + (0.5 * square.lo + s.hi * s.lo)));

  // step · (1 + lead.hi + rest)
  const double_double& step = power_tables::exp2_steps[n & (power_tables::exp2_steps_per_unit - 1)];
  const double_double growth = two_product(step.hi, lead.hi);
  const double_double sum = fast_two_sum(step.hi, growth.hi);
  const double low = sum.lo + (step.lo + (growth.lo + (step.hi * rest + step.lo * (lead.hi + rest))));
  return rounded_to_wide(sum.hi, low, n >> 7, negative);
}

bool is_integer(double y) { return std::trunc(y) == y; }

bool is_odd_integer(double y) {
  constexpr double all_even_above = 9007199254740992.0;  // 2^53
  return is_integer(y) && std::fabs(y) < all_even_above && static_cast<std::int64_t>(y) % 2 != 0;
}

wide_real special_value(wide_category category, bool negative) {
  return wide_real::from_parts({category, negative, 0, 0});
}

wide_real indefinite() { return special_value(wide_category::nan, true); }

// A zero x (or a subnormal of the wide format, which counts as one).
wide_real power_of_zero(bool negative, double y) {
  const bool odd = negative && is_odd_integer(y);
  return special_value(y > 0 ? wide_category::zero : wide_category::infinite, odd);
}

wide_real power_of_infinity(bool negative, double y) {
  const bool odd = negative && is_odd_integer(y);
  return special_value(y > 0 ? wide_category::infinite : wide_category::zero, odd);
}

// A finite nonzero x raised to an infinite y: what matters is |x| against 1.
wide_real infinite_power(const wide_parts& x, double y) {
  constexpr std::uint64_t one_significand = std::uint64_t{1} << 63;
  const std::int64_t leading = x.exponent + 63;
  if (leading == 0 && x.significand == one_significand) return indefinite();
  const bool above_one = leading >= 0;
  return special_value(above_one == (y > 0) ? wide_category::infinite : wide_category::zero, false);
}

bool at_or_above(const double_double& z, double limit) {
  return z.hi > limit || (z.hi == limit && z.lo >= 0.0);
}

wide_real finite_power(const wide_parts& x, double y) {
  if (x.negative && !is_integer(y)) return indefinite();
  const bool negate = x.negative && is_odd_integer(y);
  const double_double log2_x = log2_of(x.significand, x.exponent);
  // Far beyond the limit the exact product is not needed (and could overflow).
  const double estimate = y * log2_x.hi;
  if (!(std::fabs(estimate) < 2 * scaling_limit))
    return estimate > 0 ? special_value(wide_category::infinite, negate)
                        : special_value(wide_category::zero, false);
  const double_double z = product_of(y, log2_x);
  if (at_or_above(z, scaling_limit)) return special_value(wide_category::infinite, negate);
  if (at_or_above({-z.hi, -z.lo}, scaling_limit)) return special_value(wide_category::zero, false);
  return power_of_two(z, negate);
}

}  // namespace

wide_real real_power(const wide_real& x, double y) {
  const wide_parts base = x.parts();
  if (std::isnan(y)) return base.category == wide_category::nan ? x : wide_real::from_double(y);
  if (y == 0.0) return base.category == wide_category::nan ? x : wide_real::from_double(1.0);
  switch (base.category) {
    case wide_category::nan:
      return x;
    case wide_category::zero:
      return power_of_zero(base.negative, y);
    case wide_category::infinite:
      return power_of_infinity(base.negative, y);
    case wide_category::finite:
      break;
  }
  if (base.exponent + 63 < wide_min_exponent) return power_of_zero(base.negative, y);
  if (std::isinf(y)) return infinite_power(base, y);
  return finite_power(base, y);
}

}  // namespace norvi::flow
