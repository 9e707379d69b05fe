#include "flow/exact_arithmetic.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "flow/double_grid.h"
#include "flow/long_float.h"
#include "flow/word_arithmetic.h"

namespace norvi::flow {

// ---- natural -------------------------------------------------------------------

natural::natural(std::uint64_t value) {
  if (value != 0) words_.push_back(value);
}

void natural::trim() {
  while (!words_.empty() && words_.back() == 0) words_.pop_back();
}

int natural::bit_length() const { return words::bit_length(words_.data(), static_cast<int>(words_.size())); }

int natural::trailing_zeros() const {
  int zeros = 0;
  for (const std::uint64_t word : words_) {
    if (word != 0) return zeros + std::countr_zero(word);
    zeros += 64;
  }
  return zeros;
}

natural natural::shifted_left(int places) const {
  if (is_zero()) return {};
  natural result;
  const int size = static_cast<int>(words_.size());
  const int result_size = size + places / 64 + 1;
  result.words_.resize(static_cast<std::size_t>(result_size));
  words::shift_left(result.words_.data(), result_size, words_.data(), size, places);
  result.trim();
  return result;
}

natural natural::shifted_right(int places) const {
  const int size = static_cast<int>(words_.size());
  const int result_size = size - places / 64;
  if (result_size <= 0) return {};
  natural result;
  result.words_.resize(static_cast<std::size_t>(result_size));
  words::shift_right(result.words_.data(), result_size, words_.data(), size, places);
  result.trim();
  return result;
}

natural operator+(const natural& a, const natural& b) {
  const natural& longer = a.words_.size() >= b.words_.size() ? a : b;
  const natural& shorter = a.words_.size() >= b.words_.size() ? b : a;
  natural result;
  result.words_ = longer.words_;
  result.words_.push_back(0);
  std::vector<std::uint64_t> padded(result.words_.size(), 0);
  std::copy(shorter.words_.begin(), shorter.words_.end(), padded.begin());
  words::add(result.words_.data(), result.words_.data(), padded.data(), static_cast<int>(padded.size()));
  result.trim();
  return result;
}

natural operator-(const natural& a, const natural& b) {
  natural result;
  result.words_ = a.words_;
  std::vector<std::uint64_t> padded(a.words_.size(), 0);
  std::copy(b.words_.begin(), b.words_.end(), padded.begin());
  words::subtract(result.words_.data(), result.words_.data(), padded.data(), static_cast<int>(padded.size()));
  result.trim();
  return result;
}

natural operator*(const natural& a, const natural& b) {
  if (a.is_zero() || b.is_zero()) return {};
  natural result;
  result.words_.resize(a.words_.size() + b.words_.size());
  words::multiply(result.words_.data(), a.words_.data(), static_cast<int>(a.words_.size()), b.words_.data(),
                  static_cast<int>(b.words_.size()));
  result.trim();
  return result;
}

int compare(const natural& a, const natural& b) {
  if (a.words_.size() != b.words_.size()) return a.words_.size() < b.words_.size() ? -1 : 1;
  return words::compare(a.words_.data(), b.words_.data(), static_cast<int>(a.words_.size()));
}

// Binary: the exact cases are rare, and the numbers a few thousand bits at most.
natural greatest_common_divisor(natural a, natural b) {
  if (a.is_zero()) return b;
  if (b.is_zero()) return a;
  const int common_twos = std::min(a.trailing_zeros(), b.trailing_zeros());
  a = a.shifted_right(a.trailing_zeros());
  while (!b.is_zero()) {
    b = b.shifted_right(b.trailing_zeros());
    if (compare(a, b) > 0) std::swap(a, b);
    b = b - a;
  }
  return a.shifted_left(common_twos);
}

// Bit by bit, for the same reason.
natural_division divide(const natural& dividend, const natural& divisor) {
  natural quotient;
  natural remainder;
  for (int bit = dividend.bit_length() - 1; bit >= 0; --bit) {
    remainder = remainder.shifted_left(1);
    if ((dividend.words()[static_cast<std::size_t>(bit / 64)] >> (bit % 64)) & 1)
      remainder = remainder + natural(1);
    quotient = quotient.shifted_left(1);
    if (compare(remainder, divisor) >= 0) {
      remainder = remainder - divisor;
      quotient = quotient + natural(1);
    }
  }
  return {quotient, remainder};
}

// ---- exact_number ------------------------------------------------------------

exact_number exact_of(std::uint64_t significand, std::int64_t exponent) {
  return {natural(significand), exponent};
}

exact_number exact_of(double value) {
  const dyadic d = dyadic_of(value);
  return exact_of(d.significand, d.exponent);
}

bool is_zero(const exact_number& a) { return a.significand.is_zero(); }

exact_number scaled(exact_number a, std::int64_t power) {
  a.exponent += power;
  return a;
}

namespace {

// a and b as integers over their common power of two.
struct aligned_pair {
  natural a;
  natural b;
  std::int64_t exponent;
};

aligned_pair aligned(const exact_number& a, const exact_number& b) {
  if (is_zero(a)) return {natural(), b.significand, b.exponent};
  if (is_zero(b)) return {a.significand, natural(), a.exponent};
  const std::int64_t low = std::min(a.exponent, b.exponent);
  return {a.significand.shifted_left(static_cast<int>(a.exponent - low)),
          b.significand.shifted_left(static_cast<int>(b.exponent - low)), low};
}

}  // namespace

exact_number operator+(const exact_number& a, const exact_number& b) {
  const aligned_pair pair = aligned(a, b);
  return {pair.a + pair.b, pair.exponent};
}

exact_number operator-(const exact_number& a, const exact_number& b) {
  const aligned_pair pair = aligned(a, b);
  return {pair.a - pair.b, pair.exponent};
}

exact_number operator*(const exact_number& a, const exact_number& b) {
  return {a.significand * b.significand, a.exponent + b.exponent};
}

int compare(const exact_number& a, const exact_number& b) {
  if (is_zero(a) || is_zero(b)) return is_zero(a) ? (is_zero(b) ? 0 : -1) : 1;
  const std::int64_t leading_a = a.significand.bit_length() + a.exponent;
  const std::int64_t leading_b = b.significand.bit_length() + b.exponent;
  if (leading_a != leading_b) return leading_a < leading_b ? -1 : 1;
  const aligned_pair pair = aligned(a, b);
  return compare(pair.a, pair.b);
}

namespace {

bool bit_of(const natural& n, std::int64_t position) {
  if (position < 0 || position >= n.bit_length()) return false;
  return (n.words()[static_cast<std::size_t>(position / 64)] >> (position % 64)) & 1;
}

bool any_bit_below(const natural& n, std::int64_t position) {
  if (position <= 0 || n.is_zero()) return false;
  return n.trailing_zeros() < position;
}

// The value's top 64W bits as a long_float, truncated: a candidate close to it.
template <int W>
long_float<W> truncated(const exact_number& value) {
  const auto& w = value.significand.words();
  return long_float_detail::normalized<W>(w.data(), static_cast<int>(w.size()), value.exponent, false);
}

}  // namespace

double nearest_double(const exact_number& value) {
  if (is_zero(value)) return 0.0;
  const std::int64_t leading = value.significand.bit_length() - 1 + value.exponent;
  if (leading > ieee_double::max_exponent) return std::numeric_limits<double>::infinity();
  // Below a quarter of the smallest step.
  if (leading < ieee_double::min_quantum_exponent - 2) return 0.0;
  const std::int64_t quantum = quantum_exponent_at(leading);
  const std::int64_t dropped = quantum - value.exponent;
  std::uint64_t kept = 0;
  if (dropped <= 0) {
    kept = value.significand.shifted_left(static_cast<int>(-dropped)).low_word();
  } else {
    kept = value.significand.shifted_right(static_cast<int>(dropped)).low_word();
    // The first bit cut off is the rest, the bits below it the sticky ones.
    const std::uint64_t rest = bit_of(value.significand, dropped - 1) ? 1 : 0;
    const bool sticky = any_bit_below(value.significand, dropped - 1);
    kept += rounds_up_to_even(rest, std::uint64_t{1}, kept, sticky);
  }
  return double_of_steps(kept, quantum);
}

double nearest_double_of_quotient(const exact_number& numerator, const exact_number& denominator) {
  if (is_zero(numerator)) return 0.0;
  std::uint64_t bits =
      std::bit_cast<std::uint64_t>(nearest_double(truncated<2>(numerator) / truncated<2>(denominator)));
  // The quotient lies above the midpoint below the candidate and below the
  // one above it, or the candidate moves one step; the 128-bit candidate is
  // at most a step away.
  for (;;) {
    int above = -1;
    if (bits != infinity_bits) {
      const dyadic m = midpoint_above(bits);
      above = compare(numerator, exact_of(m.significand, m.exponent) * denominator);
      if (above > 0) {
        ++bits;
        continue;
      }
    }
    int below = 1;
    if (bits != 0) {
      const dyadic m = midpoint_above(bits - 1);
      below = compare(numerator, exact_of(m.significand, m.exponent) * denominator);
      if (below < 0) {
        --bits;
        continue;
      }
    }
    if (above == 0) bits = even_of_neighbours(bits);
    if (below == 0) bits = even_of_neighbours(bits - 1);
    return std::bit_cast<double>(bits);
  }
}

// ---- powers that are short dyadic numbers -------------------------------------
//
// Let x = 2^z U/V with U, V odd and coprime, and a/b in lowest terms. If
// y = x^(a/b) is dyadic, y^b = x^a: V^a must be a power of two, so V = 1;
// then U^a = (odd part of y)^b, and a and b being coprime, U = c^b with the
// odd part of y equal to c^a; and z a = b (the exponent of y), so b divides
// z. Conversely these make y = 2^(za/b) c^a. The odd part c^a is short only
// when c = 1 or a is small.

namespace {

constexpr int short_bits = 128;

// c^exponent, or nothing once it has more than limit bits.
std::optional<natural> bounded_power(const natural& c, std::uint64_t exponent, int limit) {
  natural result(1);
  for (std::uint64_t i = 0; i < exponent; ++i) {
    result = result * c;
    if (result.bit_length() > limit) return std::nullopt;
  }
  return result;
}

// The c with c^b = u, if there is one (u > 1, b small enough that c has at
// most short_bits bits).
std::optional<natural> exact_root(const natural& u, std::uint64_t b) {
  const int root_bits = static_cast<int>((static_cast<std::uint64_t>(u.bit_length()) + b - 1) / b);
  natural low(1);
  natural high = natural(1).shifted_left(root_bits);  // high^b > u
  while (compare(high - low, natural(1)) > 0) {
    const natural middle = (low + high).shifted_right(1);
    const std::optional<natural> power = bounded_power(middle, b, u.bit_length() + 1);
    if (power && compare(*power, u) <= 0) {
      low = middle;
    } else {
      high = middle;
    }
  }
  const std::optional<natural> power = bounded_power(low, b, u.bit_length() + 1);
  if (power && *power == u) return low;
  return std::nullopt;
}

struct odd_and_twos {
  natural odd;
  std::int64_t twos;
};

odd_and_twos split_twos(const exact_number& value) {
  const int zeros = value.significand.trailing_zeros();
  return {value.significand.shifted_right(zeros), value.exponent + zeros};
}

}  // namespace

std::optional<exact_number> short_dyadic_power(const exact_number& numerator, const exact_number& denominator,
                                               const exact_number& exponent_numerator,
                                               const exact_number& exponent_denominator) {
  // The exponent a/b in lowest terms.
  odd_and_twos a = split_twos(exponent_numerator);
  odd_and_twos b = split_twos(exponent_denominator);
  const natural exponent_common = greatest_common_divisor(a.odd, b.odd);
  a.odd = divide(a.odd, exponent_common).quotient;
  b.odd = divide(b.odd, exponent_common).quotient;
  const std::int64_t common_twos = std::min(a.twos, b.twos);
  const natural a_integer = a.odd.shifted_left(static_cast<int>(a.twos - common_twos));
  const natural b_integer = b.odd.shifted_left(static_cast<int>(b.twos - common_twos));

  // x = 2^z U/V.
  odd_and_twos u = split_twos(numerator);
  odd_and_twos v = split_twos(denominator);
  const natural common = greatest_common_divisor(u.odd, v.odd);
  u.odd = divide(u.odd, common).quotient;
  v.odd = divide(v.odd, common).quotient;
  const std::int64_t z = u.twos - v.twos;
  if (!(v.odd == natural(1))) return std::nullopt;

  // b divides z.
  std::int64_t z_over_b = 0;
  if (z != 0) {
    if (!b_integer.fits_in_word() || b_integer.low_word() > (std::uint64_t{1} << 62)) return std::nullopt;
    const auto b_word = static_cast<std::int64_t>(b_integer.low_word());
    if (z % b_word != 0) return std::nullopt;
    z_over_b = z / b_word;
  }
  // The exponent of y, z a / b, held at ±2^62 beyond that.
  constexpr std::int64_t held = std::int64_t{1} << 62;
  std::int64_t exponent = 0;
  if (z_over_b != 0) {
    const bool small_a = a_integer.fits_in_word() && a_integer.low_word() < (std::uint64_t{1} << 62);
    const auto a_word = static_cast<std::int64_t>(a_integer.low_word());
    if (!small_a || (z_over_b > 0 ? z_over_b > held / a_word : -z_over_b > held / a_word)) {
      exponent = z_over_b > 0 ? held : -held;
    } else {
      exponent = z_over_b * a_word;
    }
  }
  if (u.odd == natural(1)) return exact_number{natural(1), exponent};

  // U = c^b with c^a short: c ≥ 3, so a < short_bits and b·log2(3) ≤ bits(U).
  if (!a_integer.fits_in_word() || a_integer.low_word() >= short_bits) return std::nullopt;
  if (!b_integer.fits_in_word() || b_integer.low_word() > static_cast<std::uint64_t>(u.odd.bit_length()))
    return std::nullopt;
  if (static_cast<std::uint64_t>(u.odd.bit_length()) > b_integer.low_word() * (short_bits + 1))
    return std::nullopt;
  const std::optional<natural> c = exact_root(u.odd, b_integer.low_word());
  if (!c) return std::nullopt;
  const std::optional<natural> odd_part = bounded_power(*c, a_integer.low_word(), short_bits);
  if (!odd_part) return std::nullopt;
  return exact_number{*odd_part, exponent};
}

}  // namespace norvi::flow
