// Numeric field editing. Everything here works on the bits of the double and
// on integers: the worker thread traps invalid operations, so even a compare
// of a signalling NaN would end the run, and no locale can reach the digits.
#include "files/field_editing.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

namespace norvi::files {
namespace {

static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<double>::digits == 53,
              "the digit generation assumes IEEE 754 binary64 doubles");

using uint128 = unsigned __int128;

template <typename Unsigned, int count>
struct powers_of_ten {
  Unsigned values[count];
  constexpr powers_of_ten() : values() {
    Unsigned p = 1;
    for (int k = 0; k < count; ++k, p *= 10) values[k] = p;
  }
};

constexpr powers_of_ten<std::uint64_t, 20> narrow_powers;

// 10^k for k from 0 to 19, from a table: the field is edited on a hot path.
constexpr std::uint64_t power_of_ten(int k) { return narrow_powers.values[k]; }

constexpr std::uint64_t ten_to_18 = power_of_ten(18);

// ---------------------------------------------------------------------------
// The classes of a double, read from its bits.

constexpr std::uint64_t sign_bit = 0x8000'0000'0000'0000u;
constexpr std::uint64_t exponent_bits = 0x7FF0'0000'0000'0000u;
constexpr std::uint64_t quiet_bit = 0x0008'0000'0000'0000u;
constexpr std::uint64_t significand_bits = 0x000F'FFFF'FFFF'FFFFu;
// The NaN that an invalid operation produces: sign and quiet bit, nothing else.
constexpr std::uint64_t indefinite_nan = sign_bit | exponent_bits | quiet_bit;

// The text of a value that has no digits, or nullptr for a finite value.
const char* special_value_text(std::uint64_t bits) {
  if ((bits & exponent_bits) != exponent_bits) return nullptr;
  if ((bits & significand_bits) == 0) return "1#INF";
  if (bits == indefinite_nan) return "1#IND";
  return (bits & quiet_bit) != 0 ? "1#QNAN" : "1#SNAN";
}

// ---------------------------------------------------------------------------
// The first 18 significant digits of the exact value m * 2^e, truncated.

struct leading_digits {
  std::uint64_t digits;  // 10^17 <= digits < 10^18
  int exponent;          // digits * 10^(exponent - 17) is the magnitude cut after 18 digits
};

// Far exponents: the value as an exact integer in base 10^9, m * 2^e for
// e >= 0 and m * 5^-e (that is, the value times 10^-e) for e < 0.
class big_decimal {
 public:
  static constexpr std::uint32_t base = 1'000'000'000;

  explicit big_decimal(std::uint64_t m) {
    while (m != 0) {
      limbs_[size_++] = static_cast<std::uint32_t>(m % base);
      m /= base;
    }
  }

  // factor < 2^30, so limb * factor + carry stays below 2^64.
  void multiply_by(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (int i = 0; i < size_; ++i) {
      std::uint64_t product = std::uint64_t{limbs_[i]} * factor + carry;
      limbs_[i] = static_cast<std::uint32_t>(product % base);
      carry = product / base;
    }
    while (carry != 0) {
      limbs_[size_++] = static_cast<std::uint32_t>(carry % base);
      carry /= base;
    }
  }

  // The first 18 digits, truncated, and the number of digits of the whole integer.
  leading_digits leading_18() const {
    std::uint32_t top = limbs_[size_ - 1];
    int top_length = 1;
    while (top_length < 9 && top >= power_of_ten(top_length)) ++top_length;
    std::uint64_t digits = top;
    int missing = 18 - top_length;
    for (int i = size_ - 2; i >= 0 && missing > 0; --i) {
      int taken = std::min(missing, 9);
      digits = digits * power_of_ten(taken) + limbs_[i] / power_of_ten(9 - taken);
      missing -= taken;
    }
    digits *= power_of_ten(missing);
    return {digits, top_length + 9 * (size_ - 1)};
  }

 private:
  // 2^53 * 5^1074, the largest integer formed, has 767 digits: 86 limbs.
  std::uint32_t limbs_[88] = {};
  int size_ = 0;
};

leading_digits leading_digits_far(std::uint64_t m, int e) {
  big_decimal number(m);
  int shift = e >= 0 ? e : -e;
  const std::uint32_t step_factor = e >= 0 ? (1u << 29) : 244'140'625u;  // 2^29 or 5^12
  const int step = e >= 0 ? 29 : 12;
  for (; shift >= step; shift -= step) number.multiply_by(step_factor);
  std::uint32_t last_factor = 1;
  for (int i = 0; i < shift; ++i) last_factor *= e >= 0 ? 2 : 5;
  number.multiply_by(last_factor);
  leading_digits result = number.leading_18();
  // The integer has result.exponent digits; for e < 0 it is the value times 10^-e.
  result.exponent = result.exponent - 1 + (e >= 0 ? 0 : e);
  return result;
}

// The common range, about 10^-5 to 10^18: the truncated digits are
// floor(m * 10^k / 2^-e) or m * 2^e * 10^k, both exact in 128 bits.
constexpr int largest_fast_scale = 22;  // 2^53 * 10^22 < 2^128

leading_digits leading_digits_of(std::uint64_t m, int e) {
  // floor(log10 v) is floor(log10 2 * floor(log2 v)) or one more.
  const int binary_exponent = static_cast<int>(std::bit_width(m)) - 1 + e;
  const int estimate = (binary_exponent * 78913) >> 18;
  const int scale = 17 - estimate;
  // e < -127 cannot occur with such a scale; the test keeps the shift below 128 places.
  if (scale < 0 || scale > largest_fast_scale || e < -127) return leading_digits_far(m, e);

  std::uint64_t scaled;  // below 10^19 since v < 10^(estimate + 2)
  if (e >= 0) {
    scaled = (m << e) * power_of_ten(scale);
  } else {
    static constexpr powers_of_ten<uint128, largest_fast_scale + 1> wide_powers;
    scaled = static_cast<std::uint64_t>((m * wide_powers.values[scale]) >> -e);
  }
  // Either outcome is as likely as the other: select, do not branch.
  const bool one_digit_more = scaled >= ten_to_18;
  return {one_digit_more ? scaled / 10 : scaled, estimate + (one_digit_more ? 1 : 0)};
}

// ---------------------------------------------------------------------------
// The 17-digit form, the rounding to the digits shown, and their characters.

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

// The 17-digit form as an integer: the 18th digit rounds the 17th. digits is
// zero for a zero value, else 10^16 <= digits <= 10^17, where 10^17 means the
// rounding carried through nines; the rounding to the digits shown absorbs it.
struct seventeen_digits {
  std::uint64_t digits;
  int exponent;  // decimal exponent of the first digit
};

// The decimal form of a finite magnitude; zero of either sign is "0", exponent 0.
seventeen_digits seventeen_digit_form(std::uint64_t magnitude_bits) {
  if (magnitude_bits == 0) return {0, 0};
  const std::uint64_t biased_exponent = magnitude_bits >> 52;
  std::uint64_t m = magnitude_bits & significand_bits;
  int e = -1074;  // subnormal: no hidden bit
  if (biased_exponent != 0) {
    m |= significand_bits + 1;
    e = static_cast<int>(biased_exponent) - 1075;
  }
  const leading_digits exact = leading_digits_of(m, e);
  return {(exact.digits + 5) / 10, exact.exponent};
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

constexpr int most_digits_taken = 16;

// One writer per count of digits, so every division is by a constant.
constexpr auto mantissa_writer = mantissa_writers(std::make_integer_sequence<int, most_digits_taken>{});

// ---------------------------------------------------------------------------
// Assembling the field.

edited_field field_of_width(int width) {
  edited_field field;
  field.width = std::clamp(width, 0, max_field_width);
  return field;
}

void fill_with_asterisks(edited_field& field) {
  std::memset(field.chars, '*', static_cast<std::size_t>(field.width));
}

// A text that has no digits, padded with "." or cut to the width.
void fill_with_special_text(edited_field& field, const char* text) {
  const int length = std::min(static_cast<int>(std::strlen(text)), field.width);
  std::memcpy(field.chars, text, static_cast<std::size_t>(length));
  std::memset(field.chars + length, '.', static_cast<std::size_t>(field.width - length));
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

}  // namespace

// Every path fills the one field object, so it is built where the caller keeps it.
edited_field edit_exponent_field(double value, int width, int digits_after_point) {
  edited_field field = field_of_width(width);
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  if (const char* text = special_value_text(bits)) {
    fill_with_special_text(field, text);
    return field;
  }

  const int after_point = std::clamp(digits_after_point, 0, max_field_width);
  const bool negative = (bits & sign_bit) != 0 && (bits & ~sign_bit) != 0;
  const int length = (negative ? 1 : 0) + 2 + after_point + 4;
  if (length > field.width) {
    fill_with_asterisks(field);
    return field;
  }

  const int shown = after_point + 1;
  const int kept = std::min(shown, most_digits_taken);
  seventeen_digits form = seventeen_digit_form(bits & ~sign_bit);

  const int blanks = field.width - length;
  std::memset(field.chars, ' ', static_cast<std::size_t>(blanks));
  char* out = field.chars + blanks;
  if (negative) *out++ = '-';
  out = mantissa_writer[kept - 1](out, form);
  std::memset(out, '0', static_cast<std::size_t>(shown - kept));
  out += shown - kept;
  if (!write_exponent_part(out, form.exponent)) fill_with_asterisks(field);
  return field;
}

edited_field edit_integer_field(std::int32_t value, int width) {
  edited_field field = field_of_width(width);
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
  if (length > field.width) {
    fill_with_asterisks(field);
    return field;
  }
  const int blanks = field.width - length;
  std::memset(field.chars, ' ', static_cast<std::size_t>(blanks));
  std::memcpy(field.chars + blanks, begin, static_cast<std::size_t>(length));
  return field;
}

}  // namespace norvi::files
