// Binary floating point of W 64-bit words: the working numbers of the
// correctly rounded point relations. A value is ± significand · 2^exponent,
// the significand W words with its top bit set (or zero), the exponent a
// 64-bit integer, so no result of the relations leaves the range.
//
// Every operation truncates: its result is within one unit of its last place
// of the exact value, that is within 2u of it relatively, u = 2^-64W. The
// error bounds below are in units of u and proven in the comments; the point
// relations carry them along (precise_ball.h).
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <limits>

#include "flow/approximate_functions.h"
#include "flow/double_grid.h"
#include "flow/word_arithmetic.h"

namespace norvi::flow {

template <int W>
struct long_float {
  static_assert(W >= 1);
  static constexpr int words_count = W;
  static constexpr int bits = 64 * W;

  std::array<std::uint64_t, W> words{};  // least significant first
  std::int64_t exponent = 0;             // of the lowest bit of the significand
  bool negative = false;

  bool is_zero() const { return words[W - 1] == 0; }
  // The magnitude lies in [2^leading, 2^(leading + 1)).
  std::int64_t leading_exponent() const { return exponent + bits - 1; }
};

// The relative bounds of the operations, in units of u = 2^-64W: an add, a
// subtract or a multiply truncates once, below one unit of the last place,
// which is at most 2u relatively; with the guard word of the add (below) the
// bound is 2(1 + 2^-63)u, taken as 3.
inline constexpr double operation_error = 3;
// Newton's square root (below): half of 8.2u for the reciprocal root, and
// the product's own truncation.
inline constexpr double square_root_error = 7;

namespace long_float_detail {

// The top 53 bits of a nonzero significand as a double in [1, 2), truncated.
template <int W>
double leading_bits(const long_float<W>& x) {
  return std::bit_cast<double>(ieee_double::exponent_field(ieee_double::exponent_bias) |
                               ieee_double::top_fraction(x.words[W - 1]));
}

// The W-word value of v (n words) · 2^exponent, truncated to W words: the
// top nonzero word and its leading zeros give the W words at once.
template <int W>
long_float<W> normalized(const std::uint64_t* v, int n, std::int64_t exponent, bool negative) {
  long_float<W> result;
  int top = n - 1;
  while (top >= 0 && v[top] == 0) --top;
  if (top < 0) return result;
  const int zeros = std::countl_zero(v[top]);
  for (int j = 0; j < W; ++j) {
    const int source = top - j;
    const std::uint64_t high = source >= 0 ? v[source] : 0;
    const std::uint64_t low = source >= 1 ? v[source - 1] : 0;
    result.words[W - 1 - j] = zeros == 0 ? high : (high << zeros) | (low >> (64 - zeros));
  }
  result.exponent = exponent + 64 * (top - W + 1) - zeros;
  result.negative = negative;
  return result;
}

// -1, 0 or 1 as |a| is below, equal to or above |b|.
template <int W>
int compare_magnitudes(const long_float<W>& a, const long_float<W>& b) {
  if (a.is_zero() || b.is_zero()) return a.is_zero() ? (b.is_zero() ? 0 : -1) : 1;
  if (a.exponent != b.exponent) return a.exponent < b.exponent ? -1 : 1;
  return words::compare(a.words.data(), b.words.data(), W);
}

// a + b, b negated first when subtract is set. The smaller operand is aligned
// into one guard word below the larger: up to 64 places it is exact, beyond
// them the dropped bits are worth less than 2^-63 of a unit of the result's
// last place (the result is at least half the larger operand then).
template <int W>
[[gnu::always_inline]] inline long_float<W> add_signed(const long_float<W>& a, const long_float<W>& b,
                                                       bool subtract) {
  const bool b_negative = b.negative != subtract;
  if (b.is_zero()) return a;
  if (a.is_zero()) {
    long_float<W> result = b;
    result.negative = b_negative;
    return result;
  }
  const bool a_larger = compare_magnitudes(a, b) >= 0;
  const long_float<W>& large = a_larger ? a : b;
  const long_float<W>& small = a_larger ? b : a;
  const bool large_negative = a_larger ? a.negative : b_negative;
  const bool same_sign = a.negative == b_negative;
  const std::int64_t distance = large.exponent - small.exponent;
  std::uint64_t sum[W + 2];
  std::uint64_t aligned[W + 1];
  sum[0] = 0;
  for (int i = 0; i < W; ++i) sum[i + 1] = large.words[i];
  sum[W + 1] = 0;
  if (distance <= 64) {
    // small · 2^(64 - distance), exact in W + 1 words.
    const int up = static_cast<int>(64 - distance);
    for (int i = 0; i <= W; ++i) {
      const std::uint64_t high = i < W ? small.words[i] : 0;
      const std::uint64_t low = i > 0 ? small.words[i - 1] : 0;
      aligned[i] = up == 0 ? high : up == 64 ? low : (high << up) | (low >> (64 - up));
    }
  } else {
    words::shift_right(aligned, W + 1, small.words.data(), W,
                       distance - 64 < 64 * W ? static_cast<int>(distance - 64) : 64 * W);
  }
  long_float<W> result;
  result.negative = large_negative;
  if (same_sign) {
    // The sum carries at most one place beyond the larger operand.
    sum[W + 1] = words::add(sum, sum, aligned, W + 1);
    const bool carried = sum[W + 1] != 0;
    for (int i = 0; i < W; ++i)
      result.words[i] = carried ? (sum[i + 1] >> 1) | (sum[i + 2] << 63) : sum[i + 1];
    result.exponent = large.exponent + (carried ? 1 : 0);
    return result;
  }
  words::subtract(sum, sum, aligned, W + 1);
  if ((sum[W] >> 63) != 0) {
    for (int i = 0; i < W; ++i) result.words[i] = sum[i + 1];
    result.exponent = large.exponent;
    return result;
  }
  return normalized<W>(sum, W + 2, large.exponent - 64, large_negative);
}

}  // namespace long_float_detail

// significand · 2^exponent, exact: one word moved to the top.
template <int W>
[[gnu::always_inline]] inline long_float<W> from_integer(std::uint64_t significand, std::int64_t exponent = 0,
                                                         bool negative = false) {
  long_float<W> result;
  if (significand == 0) return result;
  const int zeros = std::countl_zero(significand);
  result.words[W - 1] = significand << zeros;
  result.exponent = exponent - zeros - 64 * (W - 1);
  result.negative = negative;
  return result;
}

// A finite double, exact.
template <int W>
long_float<W> from_double(double value) {
  const ieee_double parts(value);
  return from_integer<W>(parts.significand(), parts.exponent(), parts.negative());
}

template <int W>
[[gnu::always_inline]] inline long_float<W> operator+(const long_float<W>& a, const long_float<W>& b) {
  return long_float_detail::add_signed(a, b, false);
}

template <int W>
[[gnu::always_inline]] inline long_float<W> operator-(const long_float<W>& a, const long_float<W>& b) {
  return long_float_detail::add_signed(a, b, true);
}

template <int W>
long_float<W> operator-(long_float<W> a) {
  if (!a.is_zero()) a.negative = !a.negative;
  return a;
}

template <int W>
[[gnu::always_inline]] inline long_float<W> operator*(const long_float<W>& a, const long_float<W>& b) {
  if (a.is_zero() || b.is_zero()) return {};
  std::uint64_t product[2 * W];
  words::multiply(product, a.words.data(), W, b.words.data(), W);
  // The product of two significands with their top bits set has its own top
  // bit in the last place or the one below it.
  long_float<W> result;
  const bool full = (product[2 * W - 1] >> 63) != 0;
  for (int i = 0; i < W; ++i)
    result.words[i] = full ? product[W + i] : (product[W + i] << 1) | (product[W + i - 1] >> 63);
  result.exponent = a.exponent + b.exponent + 64 * W - (full ? 0 : 1);
  result.negative = a.negative != b.negative;
  return result;
}

// a · 2^power, exact.
template <int W>
long_float<W> scaled(long_float<W> a, std::int64_t power) {
  if (!a.is_zero()) a.exponent += power;
  return a;
}

template <int W>
long_float<W> magnitude(long_float<W> a) {
  a.negative = false;
  return a;
}

// -1, 0 or 1 as a is below, equal to or above b.
template <int W>
int compare(const long_float<W>& a, const long_float<W>& b) {
  const bool a_negative = a.negative && !a.is_zero();
  const bool b_negative = b.negative && !b.is_zero();
  if (a_negative != b_negative) return a_negative ? -1 : 1;
  const int magnitudes = long_float_detail::compare_magnitudes(a, b);
  return a_negative ? -magnitudes : magnitudes;
}

namespace long_float_detail {

// Newton's steps for the reciprocal root from a start within 2^-40: each
// squares the error (and adds the steps' own truncations), so this many
// reach 40 · 2^k ≥ 64W + 10 bits.
template <int W>
constexpr int newton_steps() {
  int steps = 0;
  for (int reached = 40; reached < 64 * W + 10; reached *= 2) ++steps;
  return steps;
}

// The reciprocal's start: 2^127 over b's top 64 bits B, an integer division,
// is 1/b within 2^-63 (b lies in [B, B + 1) · 2^-63).
template <int W>
long_float<W> reciprocal_start(const long_float<W>& b) {
  const std::uint64_t top = b.words[W - 1];
  const words::uint128 quotient = (words::uint128{1} << 127) / top;
  const std::uint64_t start =
      quotient > ~std::uint64_t{0} ? ~std::uint64_t{0} : static_cast<std::uint64_t>(quotient);
  return from_integer<W>(start, -64);
}

// Newton's steps for the reciprocal from there: the first leaves the square
// of 2^-63, the next its square; this many bring it within 4u.
template <int W>
constexpr int reciprocal_steps() {
  int steps = 1;
  for (int reached = 126; reached < 64 * W - 2; reached *= 2) ++steps;
  return steps;
}

// The square of the start's error after the steps, in units of u.
template <int W>
constexpr double reciprocal_residual() {
  int reached = 63;
  for (int i = 0; i < reciprocal_steps<W>(); ++i) reached *= 2;
  double residual = 1;
  for (int i = reached; i < 64 * W; ++i) residual *= 2;
  return reached >= 64 * W ? 0.0 : residual;
}

// The reciprocal of b in [1, 2), within 4.1u + the residual relatively. With
// e = 1 - b·r, r + r·e leaves 1 - b·r' = e² plus the truncations: that of
// b·r (1 - b·r is then exact, b·r being near 1), of r·e (a small number) and
// of the sum, in all below 4.1u.
template <int W>
long_float<W> reciprocal_of_normalized(const long_float<W>& b) {
  const long_float<W> one = from_integer<W>(1);
  long_float<W> r = reciprocal_start(b);
  for (int step = 0; step < reciprocal_steps<W>(); ++step) {
    const long_float<W> e = one - b * r;
    r = r + r * e;
  }
  return r;
}

// 1/√x for x in [1, 4), within 4.2u relatively. With e = 1 - x·y², the step
// y + y·e/2 leaves (3/4)e² + (1/4)e³ plus the truncations of x·y², y·e and
// the sum, below 8.2u in 1 - x·y'², half of it in y' itself.
template <int W>
long_float<W> reciprocal_square_root_of_normalized(const long_float<W>& x) {
  const long_float<W> one = from_integer<W>(1);
  // From x's top bits as a double in [1, 4), the start is within 2^-49 (the
  // estimate of the root within two units of its last place): far inside the
  // 2^-40 the steps are counted from.
  const double top = leading_bits(x) * (x.leading_exponent() == 1 ? 2.0 : 1.0);
  long_float<W> y = from_double<W>(1.0 / approximate_sqrt(top));
  for (int step = 0; step < newton_steps<W>(); ++step) {
    const long_float<W> e = one - x * (y * y);
    y = y + scaled(y * e, -1);
  }
  return y;
}

}  // namespace long_float_detail

// a / b (b not zero), within division_error<W>() relatively: the
// reciprocal's 4.1u and residual, and the product's truncation (3u): 11.1u
// at two words, 7.1u from four on.
template <int W>
constexpr double division_error() {
  return 4.1 + long_float_detail::reciprocal_residual<W>() + operation_error + 0.9;
}

template <int W>
long_float<W> operator/(const long_float<W>& a, const long_float<W>& b) {
  if (a.is_zero()) return {};
  long_float<W> normalized_b = magnitude(b);
  const std::int64_t power = b.leading_exponent();
  normalized_b.exponent -= power;
  long_float<W> r = long_float_detail::reciprocal_of_normalized(normalized_b);
  r.exponent -= power;
  r.negative = b.negative;
  return a * r;
}

// √a (a ≥ 0), within square_root_error relatively: x·(1/√x), whose error is
// half that of 1/√x² (4.1u) and the product's truncation.
template <int W>
long_float<W> sqrt(const long_float<W>& a) {
  if (a.is_zero()) return {};
  // a = x · 2^(2k) with x in [1, 4).
  std::int64_t leading = a.leading_exponent();
  const std::int64_t half_power = (leading >= 0 ? leading : leading - 1) / 2;
  long_float<W> x = magnitude(a);
  x.exponent -= 2 * half_power;
  const long_float<W> y = long_float_detail::reciprocal_square_root_of_normalized(x);
  return scaled(x * y, half_power);
}

// a's top 53 bits as a double, truncated: 0 below the normal doubles, ±inf
// beyond them. For estimates only (a reduction's step, a table's index).
template <int W>
double rough_double(const long_float<W>& a) {
  if (a.is_zero()) return 0.0;
  const std::int64_t leading = a.leading_exponent();
  if (leading > ieee_double::max_exponent)
    return a.negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (leading < ieee_double::min_normal_exponent) return 0.0;
  const double value =
      std::bit_cast<double>(ieee_double::exponent_field(leading + ieee_double::exponent_bias) |
                            ieee_double::top_fraction(a.words[W - 1]));
  return a.negative ? -value : value;
}

// The double nearest to a, ties to even: subnormal or zero below the normal
// range, infinite beyond it.
template <int W>
double nearest_double(const long_float<W>& a) {
  if (a.is_zero()) return a.negative ? -0.0 : 0.0;
  const double sign = a.negative ? -1.0 : 1.0;
  const std::int64_t leading = a.leading_exponent();
  if (leading > ieee_double::max_exponent) return sign * std::numeric_limits<double>::infinity();
  // Below a quarter of the smallest step.
  if (leading < ieee_double::min_quantum_exponent - 2) return sign * 0.0;
  const std::int64_t quantum = quantum_exponent_at(leading);
  const auto dropped = static_cast<int>(quantum - a.exponent);  // at least 64W - 53
  std::uint64_t kept = 0;
  if (dropped < 64 * W) {
    std::uint64_t shifted[W];
    words::shift_right(shifted, W, a.words.data(), W, dropped);
    kept = shifted[0];
  }
  // The first bit cut off is the rest, the bits below it the sticky ones.
  const int half_bit = dropped - 1;
  const std::uint64_t rest = half_bit < 64 * W ? (a.words[half_bit / 64] >> (half_bit % 64)) & 1 : 0;
  const bool sticky = words::any_low_bits(a.words.data(), W, half_bit);
  kept += rounds_up_to_even(rest, std::uint64_t{1}, kept, sticky);
  return sign * double_of_steps(kept, quantum);
}

}  // namespace norvi::flow
