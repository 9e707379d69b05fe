// The exact decimal-to-double conversion: halfway cases and their nearest
// neighbours written with long digit strings, the ends of the double range,
// digit strings longer than any the rounding can need, and random numbers
// against the C++ library's own conversion.
#include "files/decimal_conversion.h"

#include <gtest/gtest.h>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace norvi::files {
namespace {

// ---- Exact decimal digits of the numbers at the edges ----------------------

// A decimal integer as its digit string, times a small factor.
std::string times(const std::string& digits, unsigned factor) {
  std::string product(digits.size(), '0');
  unsigned carry = 0;
  for (std::size_t i = digits.size(); i-- > 0;) {
    const unsigned value = static_cast<unsigned>(digits[i] - '0') * factor + carry;
    product[i] = static_cast<char>('0' + value % 10);
    carry = value / 10;
  }
  while (carry != 0) {
    product.insert(product.begin(), static_cast<char>('0' + carry % 10));
    carry /= 10;
  }
  return product;
}

std::string power(unsigned base, int count) {
  std::string digits = "1";
  for (int i = 0; i < count; ++i) digits = times(digits, base);
  return digits;
}

// a - b for decimal integers with a >= b.
std::string difference(std::string a, const std::string& b) {
  int borrow = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::size_t at = a.size() - 1 - i;
    int value = (a[at] - '0') - borrow - (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
    borrow = value < 0 ? 1 : 0;
    a[at] = static_cast<char>('0' + value + 10 * borrow);
  }
  const std::size_t first = a.find_first_not_of('0');
  return first == std::string::npos ? "0" : a.substr(first);
}

// A number written as an integer's digits and the decimal exponent of its
// last digit.
struct decimal {
  std::string digits;
  int last_exponent = 0;
};

// 2^k exactly: for k < 0, the digits of 5^-k with the exponent k.
decimal two_to(int k) {
  if (k >= 0) return {power(2, k), 0};
  return {power(5, -k), k};
}

// The number with more digits written after its last one.
decimal followed_by(const decimal& number, const std::string& more) {
  return {number.digits + more, number.last_exponent - static_cast<int>(more.size())};
}

// The number less one unit in its last digit, followed by nines: just below it.
decimal just_below(const decimal& number, int nine_count) {
  return followed_by({difference(number.digits, "1"), number.last_exponent},
                     std::string(static_cast<std::size_t>(nine_count), '9'));
}

// The number followed by zeros and a one: just above it.
decimal just_above(const decimal& number, int zero_count) {
  return followed_by(number, std::string(static_cast<std::size_t>(zero_count), '0') + "1");
}

// Two numbers of the same last exponent added.
decimal plus(const decimal& a, const decimal& b) {
  std::string x = a.digits;
  std::string y = b.digits;
  if (x.size() < y.size()) x.insert(0, y.size() - x.size(), '0');
  if (y.size() < x.size()) y.insert(0, x.size() - y.size(), '0');
  std::string sum(x.size(), '0');
  int carry = 0;
  for (std::size_t i = x.size(); i-- > 0;) {
    const int value = (x[i] - '0') + (y[i] - '0') + carry;
    sum[i] = static_cast<char>('0' + value % 10);
    carry = value / 10;
  }
  if (carry != 0) sum.insert(sum.begin(), '1');
  return {sum, a.last_exponent};
}

// The same number with its last exponent lowered by zeros appended.
decimal at_exponent(const decimal& number, int last_exponent) {
  return followed_by(number,
                     std::string(static_cast<std::size_t>(number.last_exponent - last_exponent), '0'));
}

converted_decimal convert(const decimal& number, bool negative = false) {
  const int first_exponent = number.last_exponent + static_cast<int>(number.digits.size()) - 1;
  return decimal_to_double(negative, number.digits, first_exponent);
}

std::uint64_t bits_of(double value) { return std::bit_cast<std::uint64_t>(value); }

// ---- Fixed cases ------------------------------------------------------------

constexpr std::uint64_t one = 0x3FF0000000000000;
constexpr std::uint64_t largest = 0x7FEFFFFFFFFFFFFF;
constexpr std::uint64_t smallest_normal = 0x0010000000000000;
constexpr std::uint64_t sign_bit = 0x8000000000000000;
constexpr std::uint64_t two_53 = 0x4340000000000000;  // 2^53; its neighbours are 2 apart

struct fixed_case {
  const char* name;
  decimal number;
  bool overflow;
  std::uint64_t bits;  // of the expected double, when there is no overflow
};

std::vector<fixed_case> fixed_cases() {
  const decimal two_53_plus_1{"9007199254740993", 0};  // halfway between 2^53 and 2^53 + 2
  const decimal two_53_plus_3{"9007199254740995", 0};  // halfway between 2^53 + 2 and 2^53 + 4
  const decimal one_and_half_ulp = plus(at_exponent({"1", 0}, -53), two_to(-53));  // 1 + 2^-53
  // 2^1024 - 2^970, halfway between the largest double and 2^1024.
  const decimal top_halfway{difference(power(2, 1024), power(2, 970)), 0};
  const decimal largest_exact{difference(power(2, 1024), power(2, 971)), 0};
  const decimal smallest_subnormal = two_to(-1074);
  const decimal half_smallest = two_to(-1075);  // 757 significant digits
  const decimal three_halves_smallest{times(half_smallest.digits, 3), -1075};
  // Halfway between the largest subnormal (odd) and the smallest normal.
  const decimal below_normal_halfway = {
      difference(at_exponent(two_to(-1022), -1075).digits, half_smallest.digits), -1075};
  return {
      {"halfway above 2^53 rounds to even, down", two_53_plus_1, false, two_53},
      {"just above that halfway, after 50 zeros", just_above(two_53_plus_1, 50), false, two_53 + 1},
      {"just below that halfway, with 60 nines", just_below(two_53_plus_1, 60), false, two_53},
      {"the next halfway rounds to even, up", two_53_plus_3, false, two_53 + 2},
      {"just below the next halfway", just_below(two_53_plus_3, 40), false, two_53 + 1},
      {"1 + 2^-53 rounds to even, to 1", one_and_half_ulp, false, one},
      {"just above 1 + 2^-53", just_above(one_and_half_ulp, 30), false, one + 1},
      {"just below 1 + 2^-53", just_below(one_and_half_ulp, 30), false, one},
      {"1 + 2^-53, and 850 zeros then a one", just_above(one_and_half_ulp, 850), false, one + 1},
      {"1 + 2^-53, and 1000 zeros", followed_by(one_and_half_ulp, std::string(1000, '0')), false, one},
      {"the largest double, 17 digits", {"17976931348623157", 292}, false, largest},
      {"the largest double, exactly", largest_exact, false, largest},
      {"halfway to 2^1024 rounds up and overflows", top_halfway, true, 0},
      {"just below halfway to 2^1024", just_below(top_halfway, 20), false, largest},
      {"just above halfway to 2^1024", just_above(top_halfway, 20), true, 0},
      {"2^1024", {power(2, 1024), 0}, true, 0},
      {"1e308", {"1", 308}, false, 0x7FE1CCF385EBC8A0},
      {"1e309", {"1", 309}, true, 0},
      {"an exponent of 100000", {"1", 100000}, true, 0},
      {"the smallest subnormal, 17 digits", {"49406564584124654", -340}, false, 1},
      {"the smallest subnormal, exactly", smallest_subnormal, false, 1},
      {"half of it rounds to even, to zero", half_smallest, false, 0},
      {"just above half of it", just_above(half_smallest, 10), false, 1},
      {"just above half of it, the one at digit 900", just_above(half_smallest, 900 - 757), false, 1},
      {"just below half of it", just_below(half_smallest, 10), false, 0},
      {"three halves of it rounds to even, up", three_halves_smallest, false, 2},
      {"halfway below the smallest normal", below_normal_halfway, false, smallest_normal},
      {"just below that", just_below(below_normal_halfway, 5), false, smallest_normal - 1},
      {"the smallest normal, exactly", two_to(-1022), false, smallest_normal},
      {"1e-400", {"1", -400}, false, 0},
      {"an exponent of -100000", {"1", -100000}, false, 0},
      {"no digits", {"", 0}, false, 0},
      {"zeros only", {"0000", 0}, false, 0},
      {"leading and trailing zeros", {"000140", -2}, false, bits_of(1.4)},
      {"an 800-digit mantissa of 1.4", followed_by({"14", -1}, std::string(798, '0')), false, bits_of(1.4)},
  };
}

TEST(decimal_conversion, rounds_each_edge_case_to_the_nearest_double_ties_to_even) {
  for (const fixed_case& entry : fixed_cases()) {
    SCOPED_TRACE(entry.name);
    for (bool negative : {false, true}) {
      const converted_decimal converted = convert(entry.number, negative);
      EXPECT_EQ(converted.overflow, entry.overflow) << "negative: " << negative;
      if (!entry.overflow) {
        EXPECT_EQ(bits_of(converted.value), entry.bits | (negative ? sign_bit : 0))
            << "negative: " << negative;
      }
    }
  }
}

TEST(decimal_conversion, first_digit_exponent_places_the_point) {
  // 0.5, 5 and 50 from the same digit; the digits after the first are the
  // fraction of the first digit's place.
  EXPECT_EQ(decimal_to_double(false, "5", -1).value, 0.5);
  EXPECT_EQ(decimal_to_double(false, "5", 0).value, 5.0);
  EXPECT_EQ(decimal_to_double(false, "5", 1).value, 50.0);
  EXPECT_EQ(decimal_to_double(false, "14", 0).value, 1.4);
  EXPECT_EQ(decimal_to_double(false, "14", -1).value, 0.14);
  EXPECT_EQ(decimal_to_double(true, "26", 1).value, -26.0);
}

// ---- Against the C++ library -------------------------------------------------

// The digits and first-digit exponent of a text "d.ddde[+-]x".
struct scanned {
  bool negative;
  std::string digits;
  int exponent;
};

scanned scan(const std::string& text) {
  scanned number{false, "", 0};
  std::size_t at = 0;
  if (text[at] == '-') {
    number.negative = true;
    ++at;
  }
  for (; at < text.size() && text[at] != 'e'; ++at)
    if (text[at] != '.') number.digits += text[at];
  number.exponent = std::stoi(text.substr(at + 1));
  return number;
}

// The library's conversion of the same text: overflow when it says the value
// is out of range upwards.
converted_decimal library_conversion(const std::string& text, const scanned& number) {
  double value = 0.0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    if (number.exponent > 0) return {true, 0.0};
    return {false, number.negative ? -0.0 : 0.0};
  }
  return {false, value};
}

void expect_same_as_library(const std::string& text) {
  const scanned number = scan(text);
  const converted_decimal ours = decimal_to_double(number.negative, number.digits, number.exponent);
  const converted_decimal theirs = library_conversion(text, number);
  ASSERT_EQ(ours.overflow, theirs.overflow) << text;
  if (!ours.overflow) {
    ASSERT_EQ(bits_of(ours.value), bits_of(theirs.value)) << text;
  }
}

TEST(decimal_conversion, every_double_printed_with_17_digits_comes_back) {
  std::mt19937_64 random(20261218);
  for (int i = 0; i < 50000; ++i) {
    const std::uint64_t bits = random();
    const double value = std::bit_cast<double>(bits);
    if (!std::isfinite(value)) continue;
    char text[40];
    std::snprintf(text, sizeof text, "%.16e", value);  // 17 significant digits
    const scanned number = scan(text);
    const converted_decimal converted = decimal_to_double(number.negative, number.digits, number.exponent);
    ASSERT_FALSE(converted.overflow) << text;
    ASSERT_EQ(bits_of(converted.value), bits) << text;
    expect_same_as_library(text);
  }
}

TEST(decimal_conversion, random_decimal_texts_give_the_library_s_double) {
  std::mt19937_64 random(1812);
  std::uniform_int_distribution<int> short_length(1, 25);
  std::uniform_int_distribution<int> long_length(26, 120);
  std::uniform_int_distribution<int> exponent(-345, 312);
  std::uniform_int_distribution<int> digit(0, 9);
  for (int i = 0; i < 50000; ++i) {
    const int length = i % 10 == 0 ? long_length(random) : short_length(random);
    std::string text = i % 2 == 0 ? "" : "-";
    for (int d = 0; d < length; ++d) {
      text += static_cast<char>('0' + (d == 0 ? 1 + digit(random) % 9 : digit(random)));
      if (d == 0) text += '.';
    }
    // Runs of zeros and nines after a few digits, where the halfway points are.
    if (i % 7 == 0)
      text += std::string(static_cast<std::size_t>(short_length(random)), i % 14 == 0 ? '0' : '9');
    text += 'e' + std::to_string(exponent(random));
    expect_same_as_library(text);
  }
}

TEST(decimal_conversion, halfway_points_of_random_doubles_round_to_even) {
  // The exact halfway point above a random double, written out in full, and
  // the points just above and below it.
  std::mt19937_64 random(99);
  for (int i = 0; i < 300; ++i) {
    const std::uint64_t bits = random() & ~sign_bit;
    // Normal numbers below the largest: their halfway point above has a
    // double on each side.
    if ((bits >> 52) == 0 || (bits >> 52) == 0x7FF || bits == largest) continue;
    const double value = std::bit_cast<double>(bits);
    int exponent2;
    const double fraction = std::frexp(value, &exponent2);
    if (fraction == 0.0) continue;
    // value = significand x 2^(exponent2 - 53); the halfway point above it is
    // (2 significand + 1) x 2^(exponent2 - 54).
    const std::int64_t significand = static_cast<std::int64_t>(std::ldexp(fraction, 53));
    const int binary_exponent = exponent2 - 54;
    const std::string odd = std::to_string(2 * significand + 1);
    decimal halfway;
    if (binary_exponent >= 0) {
      halfway = {odd, 0};
      for (int k = 0; k < binary_exponent; ++k) halfway.digits = times(halfway.digits, 2);
    } else {
      halfway = {odd, binary_exponent};
      for (int k = 0; k < -binary_exponent; ++k) halfway.digits = times(halfway.digits, 5);
    }
    const std::uint64_t even = (bits & 1) == 0 ? bits : bits + 1;
    SCOPED_TRACE(i);
    EXPECT_EQ(bits_of(convert(halfway).value), even);
    EXPECT_EQ(bits_of(convert(just_above(halfway, 3)).value), bits + 1);
    EXPECT_EQ(bits_of(convert(just_below(halfway, 3)).value), bits);
  }
}

}  // namespace
}  // namespace norvi::files
