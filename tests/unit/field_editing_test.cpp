#include "files/field_editing.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "doubles.h"

namespace {

using norvi::files::edit_exponent_field;
using norvi::files::edit_integer_field;

using norvi::testing::from_bits;

double parsed(const std::string& text) {
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

struct exponent_case {
  double value;
  int width;
  int digits;
  const char* field;
};

struct integer_case {
  std::int32_t value;
  const char* field;
};

constexpr double largest = std::numeric_limits<double>::max();
using norvi::testing::infinity;

const exponent_case exponent_cases[] = {
    {0.5, 10, 3, " 5.000E-01"},
    {1, 10, 3, " 1.000E+00"},
    {-1, 10, 3, "-1.000E+00"},
    {0.0, 10, 3, " 0.000E+00"},
    {-0.0, 10, 3, " 0.000E+00"},
    {9.9994, 10, 3, " 9.999E+00"},
    {9.9996, 10, 3, " 1.000E+01"},
    {-9.9996, 10, 3, "-1.000E+01"},
    {1.4355, 10, 3, " 1.436E+00"},
    {1E99, 10, 3, " 1.000E+99"},
    {9.9996E99, 10, 3, " 1.000+100"},
    {1E-100, 10, 3, " 1.000-100"},
    {largest, 10, 3, " 1.798+308"},
    {-largest, 10, 3, "-1.798+308"},
    {std::numeric_limits<double>::min(), 10, 3, " 2.225-308"},
    {std::numeric_limits<double>::denorm_min(), 10, 3, " 4.941-324"},
    {infinity, 10, 3, "1#INF....."},
    {-infinity, 10, 3, "1#INF....."},
    {from_bits(0xFFF8'0000'0000'0000u), 10, 3, "1#IND....."},
    {from_bits(0x7FF8'0000'0000'0000u), 10, 3, "1#QNAN...."},
    {from_bits(0x7FF0'0000'0000'0001u), 10, 3, "1#SNAN...."},

    {0.5, 17, 9, "  5.000000000E-01"},
    {1.4, 17, 9, "  1.400000000E+00"},
    {-1.4, 17, 9, " -1.400000000E+00"},
    {2.0 / 3.0, 17, 9, "  6.666666667E-01"},
    {123456.789, 17, 9, "  1.234567890E+05"},
    {9.9996, 17, 9, "  9.999600000E+00"},
    {1E100, 17, 9, "  1.000000000+100"},
    {std::numeric_limits<double>::denorm_min(), 17, 9, "  4.940656458-324"},
    {infinity, 17, 9, "1#INF............"},

    // Beyond the fields the listing uses: NaN classes with other bits, narrow fields,
    // places beyond the sixteenth digit.
    {from_bits(0xFFF8'0000'0000'0001u), 10, 3, "1#QNAN...."},
    {from_bits(0x7FF0'0000'0000'0001u), 4, 3, "1#SN"},
    {-1, 9, 3, "*********"},
    {1, 9, 3, "1.000E+00"},
    {1, 8, 3, "********"},
    {0.1, 24, 18, "1.000000000000000000E-01"},
    {2.0 / 3.0, 24, 18, "6.666666666666666000E-01"},
};

const integer_case integer_cases[] = {
    {3, "     3"},       {-3, "    -3"},
    {0, "     0"},       {999999, "999999"},
    {1000000, "******"}, {-99999, "-99999"},
    {-100000, "******"}, {std::numeric_limits<std::int32_t>::min(), "******"},
};

// The fixed-shape editors of the records, for the two shapes the files use;
// an empty string for any other shape.
std::string edited_into(double value, int width, int digits) {
  char out[17];
  if (width == 10 && digits == 3) {
    norvi::files::edit_exponent_field_into<10, 3>(out, value);
  } else if (width == 17 && digits == 9) {
    norvi::files::edit_exponent_field_into<17, 9>(out, value);
  } else {
    return {};
  }
  return {out, static_cast<std::size_t>(width)};
}

TEST(field_editing, edits_every_listed_case) {
  for (const exponent_case& c : exponent_cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(edit_exponent_field(c.value, c.width, c.digits).text(), c.field);
    if (const std::string into = edited_into(c.value, c.width, c.digits); !into.empty()) {
      EXPECT_EQ(into, c.field);
    }
  }
  for (const integer_case& c : integer_cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(edit_integer_field(c.value, 6).text(), c.field);
  }
  EXPECT_EQ(edit_integer_field(std::numeric_limits<std::int32_t>::min(), 11).text(), "-2147483648");
  char out[7] = "xxxxxx";
  norvi::files::edit_integer_field_into(out, -5, 6);
  EXPECT_STREQ(out, "    -5");
}

// ---------------------------------------------------------------------------
// Reference: the exact decimal expansion by doubling or halving a string of
// decimal digits, then both rounding stages applied to the digit string.

struct decimal_expansion {
  std::string digits;  // most significant first
  int integer_length;  // digits before the point
};

void multiply_by_power_of_two(decimal_expansion& x, int k) {
  unsigned carry = 0;
  for (auto it = x.digits.rbegin(); it != x.digits.rend(); ++it) {
    unsigned product = (static_cast<unsigned>(*it - '0') << k) + carry;
    *it = static_cast<char>('0' + product % 10);
    carry = product / 10;
  }
  for (; carry != 0; carry /= 10) {
    x.digits.insert(x.digits.begin(), static_cast<char>('0' + carry % 10));
    ++x.integer_length;
  }
}

void divide_by_power_of_two(decimal_expansion& x, int k) {
  const unsigned mask = (1u << k) - 1;
  unsigned remainder = 0;
  for (char& digit : x.digits) {
    remainder = remainder * 10 + static_cast<unsigned>(digit - '0');
    digit = static_cast<char>('0' + (remainder >> k));
    remainder &= mask;
  }
  while (remainder != 0) {
    remainder *= 10;
    x.digits.push_back(static_cast<char>('0' + (remainder >> k)));
    remainder &= mask;
  }
}

decimal_expansion exact_expansion(std::uint64_t significand, int binary_exponent) {
  decimal_expansion x{std::to_string(significand), 0};
  x.integer_length = static_cast<int>(x.digits.size());
  for (; binary_exponent > 0; binary_exponent -= std::min(binary_exponent, 20))
    multiply_by_power_of_two(x, std::min(binary_exponent, 20));
  for (; binary_exponent < 0; binary_exponent += std::min(-binary_exponent, 20))
    divide_by_power_of_two(x, std::min(-binary_exponent, 20));
  return x;
}

// Adds one to the last digit; returns true on a carry out of the first.
bool increment(std::string& digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return false;
    }
    *it = '0';
  }
  digits.front() = '1';  // all were nines: "1" and zeros
  return true;
}

void drop_trailing_zeros(std::string& digits) {
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

struct seventeen_digit_form {
  bool negative;
  std::string digits;  // no trailing zeros; "0" for zero
  int exponent;
};

seventeen_digit_form reference_form(double value) {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  bits &= ~(std::uint64_t{1} << 63);
  if (bits == 0) return {false, "0", 0};
  const int biased = static_cast<int>(bits >> 52);
  std::uint64_t significand = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased != 0) significand |= std::uint64_t{1} << 52;
  const decimal_expansion x = exact_expansion(significand, (biased != 0 ? biased : 1) - 1075);
  const std::size_t first = x.digits.find_first_not_of('0');
  seventeen_digit_form form{std::signbit(value), x.digits.substr(first, 18),
                            x.integer_length - 1 - static_cast<int>(first)};
  form.digits.resize(18, '0');
  const char eighteenth = form.digits[17];
  form.digits.pop_back();
  if (eighteenth >= '5' && increment(form.digits)) ++form.exponent;
  drop_trailing_zeros(form.digits);
  return form;
}

std::string reference_field(seventeen_digit_form form, int width, int after_point) {
  const std::size_t kept = static_cast<std::size_t>(std::min(after_point + 1, 16));
  if (form.digits.size() > kept) {
    const char next = form.digits[kept];
    form.digits.resize(kept);
    if (next >= '5' && increment(form.digits)) ++form.exponent;
  }
  form.digits.resize(static_cast<std::size_t>(after_point + 1), '0');

  std::string text = form.negative ? "-" : "";
  text += form.digits.substr(0, 1) + "." + form.digits.substr(1);
  const std::string magnitude = std::to_string(std::abs(form.exponent));
  const char sign = form.exponent < 0 ? '-' : '+';
  if (std::abs(form.exponent) <= 99)
    text += std::string("E") + sign + (magnitude.size() < 2 ? "0" : "") + magnitude;
  else
    text += sign + magnitude;
  if (static_cast<int>(text.size()) > width) return std::string(static_cast<std::size_t>(width), '*');
  return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

// The reference must itself give the fields of the table above, or agreeing with it proves nothing.
TEST(field_editing, the_reference_gives_the_tabled_fields) {
  for (const exponent_case& c : exponent_cases) {
    if (!std::isfinite(c.value)) continue;
    SCOPED_TRACE(c.field);
    EXPECT_EQ(reference_field(reference_form(c.value), c.width, c.digits), c.field);
  }
}

// Values where digit generation and rounding go wrong: every binade, subnormals,
// the neighbours of powers of ten, of ties at the 4th, 10th and 17th digit and
// of runs of nines, and the ratios a flow table holds.
std::vector<double> hard_values() {
  std::mt19937_64 random(20240611);
  std::vector<double> values;
  auto with_neighbours = [&](double x) {
    double below = x, above = x;
    values.push_back(x);
    for (int i = 0; i < 2; ++i) {
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, infinity);
      values.push_back(below);
      values.push_back(above);
    }
  };
  auto random_digits = [&](int count) {
    std::string digits;
    for (int i = 0; i < count; ++i) digits += static_cast<char>('0' + random() % 10);
    if (digits[0] == '0') digits[0] = '1';
    return digits;
  };
  auto random_exponent = [&] {
    return random() % 2 ? static_cast<int>(random() % 600) - 300 : static_cast<int>(random() % 12) - 6;
  };

  for (int i = 0; i < 2000; ++i) {
    std::uint64_t bits = random() & 0x7FFF'FFFF'FFFF'FFFFu;
    if ((bits >> 52) != 0x7FF) values.push_back(from_bits(bits));
  }
  for (int i = 0; i < 300; ++i) values.push_back(from_bits(random() & 0x000F'FFFF'FFFF'FFFFu));
  // The largest integers the digit generation forms: every significand bit
  // set at the lowest binary exponent (the largest subnormal and the top of
  // the lowest normal binade) and at the highest.
  for (std::uint64_t bits : {0x000F'FFFF'FFFF'FFFFu, 0x001F'FFFF'FFFF'FFFFu, 0x7FEF'FFFF'FFFF'FFFFu})
    values.push_back(from_bits(bits));
  for (int p = -323; p <= 308; ++p) with_neighbours(parsed("1e" + std::to_string(p)));
  for (int shown : {4, 10, 17}) {
    for (int i = 0; i < 300; ++i) {
      const std::string tie = random_digits(shown) + "5";
      with_neighbours(
          parsed(tie.substr(0, 1) + "." + tie.substr(1) + "e" + std::to_string(random_exponent())));
    }
  }
  for (int nines = 3; nines <= 18; ++nines) {
    for (const char* tail : {"5", "49", "4999999", "50000001"}) {
      const std::string mantissa = "9." + std::string(static_cast<std::size_t>(nines), '9') + tail;
      for (int p : {-310, -100, -5, 0, 2, 99, 307})
        with_neighbours(parsed(mantissa + "e" + std::to_string(p)));
    }
  }
  std::uniform_real_distribution<double> decades(-4.0, 3.0);
  for (int i = 0; i < 2000; ++i) values.push_back(std::pow(10.0, decades(random)));
  return values;
}

TEST(field_editing, matches_the_exact_reference_on_hard_values) {
  struct field_shape {
    int width;
    int digits;
  };
  const field_shape shapes[] = {{10, 3}, {17, 9}, {26, 18}, {8, 0}};
  int failures = 0;
  for (double magnitude : hard_values()) {
    const seventeen_digit_form positive_form = reference_form(magnitude);
    for (double value : {magnitude, -magnitude}) {
      seventeen_digit_form form = positive_form;
      form.negative = std::signbit(value) && magnitude != 0;
      for (const field_shape& shape : shapes) {
        const std::string expected = reference_field(form, shape.width, shape.digits);
        const auto actual = edit_exponent_field(value, shape.width, shape.digits);
        if (actual.text() != expected && ++failures <= 20) {
          ADD_FAILURE() << std::hexfloat << value << " width " << shape.width << ": got \"" << actual.text()
                        << "\", expected \"" << expected << "\"";
        }
        const std::string into = edited_into(value, shape.width, shape.digits);
        if (!into.empty() && into != expected && ++failures <= 20) {
          ADD_FAILURE() << std::hexfloat << value << " width " << shape.width << ", fixed shape: got \""
                        << into << "\", expected \"" << expected << "\"";
        }
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// The row fields of a column take the text of the field before when the
// value lies inside its remembered interval: walks over the doubles a step
// at a time across the ends of those intervals (the hard values above, ties
// and carries among them, both ways and both signs), grid-like walks over
// decades, and jumps, each field compared with the one edited alone.
TEST(field_editing, remembered_row_fields_are_the_edited_ones) {
  int failures = 0;
  auto walk = [&failures](const std::vector<double>& values) {
    norvi::files::remembered_row_field memory[1];
    for (const double value : values) {
      char out[norvi::files::row_field_width];
      norvi::files::edit_row_fields_into(out, &value, 1, memory);
      const std::string expected(edit_exponent_field(value, 10, 3).text());
      if (std::string(out, sizeof out) != expected && ++failures <= 20)
        ADD_FAILURE() << std::hexfloat << value << ": got \"" << std::string(out, sizeof out)
                      << "\", expected \"" << expected << "\"";
    }
  };
  for (const double hard : hard_values()) {
    // Beyond the common range every field is edited anew.
    if (!(hard > 1e-6 && hard < 1e19)) continue;
    for (const double sign : {1.0, -1.0}) {
      for (const double direction : {1.0, -1.0}) {
        std::vector<double> steps;
        double value = sign * hard;
        for (int i = 0; i < 12; ++i) value = std::nextafter(value, -direction * sign * infinity);
        for (int i = 0; i < 24; ++i) {
          steps.push_back(value);
          value = std::nextafter(value, direction * sign * infinity);
        }
        walk(steps);
      }
    }
  }
  const struct {
    double from, to, step;
  } grids[] = {{0.9, 11.0, 1e-5}, {0.9e-5, 2e3, 3.7e-5}, {1e-7, 1e20, 1e-3}};
  for (const auto& g : grids) {
    std::vector<double> grid;
    for (double value = g.from; value < g.to; value *= 1.0 + g.step) grid.push_back(value);
    walk(grid);
    for (double& value : grid) value = -value;
    walk(grid);
  }
  std::mt19937_64 random(77);
  std::vector<double> jumps;
  for (int i = 0; i < 20000; ++i) {
    const double base = jumps.empty() ? 1.0 : jumps.back();
    jumps.push_back(i % 3 == 0 ? std::pow(10.0, static_cast<double>(random() % 40) - 12.0)
                               : std::nextafter(base, random() % 2 ? infinity : 0.0));
  }
  walk(jumps);
  EXPECT_EQ(failures, 0);
}

// The margin of the remembered row fields, over every field of the common
// range (the digits 1.000 to 9.999 at each decimal exponent it reaches, the
// sign changing from one to the next) under every rounding setting. The ends
// worked out in doubles (the remembered ends without the margin) lie where
// the margin's derivation puts them: the first double of the field at most
// one step above the lower end, the last at most two steps below the upper
// one, and neither end more than two steps outside; the doubles just inside
// the remembered ends show the field. Under upward rounding the last check
// fails for about one field in 40 with a margin of zero.
TEST(remembered_row_field, margin_covers_the_ends_worked_out_in_doubles_under_every_rounding_setting) {
  const struct {
    int setting;
    const char* name;
  } settings[] = {{FE_TONEAREST, "to nearest"},
                  {FE_UPWARD, "upward"},
                  {FE_DOWNWARD, "downward"},
                  {FE_TOWARDZERO, "toward zero"}};
  int failures = 0;
  int fields = 0;
  for (int exponent = -6; exponent <= 19; ++exponent) {
    for (int digits = 1000; digits <= 9999; ++digits) {
      char decimal[16];
      std::snprintf(decimal, sizeof decimal, "%s%de%d", digits % 2 != 0 ? "-" : "", digits, exponent - 3);
      const double value = parsed(decimal);
      for (const auto& rounding : settings) {
        norvi::files::remembered_row_field memory[1];
        char out[norvi::files::row_field_width];
        std::fesetround(rounding.setting);
        norvi::files::edit_row_fields_into(out, &value, 1, memory);
        std::fesetround(FE_TONEAREST);
        const norvi::files::remembered_row_field& field = memory[0];
        if (field.above_bits == ~std::uint64_t{0}) break;  // beyond the common range
        ++fields;
        const std::string_view text(field.text, sizeof field.text);
        auto shows_field = [&text](std::uint64_t bits) {
          return edit_exponent_field(from_bits(bits), 10, 3).text() == text;
        };
        const std::uint64_t lower = field.above_bits - norvi::files::remembered_field_margin;
        const std::uint64_t upper = field.below_bits + norvi::files::remembered_field_margin;
        const char* fault = nullptr;
        if (!shows_field(lower + 1) || shows_field(lower - 3))
          fault = "the lower end";
        else if (!shows_field(upper - 2) || shows_field(upper + 3))
          fault = "the upper end";
        else if (!shows_field(field.above_bits + 1) || !shows_field(field.below_bits - 1))
          fault = "the margin";
        if (fault != nullptr && ++failures <= 20)
          ADD_FAILURE() << decimal << " rounded " << rounding.name << ": " << fault << " is off for \""
                        << text << "\"";
      }
    }
  }
  EXPECT_EQ(failures, 0);
  // The walk reached the common range: its 206 627 fields under each setting.
  EXPECT_GT(fields, 4 * 200000);
}

}  // namespace
