#include "flow/precise_kernels.h"

#include <array>
#include <cstdint>
#include <memory>

namespace norvi::flow {
namespace {

// ---- Two fixed-point formats -------------------------------------------------
//
// The series run in W-word fixed point with P = 64W - 4 bits after the point
// (values below 16): a product truncates below one unit 2^-P = 16u, a sum is
// exact. Their constants are first worked out in W + 2 words with a whole
// word before the point (table numbers), from exact rationals by small
// multiplications and divisions, each truncating below one unit 2^-64(W+1);
// a few thousand of those stay far below u, so a constant is within one unit
// of its last place once cut to W words: constant_error.

template <int W>
using fixed = std::array<std::uint64_t, W>;
template <int W>
constexpr int fixed_point = 64 * W - 4;

template <int W>
using table_number = std::array<std::uint64_t, W + 2>;
template <int W>
constexpr int table_number_point = 64 * (W + 1);

// The product's words from W - 1 up, moved down by the 60 bits left of
// the point's place (P = 64W - 4).
template <int W>
[[gnu::always_inline]] inline fixed<W> fixed_multiply(const fixed<W>& a, const fixed<W>& b) {
  std::uint64_t product[2 * W];
  words::multiply(product, a.data(), W, b.data(), W);
  fixed<W> result;
  for (int i = 0; i < W; ++i) result[i] = (product[i + W - 1] >> 60) | (product[i + W] << 4);
  return result;
}

template <int W>
fixed<W> fixed_add(fixed<W> a, const fixed<W>& b) {
  words::add(a.data(), a.data(), b.data(), W);
  return a;
}

template <int W>
fixed<W> fixed_subtract(fixed<W> a, const fixed<W>& b) {
  words::subtract(a.data(), a.data(), b.data(), W);
  return a;
}

// x in [0, 16), truncated to the fixed point.
template <int W>
fixed<W> fixed_from(const long_float<W>& x) {
  fixed<W> result{};
  const std::int64_t shift = x.exponent + fixed_point<W>;
  if (shift >= 0) {
    words::shift_left(result.data(), W, x.words.data(), W, static_cast<int>(shift));
  } else if (-shift < 64 * W) {
    words::shift_right(result.data(), W, x.words.data(), W, static_cast<int>(-shift));
  }
  return result;
}

// Exact: a fixed-point value has at most W words of bits.
template <int W>
long_float<W> long_float_from(const fixed<W>& v) {
  return long_float_detail::normalized<W>(v.data(), W, -fixed_point<W>, false);
}

template <int W>
table_number<W> table_one() {
  table_number<W> one{};
  one[W + 1] = 1;
  return one;
}

template <int W>
table_number<W> table_add(table_number<W> a, const table_number<W>& b) {
  words::add(a.data(), a.data(), b.data(), W + 2);
  return a;
}

template <int W>
table_number<W> table_times(table_number<W> a, std::uint64_t numerator, std::uint64_t denominator) {
  words::multiply_small(a.data(), W + 2, numerator);
  words::divide_small(a.data(), W + 2, denominator);
  return a;
}

template <int W>
fixed<W> fixed_from(const table_number<W>& t) {
  fixed<W> result;
  words::shift_right(result.data(), W, t.data(), W + 2, table_number_point<W> - fixed_point<W>);
  return result;
}

template <int W>
long_float<W> long_float_from(const table_number<W>& t) {
  return long_float_detail::normalized<W>(t.data(), W + 2, -table_number_point<W>, false);
}

// atanh(p/q) = Σ (p/q)^(2i+1) / (2i+1) for 0 ≤ p < q ≤ 2^16.
template <int W>
table_number<W> table_atanh(std::uint64_t p, std::uint64_t q) {
  table_number<W> power = table_times<W>(table_one<W>(), p, q);
  table_number<W> sum{};
  for (std::uint64_t odd = 1; !words::is_zero(power.data(), W + 2); odd += 2) {
    sum = table_add<W>(sum, table_times<W>(power, 1, odd));
    power = table_times<W>(power, p * p, q * q);
  }
  return sum;
}

// atan(p/q) for 0 < p ≤ q ≤ 2^10 by Euler's series, whose terms fall by half
// at least: Σ T_n, T_0 = pq / (p² + q²), T_(n+1) = T_n (2n + 2) p² /
// ((2n + 3)(p² + q²)).
template <int W>
table_number<W> table_atan(std::uint64_t p, std::uint64_t q) {
  const std::uint64_t sum_of_squares = p * p + q * q;
  table_number<W> term = table_times<W>(table_one<W>(), p * q, sum_of_squares);
  table_number<W> sum{};
  for (std::uint64_t n = 0; !words::is_zero(term.data(), W + 2); ++n) {
    sum = table_add<W>(sum, term);
    term = table_times<W>(term, (2 * n + 2) * p * p, (2 * n + 3) * sum_of_squares);
  }
  return sum;
}

// ---- The constants of one word count -------------------------------------------

constexpr int floor_log2(std::uint64_t value) { return 63 - std::countl_zero(value); }

// exp's series after h halvings: the reduced argument y is below 0.35 · 2^-h
// < 2^-(h+1), and the terms after y^n / n! sum to below
// 2 y^(n+1) / (n+1)!, which must stay below half a unit, 2^-(P+1).
template <int W>
constexpr int exp_series_terms() {
  const int halvings = exp_halvings<W>();
  int log2_factorial = 0;  // a lower bound of log2((n + 1)!)
  for (int n = 0;; ++n) {
    log2_factorial += floor_log2(static_cast<std::uint64_t>(n) + 1);
    if ((halvings + 1) * (n + 1) + log2_factorial - 1 >= fixed_point<W> + 1) return n;
  }
}

// The odd series of log and atan in v = t² < 2^-12: the terms after v^n
// sum to below 2 v^(n+1), below half a unit from 12(n + 1) - 1 ≥ P + 1 on.
template <int W>
constexpr int odd_series_terms() {
  return (fixed_point<W> + 2 + 11) / 12 - 1;
}

// The logarithm's table runs over c = j/64 for j = 43 ... 85, which covers
// the significands of [2/3, 4/3) rounded to sixty-fourths.
constexpr int first_log_index = 43;
constexpr int last_log_index = 85;

template <int W>
struct kernel_constants {
  std::array<fixed<W>, exp_series_terms<W>() + 1> inverse_factorials;  // 1 / j!
  std::array<fixed<W>, odd_series_terms<W>() + 1> inverse_odds;        // 1 / (2i + 1)
  long_float<W> ln2;
  long_float<W> pi;
  long_float<W> half_pi;
  std::array<long_float<W>, last_log_index - first_log_index + 1> logarithms;  // ln(j/64)
  std::array<long_float<W>, 65> arctangents;                                   // atan(j/64)
};

template <int W>
std::unique_ptr<kernel_constants<W>> make_kernel_constants() {
  auto k = std::make_unique<kernel_constants<W>>();
  table_number<W> factorial = table_one<W>();
  for (std::size_t j = 0; j < k->inverse_factorials.size(); ++j) {
    if (j > 1) factorial = table_times<W>(factorial, 1, j);
    k->inverse_factorials[j] = fixed_from<W>(factorial);
  }
  for (std::size_t i = 0; i < k->inverse_odds.size(); ++i)
    k->inverse_odds[i] = fixed_from<W>(table_times<W>(table_one<W>(), 1, 2 * i + 1));
  // ln 2 = 2 atanh(1/3); π = 4 atan(1).
  const table_number<W> atanh_third = table_atanh<W>(1, 3);
  k->ln2 = long_float_from<W>(table_add<W>(atanh_third, atanh_third));
  const table_number<W> quarter_pi = table_atan<W>(1, 1);
  const table_number<W> half_pi = table_add<W>(quarter_pi, quarter_pi);
  k->half_pi = long_float_from<W>(half_pi);
  k->pi = long_float_from<W>(table_add<W>(half_pi, half_pi));
  // ln(j/64) = ±2 atanh(|j - 64| / (j + 64)).
  for (int j = first_log_index; j <= last_log_index; ++j) {
    const auto distance = static_cast<std::uint64_t>(j > 64 ? j - 64 : 64 - j);
    const table_number<W> half_logarithm = table_atanh<W>(distance, static_cast<std::uint64_t>(j + 64));
    long_float<W> logarithm = long_float_from<W>(table_add<W>(half_logarithm, half_logarithm));
    if (j < 64) logarithm = -logarithm;
    k->logarithms[j - first_log_index] = logarithm;
  }
  for (int j = 1; j <= 64; ++j) k->arctangents[j] = long_float_from<W>(table_atan<W>(j, 64));
  return k;
}

template <int W>
const kernel_constants<W>& constants() {
  static const std::unique_ptr<kernel_constants<W>> made = make_kernel_constants<W>();
  return *made;
}

// ---- The series ------------------------------------------------------------------
//
// Horner's rule, H_n = c_n and H_j = c_j ± y H_(j+1). Every H_j stays within
// [0, 2): the inner values of the alternating forms are positive, for
// y H_(j+1) ≤ y c_(j+1) < c_j. The error of H_j is below one unit for c_j,
// one for the product and y (< 2^-8) times that of H_(j+1), plus H_(j+1)
// times that of y: at most 3.03 units when y is within 1.01 units, and the
// cut series adds half a unit, so the sum is within 3.6 units = 57.6u.

template <int W>
fixed<W> exp_series(const fixed<W>& y, bool alternating) {
  const auto& c = constants<W>().inverse_factorials;
  fixed<W> h = c.back();
  for (int j = static_cast<int>(c.size()) - 2; j >= 0; --j) {
    const fixed<W> product = fixed_multiply<W>(y, h);
    h = alternating ? fixed_subtract<W>(c[j], product) : fixed_add<W>(c[j], product);
  }
  return h;
}

// Σ (±v)^i / (2i + 1): atanh(t) / t with v = t², or atan(t) / t.
template <int W>
long_float<W> odd_series(const long_float<W>& v, bool alternating) {
  const auto& d = constants<W>().inverse_odds;
  const fixed<W> y = fixed_from<W>(v);
  fixed<W> h = d.back();
  for (int i = static_cast<int>(d.size()) - 2; i >= 0; --i) {
    const fixed<W> product = fixed_multiply<W>(y, h);
    h = alternating ? fixed_subtract<W>(d[i], product) : fixed_add<W>(d[i], product);
  }
  return long_float_from<W>(h);
}

// 2 atanh(t) = ln((1 + t)/(1 - t)) for |t| < 2^-6, within 76u: t itself
// (the caller's quotient, 15u), the series' 57.6u and the product's 3u.
template <int W>
long_float<W> twice_atanh(const long_float<W>& t) {
  return scaled(t * odd_series<W>(t * t, false), 1);
}

// ln m for m in [2/3, 4/3) (up to rounding of the bounds), with m = c + d,
// c = j/64 the nearest sixty-fourth and d exact: ln c + 2 atanh(d / (2c + d)),
// |d / (2c + d)| ≤ (1/128) / (4/3). The quotient is within 15u (the sum 3u,
// the division division_error: 12u at two words, 8u beyond). The table's
// part is at most twice ln m (ln(65/64) against ln(1 + 1/128)) and the
// series' at most 1.54 times, so ln m is within 3·2 + 76·1.54 + 3 < 126u;
// for j = 64 it is the series' 76u alone.
template <int W>
long_float<W> log_near_one(int j, const long_float<W>& d) {
  const long_float<W> t = d / (from_integer<W>(static_cast<std::uint64_t>(j), -5) + d);
  const long_float<W> part = twice_atanh(t);
  if (j == 64) return part;
  return constants<W>().logarithms[j - first_log_index] + part;
}

// The nearest integer to a double of moderate size.
std::int64_t nearest_integer(double value) {
  return static_cast<std::int64_t>(value >= 0 ? value + 0.5 : value - 0.5);
}

}  // namespace

// e^x = 2^k e^r with k the integer nearest to x / ln 2 (from x's top bits),
// so |r| < 0.35, and e^r = (e^(r / 2^h))^(2^h).
//
// r = x - k ln 2: |k| ≤ 2955, so k ln 2 is within (3 + 3)u · 2048.3 < 2^13.6 u
// and r's own truncation and its cut to the fixed point add 17u: an input
// error of at most 2^13.7 u, a relative error as large in e^r. The series
// at y = |r| / 2^h is within 3.7 units relatively (y within 1 unit of its
// value from r's fixed point); each of the h squarings doubles the relative
// error and adds 1.43 units (a unit over a value at least 0.7): 2^h · 5.2
// units < 2^(h+7) u in all. The scaling by 2^k is exact.
template <int W>
long_float<W> exp_kernel(const long_float<W>& x) {
  if (x.is_zero()) return from_integer<W>(1);
  const kernel_constants<W>& k = constants<W>();
  const std::int64_t power = nearest_integer(rough_double(x) * 1.4426950408889634);
  const std::uint64_t power_magnitude = static_cast<std::uint64_t>(power < 0 ? -power : power);
  const long_float<W> r = x - from_integer<W>(power_magnitude, 0, power < 0) * k.ln2;
  fixed<W> y = fixed_from<W>(magnitude(r));
  words::shift_right(y.data(), W, y.data(), W, exp_halvings<W>());
  fixed<W> e = exp_series<W>(y, r.negative);
  for (int i = 0; i < exp_halvings<W>(); ++i) e = fixed_multiply<W>(e, e);
  return scaled(long_float_from<W>(e), power);
}

// ln x = e ln 2 + ln m with x = 2^e m, m in [2/3, 4/3). With e ≠ 0, |ln x|
// is at least ln(4/3) = 0.288 while |e ln 2| (within 6u) and |ln m| (within
// 126u, at most 0.405) are larger by at most a factor 2.41: the sum is
// within (4.2 + 51.1) / 0.288 + 3 < 196u; far from 1 the bound only falls.
template <int W>
long_float<W> log_kernel(const long_float<W>& x) {
  std::int64_t power = x.leading_exponent();
  long_float<W> m = magnitude(x);
  m.exponent -= power;  // m in [1, 2)
  if (long_float_detail::leading_bits(m) >= 4.0 / 3.0) {
    m.exponent -= 1;
    power += 1;
  }
  const auto j = static_cast<int>(nearest_integer(rough_double(m) * 64));
  const long_float<W> ln_m = log_near_one(j, m - from_integer<W>(static_cast<std::uint64_t>(j), -6));
  if (power == 0) return ln_m;
  const std::uint64_t power_magnitude = static_cast<std::uint64_t>(power < 0 ? -power : power);
  return from_integer<W>(power_magnitude, 0, power < 0) * constants<W>().ln2 + ln_m;
}

// Below 1/3, 1 + x is never formed: with k the sixty-fourths nearest to x,
// x - k/64 is exact (the two are within 1/128 of each other and k/64 lies on
// x's grid), and ln(1 + x) = ln((64 + k)/64) + 2 atanh(d / (2c + d)) as in
// log_near_one: within 126u. From 1/3 on, 1 + x is rounded (3u, an absolute
// error 3u in the logarithm, at least 0.288) and the logarithm adds its own
// 196u: within 207u.
template <int W>
long_float<W> log1p_kernel(const long_float<W>& x) {
  if (x.is_zero()) return {};
  if (rough_double(x) < 1.0 / 3.0) {
    const std::int64_t sixty_fourths = nearest_integer(rough_double(x) * 64);
    const long_float<W> d = x - from_integer<W>(static_cast<std::uint64_t>(sixty_fourths), -6);
    return log_near_one(static_cast<int>(64 + sixty_fourths), d);
  }
  return log_kernel(from_integer<W>(1) + x);
}

// atan x for y = |x| ≤ 1, or π/2 - atan(1/|x|) (the reciprocal within 8.1u,
// a relative error as large at most in atan, whose condition is below 1).
// With c = j/64 ≤ y < c + 1/64 from the table, atan y = atan c +
// atan((y - c) / (1 + yc)): y - c is exact, the quotient within 18u (3u for
// yc, 3u for the sum, 12u for the division), its arctangent t (1 - t² (1/3 -
// ...)) within 18 + 57.6 + 3 < 79u, and the two parts are both positive:
// 82u with the sum's 3u. Below 1/64 the series alone: 61u. π/2 - atan(1/|x|)
// is at least π/4 while atan(1/|x|) is at most π/4: within
// 3 + 2 · 3 + (82 + 8.1) < 100u.
template <int W>
long_float<W> atan_kernel(const long_float<W>& x) {
  if (x.is_zero()) return {};
  const kernel_constants<W>& k = constants<W>();
  const long_float<W> one = from_integer<W>(1);
  const long_float<W> a = magnitude(x);
  const bool beyond_one = compare(a, one) > 0;
  const long_float<W> y = beyond_one ? one / a : a;
  const auto j = static_cast<int>(rough_double(y) * 64);  // truncated: c ≤ y
  long_float<W> angle;
  if (j == 0) {
    angle = y * odd_series<W>(y * y, true);
  } else {
    const long_float<W> c = from_integer<W>(static_cast<std::uint64_t>(j), -6);
    const long_float<W> t = (y - c) / (one + y * c);
    angle = k.arctangents[j] + t * odd_series<W>(t * t, true);
  }
  if (beyond_one) angle = k.half_pi - angle;
  angle.negative = x.negative;
  return angle;
}

// atan(y/x) for x > 0, y ≥ 0, without the quotient y/x itself: with num/den
// the smaller over the larger and c = j/64 ≤ num/den from their top bits,
// atan(num/den) = atan c + atan((num - c den) / (den + c num)). The product
// c·den truncates by at most 3u of itself, an absolute error of at most
// 1.5u in the reduced argument t (as c/(1 + c²) ≤ 1/2); the difference's own
// rounding, the denominator's (6u of t), the quotient's (12u of t) and the
// series' (61u of t), with t below 1/64, add 1.3u, and the table's 3u of
// atan c and the sum's 3u are relative: 2.8u / (1/64) + 6u < 184u, the
// result being at least atan(1/64) > 1/64. Below 1/64 the quotient and the
// series alone, 73u; the complement π/2 - angle, at least π/4, adds 9u.
template <int W>
long_float<W> atan_of_quotient_kernel(const long_float<W>& y, const long_float<W>& x) {
  if (y.is_zero()) return {};
  const kernel_constants<W>& k = constants<W>();
  const bool beyond_one = compare(y, x) > 0;
  const long_float<W>& numerator = beyond_one ? x : y;
  const long_float<W>& denominator = beyond_one ? y : x;
  const double rough_ratio = rough_double(numerator) / rough_double(denominator);
  const auto j = static_cast<int>(rough_ratio * 64);  // rough, c ≤ num/den but for the last bits
  long_float<W> angle;
  if (j <= 0) {
    const long_float<W> t = numerator / denominator;
    angle = t * odd_series<W>(t * t, true);
  } else {
    const int index = j > 64 ? 64 : j;
    const long_float<W> c = from_integer<W>(static_cast<std::uint64_t>(index), -6);
    const long_float<W> t = (numerator - c * denominator) / (denominator + c * numerator);
    angle = k.arctangents[index] + t * odd_series<W>(t * t, true);
  }
  if (beyond_one) angle = k.half_pi - angle;
  return angle;
}

template <int W>
const long_float<W>& pi_constant() {
  return constants<W>().pi;
}

#define NORVI_DEFINE_KERNELS(W)                                                               \
  template long_float<W> exp_kernel(const long_float<W>&);                                    \
  template long_float<W> log_kernel(const long_float<W>&);                                    \
  template long_float<W> log1p_kernel(const long_float<W>&);                                  \
  template long_float<W> atan_kernel(const long_float<W>&);                                   \
  template long_float<W> atan_of_quotient_kernel(const long_float<W>&, const long_float<W>&); \
  template const long_float<W>& pi_constant<W>();
NORVI_DEFINE_KERNELS(2)
NORVI_DEFINE_KERNELS(4)
NORVI_DEFINE_KERNELS(8)
NORVI_DEFINE_KERNELS(16)
NORVI_DEFINE_KERNELS(32)
NORVI_DEFINE_KERNELS(64)
#undef NORVI_DEFINE_KERNELS

}  // namespace norvi::flow
