// Exact arithmetic on the point relations' rational values: integers of any
// size, dyadic numbers (an integer times a power of two) built from them,
// the nearest double to an exact value, and the one question no precision
// answers, whether a power x^(a/b) of a rational x is exactly a short
// dyadic number (a double, or the midpoint between two).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace norvi::flow {

// A nonnegative integer, its words least significant first, no zero word on top.
class natural {
 public:
  natural() = default;
  explicit natural(std::uint64_t value);

  bool is_zero() const { return words_.empty(); }
  int bit_length() const;
  int trailing_zeros() const;  // of a nonzero value
  bool fits_in_word() const { return words_.size() <= 1; }
  std::uint64_t low_word() const { return words_.empty() ? 0 : words_[0]; }
  const std::vector<std::uint64_t>& words() const { return words_; }

  natural shifted_left(int places) const;
  natural shifted_right(int places) const;  // truncated

  friend natural operator+(const natural& a, const natural& b);
  friend natural operator-(const natural& a, const natural& b);  // a ≥ b
  friend natural operator*(const natural& a, const natural& b);
  friend int compare(const natural& a, const natural& b);
  friend bool operator==(const natural& a, const natural& b) { return a.words_ == b.words_; }

 private:
  void trim();
  std::vector<std::uint64_t> words_;
};

natural greatest_common_divisor(natural a, natural b);

struct natural_division {
  natural quotient;
  natural remainder;
};
natural_division divide(const natural& dividend, const natural& divisor);  // divisor > 0

// significand · 2^exponent, nonnegative.
struct exact_number {
  natural significand;
  std::int64_t exponent = 0;
};

exact_number exact_of(double value);  // finite, nonnegative
exact_number exact_of(std::uint64_t significand, std::int64_t exponent);
exact_number operator+(const exact_number& a, const exact_number& b);
exact_number operator-(const exact_number& a, const exact_number& b);  // a ≥ b
exact_number operator*(const exact_number& a, const exact_number& b);
exact_number scaled(exact_number a, std::int64_t power);  // a · 2^power
int compare(const exact_number& a, const exact_number& b);
bool is_zero(const exact_number& a);

// The double nearest to the exact value, ties to even: subnormal or zero
// below the normal doubles, infinite beyond them.
double nearest_double(const exact_number& value);

// The double nearest to numerator / denominator (denominator > 0): a
// candidate from 128-bit arithmetic, held against the rounding boundaries
// on either side of it by exact products.
double nearest_double_of_quotient(const exact_number& numerator, const exact_number& denominator);

// x^(a/b) for x = numerator / denominator > 0 and a/b > 0 (given as
// exponent_numerator / exponent_denominator, exact dyadic numbers), when it
// is a dyadic number whose odd part has at most 128 bits; otherwise nothing
// (the value is then irrational, or a rational that is no double and no
// midpoint between two). A power of two beyond any double's exponent comes
// with its exponent held at ±2^62.
std::optional<exact_number> short_dyadic_power(const exact_number& numerator, const exact_number& denominator,
                                               const exact_number& exponent_numerator,
                                               const exact_number& exponent_denominator);

}  // namespace norvi::flow
