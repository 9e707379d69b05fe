#include "flow/real_power.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "files/ieee_double.h"
#include "flow/real_power_tables.h"
#include "flow/wide_integer.h"

namespace norvi::flow {
namespace {

// x^y in fixed-point integer arithmetic: every step is exact or truncates at
// a known place, so the result is the same bits on every processor and
// system, whatever the floating-point setting. Before its rounding to 64 bits
// it is within 2^-78 of x^y, relatively, on each of its three ways (the tests
// measure it against 80-digit values).
//
// Each way takes x^y as 2^z with z = y log2 x. A reduction by table steps
// splits the logarithm: x = 2^e m, and m r1 r2 = 1 + u with r1 from m rounded
// to a multiple of 1/256 and r2 from the remainder rounded to a multiple of
// 2^-16, the products exact, so that log2 x = e + log2(1/r1) + log2(1/r2) +
// log2(1 + u) with the steps' logarithms from tables and |u| < 2^-16.99.
// Then 2^z = 2^n 2^f for the integer part n and the fraction f of z, and
// 2^f = 2^(i/256) 2^(j/65536) 2^r from two more tables and a short series
// for the rest r < 2^-16 (fraction_power).
//
// - The shortest way (small_exponent_power): x on the double grid (a
//   significand of 53 bits, what the relations pass) and 2^-20 <= |y| < 16.
//   x^y = 2^z1 e^w, where z1 = y times the steps and w = y ln(1 + u), so that
//   the two chains run side by side and meet in the one series of
//   fraction_power. The relations' case (real_power itself) enters it
//   straight from the bits of a plain double base.
// - The short way (short_log2_of, then power_of_two): x on the double grid
//   and 16 <= |y| < 2^12. log2 x to 2^-95 from the same reduction, then 2^z.
// - The long way (reduced_log2_of and exponent_of, then power_of_two), for
//   everything else: a base of 64 significant bits, |y| below 2^-20 or from
//   2^12 on, and wherever |z| reaches 16000 on a short way (infinities, zeros
//   and the results near the ends of the wide range). Its reduction takes a
//   64-bit significand, and a base within 2^-17 of 1, whose steps are all
//   zero, gets log2(1 + u) to a relative error instead.
//
// The units. Each quantity is held as an integer: the real number times its
// scale, a power of two, within the bound given for the integer. A local
// name ending in a number (u_79, square_94, cube_109, v_75) is its quantity
// times 2 to that number; the tables' scales are given in
// real_power_tables.h (logarithms 2^112, 2^(i/256) 2^127, 2^(j/65536) - 1
// 2^136, log2(e) 2^127, ln 2 2^64).
//
//   quantity                 held in                scale          bound of the integer
//   x                        significand, exponent  2^-exponent    significand in [2^63, 2^64)
//   |y|                      y_significand          2^-y_exponent  below 2^53 (a double's)
//   log2 x                   steps, l               2^112          |log2 x| < 16384: 2^126
//   u, the long way          scaled_u               2^106          |u| < 2^-16.99: 2^89.01
//   u, the short ways        r.u                    2^96           2^79.01
//                            r.u_high; r.u_low      2^79; 2^96     2^62.01; 2^16
//   ln(1 + u)                logarithm              2^112          2^95.1
//   w = y ln(1 + u)          w, scaled_w            2^128          |w| < 2^-12.99: 2^115.01
//   z = y log2 x, or z1      scaled_z, z.value      2^96           |z| < 32767.5: 2^111
//   f, the fraction of z     fraction               2^96           [0, 2^96)
//   r = f - i/256 - j/65536  r                      2^96           [0, 2^80)
//   v = r ln 2 + w           v                      2^128          2^115.1
//   e^v - 1                  growth                 2^128          2^115.2
//   2^(i/256) 2^(j/65536)    step                   2^126          [2^126, 2^127)
//   2^f e^w                  fraction_power         2^126          within 2^113.2 of [2^126, 2^127)

// From |z| = 32767.5 on the result is taken as infinite or zero without
// further work (the integer part would no longer fit 16 bits).
constexpr int z_point = 96;
constexpr int w_point = 128;
constexpr int power_point = 126;                                  // 2^f e^w
constexpr int128 scaling_limit = int128{65535} << (z_point - 1);  // 32767.5 · 2^96
using power_tables::logarithm_point;

// The shifts that bring the product of a logarithm (2^112) and the integer
// significand of y (|y| = y_significand · 2^y_exponent) to the point of z
// and of w: the first two less y_exponent, or the last two less the biased
// exponent of y.
constexpr int logarithm_to_z_shift = logarithm_point - z_point;                                  // 16
constexpr int logarithm_to_w_shift = logarithm_point - w_point;                                  // -16
constexpr int biased_to_z_shift = logarithm_to_z_shift + ieee_double::integer_significand_bias;  // 1091
constexpr int biased_to_w_shift = logarithm_to_w_shift + ieee_double::integer_significand_bias;  // 1059

uint128 from_words(const power_tables::unsigned_words& words) {
  return (uint128{words.high} << 64) | words.low;
}

int128 from_words(const power_tables::signed_words& words) {
  return static_cast<int128>((static_cast<uint128>(static_cast<int128>(words.high)) << 64) | words.low);
}

std::uint64_t high_word(uint128 value) { return static_cast<std::uint64_t>(value >> 64); }

// The high 128 bits of the 256-bit product, less than 2 below the exact
// quotient by 2^128 (the low words' product is left out).
uint128 high_product(uint128 a, uint128 b) {
  const std::uint64_t a_high = high_word(a), a_low = static_cast<std::uint64_t>(a);
  const std::uint64_t b_high = high_word(b), b_low = static_cast<std::uint64_t>(b);
  const uint128 cross_1 = wide_product(a_high, b_low);
  const uint128 cross_2 = wide_product(a_low, b_high);
  // The carry out of the sum of the cross products' low words, in words.
  const auto low_1 = static_cast<std::uint64_t>(cross_1);
  const std::uint64_t middle = low_1 + static_cast<std::uint64_t>(cross_2);
  const std::uint64_t carry = middle < low_1 ? 1 : 0;
  return wide_product(a_high, b_high) + (high_word(cross_1) + carry) + high_word(cross_2);
}

// a · b / 2^64 rounded down, for a signed b.
std::int64_t high_signed_product(std::uint64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(mixed_wide_product(b, a) >> 64);
}

// The same for a and b both signed.
std::int64_t high_signed_product(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(signed_wide_product(a, b) >> 64);
}

int bit_width(uint128 value) {
  const std::uint64_t high = high_word(value);
  return high != 0 ? 128 - std::countl_zero(high) : 64 - std::countl_zero(static_cast<std::uint64_t>(value));
}

// |log2 x| · 2^point, and its sign.
struct logarithm {
  bool negative;
  uint128 magnitude;
  int point;
};

// Signs and the branches of the reduction below are taken without jumps:
// they follow the data and would be mispredicted half the time.
uint128 magnitude_of(int128 value) {
  const auto sign_mask = static_cast<uint128>(value >> 127);  // all ones for a negative value
  return (static_cast<uint128>(value) ^ sign_mask) - sign_mask;
}

// log2(1 + u) for u = scaled_u · 2^-106, |u| < 2^-16.99, with 112 bits after
// the point, within 2^-110 of it: log2(e) · (u - u^2/2 + u^3 q), with
// q = 1/3 - u/4 + u^2/5 - u^3/6 (the next term is below 2^-121). u and u^2/2
// are formed to 2^-128, u^3 q from 64-bit words.
int128 fixed_log2_of_one_plus(int128 scaled_u) {
  using namespace power_tables;
  // u = (a 2^27 + b) 2^-106: a its top 62 bits, 0 <= b < 2^27.
  const auto a = static_cast<std::int64_t>(scaled_u >> 27);  // u · 2^79
  const auto b = static_cast<std::uint64_t>(scaled_u) & ((std::uint64_t{1} << 27) - 1);
  const int128 cross = signed_wide_product(a, static_cast<std::int64_t>(b));
  // u^2 · 2^158, less than a unit low (and never below zero)
  const auto square_158 =
      static_cast<uint128>(std::max<int128>(signed_wide_product(a, a) + (cross >> 26), 0));
  const std::uint64_t square_94 = high_word(square_158);
  const std::int64_t cube_109 = high_signed_product(square_94, a);
  // q · 2^62
  const std::int64_t q = static_cast<std::int64_t>(one_third) - (a >> 19) +
                         static_cast<std::int64_t>(high_word(wide_product(square_94, one_fifth)) >> 32) -
                         (high_signed_product(one_sixth, cube_109) >> 47);
  // (u - u^2/2 + u^3 q) · 2^128, below 2^111.1 in magnitude
  const int128 series =
      (scaled_u << 22) - static_cast<int128>(square_158 >> 31) + (signed_wide_product(cube_109, q) >> 43);
  // · log2(e), taken on the series raised by 2^-16 so that the product is of
  // positive numbers, and lowered after it by log2(e) 2^-16: log2(e) · 2^127
  // times the raised series, shifted to 112 bits after the point. The low
  // words' product is left out; the result is at most 3 units low.
  const auto raised = static_cast<uint128>(series + (int128{1} << 112));
  const std::uint64_t high = high_word(raised), low = static_cast<std::uint64_t>(raised);
  const uint128 product = wide_product(high, log2_e.high) + high_word(wide_product(high, log2_e.low)) +
                          high_word(wide_product(low, log2_e.high));
  constexpr uint128 lowering = ((uint128{log2_e.high} << 64) | log2_e.low) >> 31;  // log2(e) 2^-16 2^112
  return static_cast<int128>((product >> 15) - lowering);
}

// log2(1 + u) as fixed_log2_of_one_plus above, for u given exactly but of
// any size down to 2^-106, to a relative error below 2^-92: u · log2(e) ·
// (1 - u/2 + u^2/3 - u^3/4 + u^4/5 - u^5/6), the bracket with 126 bits
// after the point, and its product with the normalized u.
logarithm relative_log2_of_one_plus(int128 scaled_u) {
  using namespace power_tables;
  if (scaled_u == 0) return {false, 0, logarithm_point};
  const std::int64_t u_79 = static_cast<std::int64_t>(scaled_u >> 27);
  const auto square_158 = static_cast<uint128>(signed_wide_product(u_79, u_79));
  const std::uint64_t square_94 = high_word(square_158);
  const std::int64_t cube_109 = high_signed_product(square_94, u_79);
  const std::uint64_t fourth_124 = high_word(wide_product(square_94, square_94));
  const std::int64_t fifth_139 = high_signed_product(fourth_124, u_79);
  const int128 bracket =
      (int128{1} << 126) - (scaled_u << 19) + static_cast<int128>(wide_product(square_94, one_third) >> 30) -
      (static_cast<int128>(cube_109) << 15) + static_cast<int128>(wide_product(fourth_124, one_fifth) >> 62) -
      (signed_wide_product(fifth_139, static_cast<std::int64_t>(one_sixth)) >> 77);
  const uint128 factor = high_product(static_cast<uint128>(bracket), from_words(log2_e));  // 2^125
  const uint128 u_magnitude = magnitude_of(scaled_u);
  const int shift = 128 - bit_width(u_magnitude);
  return {scaled_u < 0, high_product(u_magnitude << shift, factor), 103 + shift};
}

// log2 x for a finite positive x = significand · 2^exponent (bit 63 of the
// significand set): e + log2(1/r1) + log2(1/r2) with 112 bits after the
// point, and the exact u of log2(1 + u) that completes it.
//
// With m the significand taken in [0.75, 1.5) and e the matching exponent,
// log2 x = e + log2(1/r1) + log2(1/r2) + log2(1 + u): the factor r1 comes
// from m rounded to a multiple of 1/256, r2 from the remainder m r1 - 1
// rounded to a multiple of 2^-16, and the products are formed exactly, so
// that u = m r1 r2 - 1 is exact and |u| < 2^-16.99. The steps sum to at
// least 2^-16.5 (and log2 x to at least 2^-16.5 - 2^-16.45) unless e = 0 and
// both factors are 1 (x within 2^-17 of 1), where they are zero.
struct reduced_logarithm {
  int128 steps;
  int128 scaled_u;  // u · 2^106, below 2^89.01 in magnitude
};

reduced_logarithm reduced_log2_of(std::uint64_t significand, std::int64_t exponent) {
  using namespace power_tables;
  constexpr std::uint64_t three_halves = std::uint64_t{3} << 62;
  const int below_one = significand >= three_halves ? 1 : 0;  // then m = significand / 2^64
  const std::int64_t whole = exponent + 63 + below_one;
  // k = m · 256 rounded, without overflowing near 2^64.
  const int k = static_cast<int>(((significand >> (54 + below_one)) + 1) >> 1);
  const logarithm_step& coarse = coarse_steps[k - coarse_first + 1 - below_one];
  // m · r1 · 2^80, below 2^81.
  const uint128 coarse_product = wide_product(significand, coarse.reciprocal);
  const auto j =
      static_cast<std::int64_t>(high_word(coarse_product + (uint128{1} << 63))) - (std::int64_t{1} << 16);
  const logarithm_step& fine = fine_steps[j + fine_reach];
  const uint128 fine_product = wide_product(static_cast<std::uint64_t>(coarse_product), fine.reciprocal) +
                               (uint128{high_word(coarse_product) * fine.reciprocal} << 64);
  return {(static_cast<int128>(whole) << logarithm_point) + from_words(coarse.log2_of_inverse) +
              from_words(fine.log2_of_inverse),
          static_cast<int128>(fine_product - (uint128{1} << 106))};
}

// |y · l| · 2^96 rounded down, or nothing when |y · l| may reach 2^16 (it
// is then 2^15 or more, beyond the limit of 32767.5).
struct scaled_product {
  bool within_limit;
  uint128 magnitude;
};

scaled_product product_with(double y, const logarithm& l) {
  // |y| = y_significand · 2^y_exponent, and |y · l| < 2^magnitude_bits.
  const ieee_double y_double(y);
  const std::uint64_t y_significand = y_double.significand();
  const int y_exponent = y_double.exponent();
  if (l.magnitude == 0) return {true, 0};
  const int magnitude_bits = bit_width(y_significand) + bit_width(l.magnitude) + y_exponent - l.point;
  if (magnitude_bits > 16) return {false, 0};
  // The product of up to 181 bits as three words, shifted to 96 bits after
  // the point; below 2^112 after the shift.
  const uint128 low_product = wide_product(y_significand, static_cast<std::uint64_t>(l.magnitude));
  const uint128 high_product = wide_product(y_significand, high_word(l.magnitude)) + high_word(low_product);
  const auto low_word = static_cast<std::uint64_t>(low_product);
  const int shift = l.point - z_point - y_exponent;
  uint128 magnitude = 0;
  if (shift <= 0) {  // then the product itself is below 2^112
    magnitude = ((high_product << 64) | low_word) << -shift;
  } else if (shift < 64) {
    magnitude = (high_product << (64 - shift)) | (low_word >> shift);
  } else if (shift < 192) {
    magnitude = high_product >> (shift - 64);
  }
  return {true, magnitude};
}

// magnitude · 2^exponent, rounded once to a 64-bit significand (to nearest,
// ties to even) and no finer than the smallest step of the wide format;
// beyond the wide range it is infinite, below it zero.
wide_real rounded_to_wide(uint128 magnitude, std::int64_t exponent, bool negative) {
  const int width = bit_width(magnitude);
  const std::int64_t drop = std::max<std::int64_t>(width - 64, wide_min_quantum - exponent);
  const wide_real zero = wide_real::from_parts({wide_category::zero, negative, 0, 0});
  if (drop > width) return zero;  // below half the smallest step
  std::uint64_t kept = 0;
  std::uint64_t round_up = 0;
  if (drop <= 0) {
    kept = static_cast<std::uint64_t>(magnitude) << -drop;
  } else if (drop == 128) {
    round_up = rounds_up_to_even(magnitude, uint128{1} << 127, kept, false);
  } else {
    kept = static_cast<std::uint64_t>(magnitude >> drop);
    round_up =
        rounds_up_to_even(magnitude & ((uint128{1} << drop) - 1), uint128{1} << (drop - 1), kept, false);
  }
  std::int64_t kept_exponent = exponent + drop;
  if (round_up != 0 && ++kept == 0) {  // carried out of the 64 bits
    kept = std::uint64_t{1} << 63;
    ++kept_exponent;
  }
  if (kept == 0) return zero;
  if (kept_exponent + 63 - std::countl_zero(kept) > wide_max_exponent)
    return wide_real::from_parts({wide_category::infinite, negative, 0, 0});
  return wide_real::from_parts({wide_category::finite, negative, kept, kept_exponent});
}

// 2^f e^w for the fraction f = fraction · 2^-96 in [0, 1) and a small
// w = scaled_w · 2^-128, |w| < 2^-12.99 (zero but for the shortest way
// below), as a fixed-point number with 126 bits after the point.
//
// f = i/256 + j/65536 + r, 0 <= r < 2^-16, and 2^f e^w = 2^(i/256) 2^(j/65536)
// e^v with v = r ln 2 + w, |v| < 2^-12.9: r ln 2 is formed within 2^-81 of it
// (the rounding of ln 2 over r), and e^v - 1 = v + v^2/2 + v^3/6 + v^4/24 +
// v^5/120 from words within 2^-85.5 of it (the next term is below 2^-87).
// The product of the two table values is formed alongside, and the result is
// within 2^-80.9 of 2^f e^w, relatively, and within 2^-12.8 of [1, 2).
[[gnu::always_inline]] inline uint128 fraction_power(uint128 fraction, int128 scaled_w) {
  using namespace power_tables;
  const auto top = static_cast<std::uint64_t>(fraction >> 32);  // f · 2^64
  const auto i = static_cast<int>(top >> 56);
  const auto j = static_cast<int>(top >> 48) & 255;
  // r · 2^96 below 2^80; r ln 2 · 2^128 below 2^111.5.
  const uint128 r = fraction & ((uint128{1} << 80) - 1);
  const uint128 r_ln_2 =
      (wide_product(high_word(r), ln_2) << 32) + (wide_product(static_cast<std::uint64_t>(r), ln_2) >> 32);
  // v · 2^128, below 2^115.1 in magnitude; v · 2^75, v^2 · 2^86, v^3 · 2^97
  // and the bracket (1/6 + v/24 + v^2/120) · 2^64; (e^v - 1) · 2^128.
  const int128 v = static_cast<int128>(r_ln_2) + scaled_w;
  const auto v_75 = static_cast<std::int64_t>(v >> 53);
  const std::int64_t square = high_signed_product(v_75, v_75);
  const std::int64_t cube = high_signed_product(square, v_75);
  const std::int64_t bracket =
      static_cast<std::int64_t>(one_sixth) +
      (high_signed_product(v_75, static_cast<std::int64_t>(one_twenty_fourth)) >> 11) +
      (high_signed_product(square, static_cast<std::int64_t>(one_hundred_twentieth)) >> 22);
  const int128 growth = v + (static_cast<int128>(square) << 41) +
                        (static_cast<int128>(high_signed_product(cube, bracket)) << 31);

  // 2^(i/256) (1 + d) with d = 2^(j/65536) - 1, · 2^126; then times e^v.
  const uint128 coarse = from_words(exp2_coarse_steps[i]);
  const uint128 step = (coarse >> 1) + (high_product(coarse, from_words(exp2_fine_steps[j])) >> 9);
  const auto sign_mask = static_cast<uint128>(growth >> 127);  // all ones when e^v < 1
  const uint128 product = high_product(step, (static_cast<uint128>(growth) ^ sign_mask) - sign_mask);
  return step + ((product ^ sign_mask) - sign_mask);
}

// result · 2^(n - 126) rounded to 64 bits.
[[gnu::always_inline]] inline wide_real rounded_power(uint128 result, std::int64_t n, bool negative) {
  // The general rounding when the result is not in [1, 2) (2 itself, or
  // a little off it after a last factor), or is a subnormal of the wide
  // format or beyond its range.
  if ((result >> power_point) != 1 || n < wide_min_exponent || n >= wide_max_exponent)
    return rounded_to_wide(result, n - power_point, negative);
  // Without branches on the rounding, which the data make unpredictable.
  const auto kept = static_cast<std::uint64_t>(result >> 63);
  const std::uint64_t rest_bits = static_cast<std::uint64_t>(result) & ~(std::uint64_t{1} << 63);
  constexpr std::uint64_t half = std::uint64_t{1} << 62;
  const std::uint64_t rounded = kept + rounds_up_to_even(rest_bits, half, kept, false);
  const std::uint64_t carry = rounded == 0 ? 1 : 0;  // out of the 64 bits: 2^64 = 2^63 · 2
  return wide_real::from_normalized(negative, rounded | (carry << 63),
                                    n - 63 + static_cast<std::int64_t>(carry));
}

// What becomes of a finite result (value · 2^(n - 126)) and of a special
// one: real_power rounds it to 64 bits; real_power_before_rounding hands it
// over as it is.
struct rounding_finish {
  using result = wide_real;
  static wide_real finish(uint128 value, std::int64_t n, bool negative) {
    return rounded_power(value, n, negative);
  }
  static wide_real special(wide_real value) { return value; }
};

struct unrounded_finish {
  using result = unrounded_power;
  static unrounded_power finish(uint128 value, std::int64_t n, bool negative) {
    return {true, negative, high_word(value), static_cast<std::uint64_t>(value), n - power_point};
  }
  static unrounded_power special(wide_real) { return {}; }
};

// 2^z for z = scaled_z · 2^-96, |z| < 32767.5, within 2^-80.9 of it before
// its rounding.
template <typename Finish>
typename Finish::result power_of_two(int128 scaled_z, bool negative) {
  return Finish::finish(fraction_power(static_cast<uint128>(scaled_z) & ((uint128{1} << z_point) - 1), 0),
                        static_cast<std::int64_t>(scaled_z >> z_point), negative);
}

// The short ways, for a base of the double grid (a significand of 53 bits)
// and 2^-20 <= |y| < 2^12, which is every power of the relations but at
// ratios of specific heats within about 1/4096 of 1.
//
// log2 x = e + log2(1/r1) + log2(1/r2) + log2(1 + u), with 112 bits after
// the point, within 2^-95 of it: m = x / 2^e in [1, 2) is rounded to k/256
// and r1 is 1/m to 11 bits, so that m r1 is exact in one word; its remainder
// is rounded to j/2^16 and r2 is the reciprocal to 33 bits, so that
// u = m r1 r2 - 1 is exact in 128 bits, |u| < 2^-16.99. Then
// log2(1 + u) = log2(e) (u - u^2/2) + log2(e) (u^3/3 - u^4/4 + u^5/5), from
// words (log2(e) u within 2^-112, u^2/2 within 2^-96, the rest, below 2^-52,
// within 2^-103; the next term is below 2^-104). z = y log2 x is then within
// |y| 2^-95 + 2^-96 of its value, and the power, through power_of_two, within
// 2^-80 of x^y, relatively.
constexpr int short_y_lowest = ieee_double::exponent_bias - 20;  // biased exponents of |y|
constexpr int short_y_beyond = ieee_double::exponent_bias + 12;
constexpr double short_z_limit = 16000.0;  // far from where 2^z leaves the wide range

// a · b / 2^64 rounded down, for a signed a and an unsigned b.
std::int64_t high_mixed_product(std::int64_t a, std::uint64_t b) {
  const std::uint64_t high = high_word(wide_product(static_cast<std::uint64_t>(a), b));
  return static_cast<std::int64_t>(high - (a < 0 ? b : 0));
}

// x on the double grid: nothing of its significand below the 53 bits of a double.
bool takes_the_short_way(const wide_parts& x, double y) {
  const int biased = ieee_double(y).biased_exponent();
  return (x.significand & ieee_double::below_precision_mask) == 0 && biased >= short_y_lowest &&
         biased < short_y_beyond;
}

// The reduction: the exact steps e + log2(1/r1) + log2(1/r2) · 2^112 and
// u · 2^96, below 2^79.01 in magnitude, exact; u = (u_high 2^17 + u_low) 2^-96
// with u_high = u · 2^79 rounded, |u_low| <= 2^16.
struct short_reduction {
  int128 steps;
  int128 u;
  std::int64_t u_high;
  std::int64_t u_low;
};

[[gnu::always_inline]] inline short_reduction short_reduction_of(std::uint64_t significand,
                                                                 std::int64_t exponent) {
  using namespace power_tables;
  const std::uint64_t m = significand >> ieee_double::bits_below_precision;  // m · 2^52
  const auto k = static_cast<int>(((m >> 43) + 1) >> 1);                     // m · 256 rounded
  const logarithm_step& coarse = short_coarse_steps[k - short_first];
  const std::uint64_t coarse_product = m * coarse.reciprocal;  // m r1 · 2^63, exact
  const auto j = static_cast<int>((coarse_product + (std::uint64_t{1} << 46)) >> 47) - (1 << 16);
  const wide_logarithm_step& fine = short_fine_steps[j + short_fine_reach];
  const int128 u = static_cast<int128>(wide_product(coarse_product, fine.reciprocal)) - (int128{1} << 96);
  const auto u_high = static_cast<std::int64_t>((u + (1 << 16)) >> 17);
  return {(static_cast<int128>(exponent + 63) << logarithm_point) + from_words(coarse.log2_of_inverse) +
              from_words(fine.log2_of_inverse),
          u, u_high, static_cast<std::int64_t>(u - (static_cast<int128>(u_high) << 17))};
}

// log2 x · 2^112 from the reduction.
[[gnu::always_inline]] inline int128 short_log2_of(const short_reduction& r) {
  using namespace power_tables;
  // log2(e) = (e_high 2^64 + e_low) 2^-126; log2(e) u · 2^141, below 2^124.7.
  constexpr auto e_high = static_cast<std::int64_t>(log2_e.high >> 1);
  constexpr std::uint64_t e_low = log2_e.high << 63 | log2_e.low >> 1;
  const int128 linear = signed_wide_product(r.u_high, e_high) + high_mixed_product(r.u_high, e_low) +
                        (signed_wide_product(r.u_low, e_high) >> 17);
  // u^2 · 2^97 from u_high alone, within 2^-96 + 2^-97 of it, below 2^63.01.
  const auto square_97 = static_cast<std::uint64_t>(signed_wide_product(r.u_high, r.u_high) >> 61);
  const std::uint64_t half_square = high_word(wide_product(square_97, log2_e.high));  // log2(e) u^2/2 · 2^97

  // log2(e) (u^3/3 - u^4/4 + u^5/5), below 2^-52, from words: u^2 · 2^94,
  // u^3 · 2^109, and the bracket log2(e) (1/3 - u/4 + u^2/5) · 2^62.
  const std::int64_t square_94 = high_signed_product(r.u_high, r.u_high);
  const std::int64_t cube_109 = high_signed_product(square_94, r.u_high);
  const std::int64_t bracket = log2_e_third - (high_signed_product(r.u_high, log2_e_quarter) >> 17) +
                               (high_signed_product(square_94, log2_e_fifth) >> 32);
  const std::int64_t cubic = high_signed_product(cube_109, bracket);  // · 2^107
  return r.steps + (linear >> 29) - (static_cast<int128>(half_square) << 15) +
         (static_cast<int128>(cubic) << 5);
}

// y · log2 x · 2^96 (|y| log2 x rounded down, with the sign of y), or
// nothing when an estimate of |y · log2 x| reaches 16000 (the long way then
// decides).
struct short_exponent {
  bool within_limit;
  int128 value;
};

// y · l · 2^-16, that is z · 2^96 for l = log2 x · 2^112, for a normal y with
// 2^-20 <= |y| < 2^12 and |y · l| < 2^126: |y| · l rounded down, with the sign of y.
[[gnu::always_inline]] inline int128 scaled_exponent_value(int128 l, double y) {
  const ieee_double y_double(y);
  const auto l_high = static_cast<std::int64_t>(l >> 64);
  const auto l_low = static_cast<std::uint64_t>(l);
  // |y| = y_significand · 2^y_exponent; y_significand · l as high 2^64 + low.
  const auto y_significand = static_cast<std::int64_t>(y_double.fraction() | ieee_double::hidden_bit);
  const uint128 low_product = wide_product(static_cast<std::uint64_t>(y_significand), l_low);
  const int128 high =
      signed_wide_product(y_significand, l_high) + static_cast<int128>(high_word(low_product));
  const int shift = biased_to_z_shift - y_double.biased_exponent();  // 57 ... 88
  const int128 scaled = shifted_down(high, static_cast<std::uint64_t>(low_product), shift);
  // The sign of y follows the call site, not the data: a branch is cheaper.
  return y_double.negative() ? -scaled : scaled;
}

[[gnu::always_inline]] inline short_exponent short_exponent_of(int128 l, double y) {
  // Within |y| 2^-48 and a 2^-52 part of y · l: ample against the limit.
  const double estimate = y * (static_cast<double>(static_cast<std::int64_t>(l >> 64)) * 0x1p-48);
  if (!(std::fabs(estimate) < short_z_limit)) return {false, 0};
  return {true, scaled_exponent_value(l, y)};
}

bool is_integer(double y) { return std::trunc(y) == y; }

bool is_odd_integer(double y) {
  constexpr double all_even_above = 9007199254740992.0;  // 2^53
  return is_integer(y) && std::fabs(y) < all_even_above && static_cast<std::int64_t>(y) % 2 != 0;
}

// The shortest way, for |y| < 16 as well (the relations at every ratio of
// specific heats above 16/15): x^y = 2^z1 · e^w with z1 = y (e + log2(1/r1) +
// log2(1/r2)), from the exact steps, and w = y ln(1 + u), |w| < 2^-12.99, so
// that the two factors are computed side by side rather than one after the
// other. ln(1 + u) = u - u^2/2 + u^3/3 - u^4/4 + u^5/5 within 2^-96 (the
// next term is below 2^-104) and w within 2^-92; the fraction of z1 and w
// meet in the one series of fraction_power, and the power is within 2^-80
// of x^y, relatively.
constexpr int small_y_beyond = ieee_double::exponent_bias + 4;

template <typename Finish>
[[gnu::always_inline]] inline typename Finish::result small_exponent_power(int128 scaled_z1,
                                                                           const short_reduction& r, double y,
                                                                           bool negative) {
  using namespace power_tables;
  // ln(1 + u) · 2^112, below 2^95.1 in magnitude; the bracket
  // (1/3 - u/4 + u^2/5) · 2^62 and the cubic part · 2^107.
  const std::int64_t square_94 = high_signed_product(r.u_high, r.u_high);
  const std::int64_t cube_109 = high_signed_product(square_94, r.u_high);
  const std::int64_t bracket = static_cast<std::int64_t>(one_third) - (r.u_high >> 19) +
                               (high_signed_product(square_94, static_cast<std::int64_t>(one_fifth)) >> 32);
  const std::int64_t cubic = high_signed_product(cube_109, bracket);
  const int128 logarithm =
      (r.u << 16) - (signed_wide_product(r.u_high, r.u_high) >> 47) + (static_cast<int128>(cubic) << 5);

  // w · 2^128, below 2^115.01 in magnitude: |y| = y_significand · 2^y_exponent.
  const ieee_double y_double(y);
  const auto y_significand = static_cast<std::int64_t>(y_double.fraction() | ieee_double::hidden_bit);
  const uint128 low_product =
      wide_product(static_cast<std::uint64_t>(y_significand), static_cast<std::uint64_t>(logarithm));
  const int128 high = signed_wide_product(y_significand, static_cast<std::int64_t>(logarithm >> 64)) +
                      static_cast<int128>(high_word(low_product));
  const int shift = biased_to_w_shift - y_double.biased_exponent();  // 33 ... 56
  // (high 2^64 + low) >> shift in two words; the result fits the low 128 bits.
  const auto high_low = static_cast<std::uint64_t>(high);
  const auto high_high = static_cast<std::uint64_t>(high >> 64);
  const auto w_magnitude =
      static_cast<int128>((uint128{(high_low >> shift) | (high_high << (64 - shift))} << 64) |
                          ((static_cast<std::uint64_t>(low_product) >> shift) | (high_low << (64 - shift))));
  const int128 w = y_double.negative() ? -w_magnitude : w_magnitude;

  return Finish::finish(fraction_power(static_cast<uint128>(scaled_z1) & ((uint128{1} << z_point) - 1), w),
                        static_cast<std::int64_t>(scaled_z1 >> z_point), negative);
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

// y · log2 x · 2^96 within a unit, from the reduced logarithm, or nothing
// when |y · log2 x| is surely beyond the limit of 32767.5 (an estimate of it
// reaches 40000, or the exact product may reach 2^16).
struct scaled_exponent {
  bool within_limit;
  bool negative;  // when beyond the limit: the sign of y · log2 x
  int128 value;
};

scaled_exponent exponent_of(const reduced_logarithm& reduced, double y) {
  const ieee_double y_double(y);
  const int shift = biased_to_z_shift - y_double.biased_exponent();
  const bool y_negative = y_double.negative();
  logarithm log2_x{};
  if (reduced.steps != 0) {
    const int128 l = reduced.steps + fixed_log2_of_one_plus(reduced.scaled_u);
    // The usual case: |y| in [2^-59, 2^69), so that y · log2 x comes to 96
    // bits after the point by one right shift of its exact product.
    if (shift >= 0 && shift < 128) {
      const auto l_high = static_cast<std::int64_t>(l >> 64);
      // Within 2^-31 of y · log2 x, relatively: far enough from the limit,
      // the exact product is not needed (and would not fit).
      const double estimate = y * (static_cast<double>(l_high) * 0x1p-48);
      if (!(std::fabs(estimate) < 40000.0)) return {false, estimate < 0, 0};
      // ± y_significand · l · 2^(y_exponent - 112), below 2^111.3 once
      // shifted to 96 bits after the point.
      const std::uint64_t y_significand = y_double.fraction() | ieee_double::hidden_bit;
      const uint128 low = wide_product(static_cast<std::uint64_t>(l), y_significand);
      const int128 high = signed_wide_product(l_high, static_cast<std::int64_t>(y_significand)) +
                          static_cast<int128>(high_word(low));
      const int128 scaled = shifted_down(high, static_cast<std::uint64_t>(low), shift);
      const auto sign_mask = static_cast<int128>(-static_cast<uint128>(y_negative));  // all ones for y < 0
      return {true, false, (scaled ^ sign_mask) - sign_mask};
    }
    log2_x = {l < 0, magnitude_of(l), logarithm_point};
  } else {
    log2_x = relative_log2_of_one_plus(reduced.scaled_u);
  }
  const bool negative = log2_x.negative != y_negative;
  const scaled_product product = product_with(y, log2_x);
  if (!product.within_limit) return {false, negative, 0};
  const auto sign_mask = static_cast<int128>(-static_cast<uint128>(negative));
  return {true, false, (static_cast<int128>(product.magnitude) ^ sign_mask) - sign_mask};
}

template <typename Finish>
typename Finish::result finite_power(const wide_parts& x, double y) {
  if (x.negative && !is_integer(y)) return Finish::special(indefinite());
  const bool negate = x.negative && is_odd_integer(y);
  if (takes_the_short_way(x, y)) {
    const short_reduction r = short_reduction_of(x.significand, x.exponent);
    if (ieee_double(y).biased_exponent() < small_y_beyond) {
      const short_exponent z1 = short_exponent_of(r.steps, y);
      if (z1.within_limit) return small_exponent_power<Finish>(z1.value, r, y, negate);
    } else {
      const short_exponent z = short_exponent_of(short_log2_of(r), y);
      if (z.within_limit) return power_of_two<Finish>(z.value, negate);
    }
  }
  const scaled_exponent z = exponent_of(reduced_log2_of(x.significand, x.exponent), y);
  if (!z.within_limit)
    return Finish::special(z.negative ? special_value(wide_category::zero, false)
                                      : special_value(wide_category::infinite, negate));
  if (z.value >= scaling_limit) return Finish::special(special_value(wide_category::infinite, negate));
  if (z.value <= -scaling_limit) return Finish::special(special_value(wide_category::zero, false));
  return power_of_two<Finish>(z.value, negate);
}

}  // namespace

wide_real real_power(wide_real x, double y) {
  // The relations' case first, from the bits of the double: a positive
  // normal base and a y of the shortest way (finite and not zero).
  if (x.on_double_grid()) {
    const ieee_double x_double(x.store());
    // With |log2 x| below 1000 and |y| below 16, |y · log2 x| stays below
    // the limit of the shortest way.
    const int x_biased = x_double.sign_and_biased_exponent();  // a negative x counts as large
    const int y_biased = ieee_double(y).biased_exponent();
    constexpr int bias = ieee_double::exponent_bias;
    static_assert(small_y_beyond == bias + 4 && short_z_limit == 16 * 1000.0);
    if (x_biased >= bias - 998 && x_biased <= bias + 998 && y_biased >= short_y_lowest &&
        y_biased < small_y_beyond) {
      // The fraction from the bits rather than by fraction(): GCC 12 then
      // schedules the power as it did before the vocabulary was named, 4
      // instructions a power fewer (Callgrind over 2 · 10^5 powers).
      const std::uint64_t x_significand =
          ((x_double.bits() & ieee_double::fraction_mask) | ieee_double::hidden_bit)
          << ieee_double::bits_below_precision;
      const short_reduction r =
          short_reduction_of(x_significand, x_biased - ieee_double::top_aligned_significand_bias);
      return small_exponent_power<rounding_finish>(scaled_exponent_value(r.steps, y), r, y, false);
    }
  }
  const wide_parts base = x.parts();
  // The ordinary case first: a finite nonzero base of the wide range, a
  // finite y other than zero.
  const bool finite_y = std::isfinite(y) && y != 0.0;
  if (finite_y && base.category == wide_category::finite && base.exponent + 63 >= wide_min_exponent)
    return finite_power<rounding_finish>(base, y);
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
  return infinite_power(base, y);  // y is infinite here
}

unrounded_power real_power_before_rounding(wide_real x, double y) {
  const wide_parts base = x.parts();
  if (std::isfinite(y) && y != 0.0 && base.category == wide_category::finite &&
      base.exponent + 63 >= wide_min_exponent)
    return finite_power<unrounded_finish>(base, y);
  return {};
}

}  // namespace norvi::flow
