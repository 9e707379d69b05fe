// Field layout: the decimal form of a value (decimal_form.h) rounded to the
// digits shown and laid out in its field. The digits come from the bits of
// the double and from integers only, so no floating-point setting and no
// locale can reach them, and a value is never compared as a double (a
// signalling NaN would raise an invalid operation). Only the ends of a
// remembered row field's interval are worked out in doubles, from normal
// values, with a margin that no rounding setting can use up; values are
// compared with them by their bits.
#include "files/field_editing.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "files/decimal_form.h"
#include "files/ieee_double.h"

namespace norvi::files {
namespace {

// ---------------------------------------------------------------------------
// The classes of a double that have no digits.

constexpr std::uint64_t sign_bit = ieee_double::sign_bit;

// The NaN that an invalid operation produces: sign and quiet bit, nothing else.
constexpr std::uint64_t indefinite_nan = sign_bit | ieee_double::exponent_mask | ieee_double::quiet_bit;

// The text of a value that has no digits, or nullptr for a finite value.
const char* special_value_text(std::uint64_t bits) {
  if ((bits & ieee_double::exponent_mask) != ieee_double::exponent_mask) return nullptr;
  if ((bits & ieee_double::fraction_mask) == 0) return "1#INF";
  if (bits == indefinite_nan) return "1#IND";
  return (bits & ieee_double::quiet_bit) != 0 ? "1#QNAN" : "1#SNAN";
}

// ---------------------------------------------------------------------------
// The rounding to the digits shown, and their characters.

constexpr struct digit_pair_table {
  char pairs[200];
  constexpr digit_pair_table() : pairs() {
    for (int i = 0; i < 100; ++i) {
      pairs[2 * i] = static_cast<char>('0' + i / 10);
      pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
} digit_pairs;

void write_two_digits(char* out, std::uint32_t value) { std::memcpy(out, digit_pairs.pairs + 2 * value, 2); }

std::uint64_t two_digits(std::uint32_t value) {
  std::uint16_t pair;
  std::memcpy(&pair, digit_pairs.pairs + 2 * value, 2);
  return pair;
}

// Eight digits, leading zeros included, of a value below 10^8, stored at once:
// the field is read back in wide words, which small stores would stall.
void write_eight_digits(char* out, std::uint32_t value) {
  static_assert(std::endian::native == std::endian::little, "digits are packed first byte lowest");
  const std::uint32_t high = value / 10000;
  const std::uint32_t low = value % 10000;
  const std::uint64_t packed = two_digits(high / 100) | two_digits(high % 100) << 16 |
                               two_digits(low / 100) << 32 | two_digits(low % 100) << 48;
  std::memcpy(out, &packed, 8);
}

// The first `kept` digits of the 17-digit form, rounded on the digit after
// them alone: the 17-digit form has already rounded once, so a value just
// below a tie goes up. Below 10^kept; a carry past the first digit raises
// the exponent.
template <int kept>
std::uint64_t round_to_shown_digits(seventeen_digits& form) {
  constexpr std::uint64_t one_digit_more = power_of_ten(16 - kept);
  std::uint64_t shown = (form.digits / one_digit_more + 5) / 10;
  if (shown == power_of_ten(kept)) {
    shown = power_of_ten(kept - 1);
    ++form.exponent;
  }
  return shown;
}

// `count` digits, leading zeros included, of a value below 10^count.
template <int count>
void write_digits(char* out, std::uint64_t value) {
  if constexpr (count == 1) {
    *out = static_cast<char>('0' + value);
  } else if constexpr (count == 2) {
    write_two_digits(out, static_cast<std::uint32_t>(value));
  } else if constexpr (count <= 4) {
    char text[4];
    const auto padded = static_cast<std::uint32_t>(value * power_of_ten(4 - count));
    write_two_digits(text, padded / 100);
    write_two_digits(text + 2, padded % 100);
    std::memcpy(out, text, count);
  } else if constexpr (count <= 8) {
    char text[8];
    write_eight_digits(text, static_cast<std::uint32_t>(value * power_of_ten(8 - count)));
    std::memcpy(out, text, count);
  } else {
    char text[16];
    const std::uint64_t padded = value * power_of_ten(16 - count);
    write_eight_digits(text, static_cast<std::uint32_t>(padded / 100'000'000));
    write_eight_digits(text + 8, static_cast<std::uint32_t>(padded % 100'000'000));
    std::memcpy(out, text, count);
  }
}

// "d.ddd" with `kept` digits; returns the end of the text and updates the exponent.
template <int kept>
char* write_mantissa(char* out, seventeen_digits& form) {
  const std::uint64_t shown = round_to_shown_digits<kept>(form);
  constexpr std::uint64_t first_place = power_of_ten(kept - 1);
  *out++ = static_cast<char>('0' + shown / first_place);
  *out++ = '.';
  if constexpr (kept > 1) {
    write_digits<kept - 1>(out, shown % first_place);
    out += kept - 1;
  }
  return out;
}

template <int... kept>
constexpr auto mantissa_writers(std::integer_sequence<int, kept...>) {
  return std::array<char* (*)(char*, seventeen_digits&), sizeof...(kept)>{&write_mantissa<kept + 1>...};
}

// At most 16 significant digits are ever taken from the value; further places show "0".
constexpr int most_digits_taken = 16;

// One writer per count of digits, so every division is by a constant.
constexpr auto mantissa_writer = mantissa_writers(std::make_integer_sequence<int, most_digits_taken>{});

// ---------------------------------------------------------------------------
// Laying out the field.

void fill_with_asterisks(char* out, int width) { std::memset(out, '*', static_cast<std::size_t>(width)); }

// A text that has no digits, padded with "." or cut to the width.
void fill_with_special_text(char* out, int width, const char* text) {
  const int length = std::min(static_cast<int>(std::strlen(text)), width);
  std::memcpy(out, text, static_cast<std::size_t>(length));
  std::memset(out + length, '.', static_cast<std::size_t>(width - length));
}

// "E+05", "E-01", "+100", "-324"; false for an exponent of four digits.
bool write_exponent_part(char* out, int exponent) {
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude > 999) return false;
  const char sign = exponent < 0 ? '-' : '+';
  if (magnitude <= 99) {
    out[0] = 'E';
    out[1] = sign;
    write_two_digits(out + 2, static_cast<std::uint32_t>(magnitude));
  } else {
    out[0] = sign;
    out[1] = static_cast<char>('0' + magnitude / 100);
    write_two_digits(out + 2, static_cast<std::uint32_t>(magnitude % 100));
  }
  return true;
}

// The exponent field of width characters at out, for a width from 0 to
// max_field_width and a count of digits after the point from 0 to
// max_field_width. write_mantissa writes "d.ddd" with min(after_point + 1,
// most_digits_taken) digits. Inlined into each caller, so that a fixed shape
// folds to constants.
template <typename WriteMantissa>
inline void lay_out_exponent_field(char* out, double value, int width, int after_point,
                                   WriteMantissa write_kept_mantissa) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  if (const char* text = special_value_text(bits)) {
    fill_with_special_text(out, width, text);
    return;
  }

  const bool negative = (bits & sign_bit) != 0 && (bits & ~sign_bit) != 0;
  const int length = (negative ? 1 : 0) + 2 + after_point + 4;
  if (length > width) {
    fill_with_asterisks(out, width);
    return;
  }

  const int shown = after_point + 1;
  const int kept = std::min(shown, most_digits_taken);
  seventeen_digits form = seventeen_digit_form(bits & ~sign_bit);

  const int blanks = width - length;
  std::memset(out, ' ', static_cast<std::size_t>(blanks));
  char* text = out + blanks;
  if (negative) *text++ = '-';
  text = write_kept_mantissa(text, form);
  std::memset(text, '0', static_cast<std::size_t>(shown - kept));
  text += shown - kept;
  if (!write_exponent_part(text, form.exponent)) fill_with_asterisks(out, width);
}

edited_field field_of_width(int width) {
  edited_field field;
  field.width = std::clamp(width, 0, max_field_width);
  return field;
}

}  // namespace

// Every path fills the one field object, so it is built where the caller keeps it.
edited_field edit_exponent_field(double value, int width, int digits_after_point) {
  edited_field field = field_of_width(width);
  const int after_point = std::clamp(digits_after_point, 0, max_field_width);
  const int kept = std::min(after_point + 1, most_digits_taken);
  lay_out_exponent_field(
      field.chars, value, field.width, after_point,
      [kept](char* out, seventeen_digits& form) { return mantissa_writer[kept - 1](out, form); });
  return field;
}

namespace {

// Any value in a field of a fixed shape; kept out of line, so that the
// common row field below stays a short leaf.
template <int width, int digits_after_point>
[[gnu::noinline]] void edit_fixed_shape_field(char* out, double value) {
  static_assert(width >= 0 && width <= max_field_width);
  static_assert(digits_after_point >= 0 && digits_after_point <= max_field_width);
  constexpr int kept = std::min(digits_after_point + 1, most_digits_taken);
  lay_out_exponent_field(out, value, width, digits_after_point, &write_mantissa<kept>);
}

// The field of the table rows, " d.dddE+dd" or "-d.dddE+dd", for a normal
// value of the common range (decimal_form.h): its exponent lies between -5
// and 19, so the exponent part is always "E" and two digits, and the field
// is full without blanks but the one a positive value leaves. The two
// roundings (to 17 digits, then on the digit after the fourth) fold into one
// division, and the ten characters go out in two stores. False, with nothing
// written, for every other value.
constexpr int row_width = row_field_width;
constexpr int row_digits_after_point = row_field_digits;

// The doubles that show the field of digits D and exponent E form one
// interval: from (D - 1/2) 10^(E-3) to (D + 1/2) 10^(E-3), but from
// 9999.5 10^(E-4) for D = 1000, whose values below 10^E carry from the
// decade below. Its ends are worked out in doubles, each by one product or
// quotient of D ± 1/2 (or 999.95) and the exact power of ten 10^|E-3|
// (E - 3 runs from -8 to 16 in the common range), and the remembered
// interval holds the doubles strictly between them once each is moved
// remembered_field_margin steps inward (a step: from a double to the next,
// a 2^-53 to 2^-52 part of its value). How far from its computed end does
// a true end lie?
// - The product or quotient is rounded once: within half a step of the
//   exact end to nearest, the program's setting, within a step under any
//   other.
// - 999.95 is no double: the one taken for it lies above it by a 2^-54
//   part, which moves the lower end of D = 1000 inward only.
// - The digits shown are rounded from the 17-digit form, whose rounding of
//   the 18th digit lets a value up to 5 10^(E-17) below an end show the
//   field above that end: both true ends lie lower by less than a 5 10^-17
//   part, less than half a step (less than a step below a power of two,
//   where the steps halve).
// So the first double that shows the field lies at most one step above the
// computed lower end, and the last one at most two steps below the computed
// upper end (one to nearest). The remembered interval starts a step above
// its moved lower end and stops a step below its moved upper end: a margin
// of one step keeps it inside the true interval under every rounding
// setting, and none is needed to nearest. 4096 steps keep far from both at
// no cost: an interval spans 2^38 steps or more, of which the margins take
// at most a 2^-25 part. The tests measure both distances over every field of
// the common range, and fail with a margin of zero under upward rounding.
void remember_interval(remembered_row_field& memory, std::uint64_t sign, std::uint64_t shown, int exponent,
                       const char* text) {
  const double lower_units = shown == power_of_ten(3) ? 999.95 : static_cast<double>(shown) - 0.5;
  const double upper_units = static_cast<double>(shown) + 0.5;
  const int scale = exponent - 3;  // -8 to 16 in the common range
  const double factor = static_cast<double>(power_of_ten(scale >= 0 ? scale : -scale));  // exact
  const double lower = scale >= 0 ? lower_units * factor : lower_units / factor;
  const double upper = scale >= 0 ? upper_units * factor : upper_units / factor;
  memory.above_bits = sign | (std::bit_cast<std::uint64_t>(lower) + remembered_field_margin);
  memory.below_bits = sign | (std::bit_cast<std::uint64_t>(upper) - remembered_field_margin);
  std::memcpy(memory.text, text, row_width);
}

bool edit_common_row_field(char* out, std::uint64_t bits, remembered_row_field* memory = nullptr) {
  using namespace decimal_detail;
  const ieee_double value = ieee_double::of_bits(bits);
  const int biased_exponent = value.biased_exponent();
  if (static_cast<unsigned>(biased_exponent - lowest_common_biased_exponent) >
      static_cast<unsigned>(highest_common_biased_exponent - lowest_common_biased_exponent))
    return false;
  const int estimate = floor_log10_of_power_of_two(biased_exponent - ieee_double::exponent_bias);
  const std::uint64_t scaled =
      scaled_digits(value.fraction() | ieee_double::hidden_bit,
                    biased_exponent - ieee_double::integer_significand_bias, 17 - estimate);

  // With D the first 18 digits, the 17-digit form is (D + 5) / 10 and the
  // four digits shown are (form / 10^12 + 5) / 10, together
  // (D + 5 + 5 10^13) / 10^14; with 19 digits scaled, D = scaled / 10 and
  // they are (scaled + 50 + 5 10^14) / 10^15. Either is as likely.
  const std::uint64_t of_18_digits = (scaled + 5 + 5 * power_of_ten(13)) / power_of_ten(14);
  const std::uint64_t of_19_digits = (scaled + 50 + 5 * power_of_ten(14)) / power_of_ten(15);
  const bool one_digit_more = scaled >= power_of_ten(18);
  std::uint64_t shown = one_digit_more ? of_19_digits : of_18_digits;
  int exponent = estimate + (one_digit_more ? 1 : 0);
  // 9.9995 carries into the next decade as 1.000.
  const bool carried = shown == power_of_ten(4);
  shown = carried ? power_of_ten(3) : shown;
  exponent += carried ? 1 : 0;

  // Bytes 0-7: sign or blank, first digit, point, three digits, "E", sign of
  // the exponent; bytes 8-9: its two digits.
  const auto shown_digits = static_cast<std::uint32_t>(shown);  // below 10^4
  const std::uint64_t leading_pair = two_digits(shown_digits / 100);
  const std::uint64_t head =
      static_cast<std::uint64_t>((bits & sign_bit) != 0 ? '-' : ' ') | (leading_pair & 0xFF) << 8 |
      std::uint64_t{'.'} << 16 | (leading_pair >> 8) << 24 | two_digits(shown_digits % 100) << 32 |
      std::uint64_t{'E'} << 48 | static_cast<std::uint64_t>(exponent < 0 ? '-' : '+') << 56;
  std::memcpy(out, &head, 8);
  write_two_digits(out + 8, static_cast<std::uint32_t>(exponent < 0 ? -exponent : exponent));
  if (memory != nullptr) remember_interval(*memory, bits & sign_bit, shown, exponent, out);
  return true;
}

template <int width, int digits_after_point>
inline void edit_one_fixed_shape_field(char* out, double value) {
  if constexpr (width == row_width && digits_after_point == row_digits_after_point) {
    if (edit_common_row_field(out, std::bit_cast<std::uint64_t>(value))) return;
  }
  edit_fixed_shape_field<width, digits_after_point>(out, value);
}

}  // namespace

template <int width, int digits_after_point>
void edit_exponent_field_into(char* out, double value) {
  edit_one_fixed_shape_field<width, digits_after_point>(out, value);
}

void edit_row_fields_into(char* out, const double* values, int count, remembered_row_field* memory) {
  for (int i = 0; i < count; ++i, out += row_width) {
    const auto bits = std::bit_cast<std::uint64_t>(values[i]);
    remembered_row_field& field = memory[i];
    if (bits > field.above_bits && bits < field.below_bits) {
      std::memcpy(out, field.text, row_width);
    } else if (!edit_common_row_field(out, bits, &field)) {
      field = remembered_row_field{};
      edit_fixed_shape_field<row_width, row_digits_after_point>(out, values[i]);
    }
  }
}

template void edit_exponent_field_into<10, 3>(char* out, double value);
template void edit_exponent_field_into<17, 9>(char* out, double value);

void edit_integer_field_into(char* out, std::int32_t value, int width) {
  std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  char text[12];
  char* const end = text + sizeof text;
  char* begin = end;
  do {
    *--begin = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--begin = '-';
  const int length = static_cast<int>(end - begin);
  if (length > width) {
    fill_with_asterisks(out, width);
    return;
  }
  const int blanks = width - length;
  std::memset(out, ' ', static_cast<std::size_t>(blanks));
  std::memcpy(out + blanks, begin, static_cast<std::size_t>(length));
}

edited_field edit_integer_field(std::int32_t value, int width) {
  edited_field field = field_of_width(width);
  edit_integer_field_into(field.chars, value, field.width);
  return field;
}

}  // namespace norvi::files
