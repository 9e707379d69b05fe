// Numeric field editing. Everything here works on the bits of the double and
// on integers: the worker thread traps invalid operations, so even a compare
// of a signalling NaN would end the run, and no locale can reach the digits.
#include "files/field_editing.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace norvi::files {
namespace {

static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<double>::digits == 53,
              "the digit generation assumes IEEE 754 binary64 doubles");

using uint128 = unsigned __int128;

constexpr std::uint64_t power_of_ten(int k) {
  std::uint64_t p = 1;
  for (int i = 0; i < k; ++i) p *= 10;
  return p;
}

constexpr uint128 wide_power_of_ten(int k) {
  uint128 p = 1;
  for (int i = 0; i < k; ++i) p *= 10;
  return p;
}

constexpr std::uint64_t ten_to_16 = power_of_ten(16);
constexpr std::uint64_t ten_to_17 = power_of_ten(17);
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
  int exponent;          // the magnitude is digits.dddd * 10^(exponent - 17) exactly, truncated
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

// The common range, 10^-6 to 10^18: the truncated digits are
// floor(m * 10^k / 2^-e) or m * 2^e * 10^k, both exact in 128 bits.
constexpr int largest_fast_scale = 22;  // 2^53 * 10^22 < 2^128

leading_digits leading_digits_of(std::uint64_t m, int e) {
  // floor(log10 v) is floor(log10 2 * floor(log2 v)) or one more.
  const int binary_exponent = static_cast<int>(std::bit_width(m)) - 1 + e;
  const int estimate = (binary_exponent * 78913) >> 18;
  const int scale = 17 - estimate;
  if (scale < 0 || scale > largest_fast_scale || e < -127) return leading_digits_far(m, e);

  std::uint64_t scaled;  // below 10^19 since v < 10^(estimate + 2)
  if (e >= 0) {
    scaled = (m << e) * power_of_ten(scale);
  } else {
    static constexpr auto wide_powers = [] {
      struct table { uint128 p[largest_fast_scale + 1]; } t{};
      for (int k = 0; k <= largest_fast_scale; ++k) t.p[k] = wide_power_of_ten(k);
      return t;
    }();
    scaled = static_cast<std::uint64_t>((m * wide_powers.p[scale]) >> -e);
  }
  if (scaled >= ten_to_18) return {scaled / 10, estimate + 1};
  return {scaled, estimate};
}

// ---------------------------------------------------------------------------
// The two rounding stages.

struct rounded_digits {
  std::uint64_t digits;  // the significant digits as an integer with a fixed count
  int exponent;          // decimal exponent of the first digit
};

// The 17-digit form, kept with its trailing zeros: 10^16 <= digits < 10^17.
rounded_digits round_to_17_digits(leading_digits exact) {
  std::uint64_t digits = exact.digits / 10;
  if (exact.digits % 10 >= 5) ++digits;
  if (digits == ten_to_17) return {ten_to_16, exact.exponent + 1};
  return {digits, exact.exponent};
}

// Only the digit after the last one kept decides; the 17-digit form has
// already rounded once, so a value just below a tie goes up.
rounded_digits round_to_shown_digits(rounded_digits form, int kept) {
  const std::uint64_t cut = power_of_ten(17 - kept);
  std::uint64_t digits = form.digits / cut;
  const std::uint64_t next_digit = form.digits / (cut / 10) % 10;
  if (next_digit >= 5) ++digits;
  if (digits == power_of_ten(kept)) return {power_of_ten(kept - 1), form.exponent + 1};
  return {digits, form.exponent};
}

// ---------------------------------------------------------------------------
// Assembling the field.

constexpr int most_digits_taken = 16;

edited_field field_of_width(int width) {
  edited_field field;
  field.width = std::clamp(width, 0, max_field_width);
  return field;
}

edited_field asterisks(int width) {
  edited_field field = field_of_width(width);
  std::memset(field.chars, '*', static_cast<std::size_t>(field.width));
  return field;
}

edited_field right_justified(const char* text, int length, int width) {
  edited_field field = field_of_width(width);
  if (length > field.width) return asterisks(width);
  const int blanks = field.width - length;
  std::memset(field.chars, ' ', static_cast<std::size_t>(blanks));
  std::memcpy(field.chars + blanks, text, static_cast<std::size_t>(length));
  return field;
}

edited_field special_value_field(const char* text, int width) {
  edited_field field = field_of_width(width);
  const int length = std::min(static_cast<int>(std::strlen(text)), field.width);
  std::memcpy(field.chars, text, static_cast<std::size_t>(length));
  std::memset(field.chars + length, '.', static_cast<std::size_t>(field.width - length));
  return field;
}

// Writes the last count digits of value, leading zeros included, ending before end.
char* write_digits_backwards(char* end, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return end;
}

// "E+05", "E-01", "+100", "-324"; false for an exponent of four digits.
bool write_exponent_part(char* out, int exponent) {
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude > 999) return false;
  const char sign = exponent < 0 ? '-' : '+';
  if (magnitude <= 99) {
    out[0] = 'E';
    out[1] = sign;
    write_digits_backwards(out + 4, static_cast<std::uint64_t>(magnitude), 2);
  } else {
    out[0] = sign;
    write_digits_backwards(out + 4, static_cast<std::uint64_t>(magnitude), 3);
  }
  return true;
}

}  // namespace

edited_field edit_exponent_field(double value, int width, int digits_after_point) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  if (const char* text = special_value_text(bits)) return special_value_field(text, width);

  const int after_point = std::max(digits_after_point, 0);
  const bool negative = (bits & sign_bit) != 0 && (bits & ~sign_bit) != 0;
  const int length = (negative ? 1 : 0) + 2 + after_point + 4;
  if (length > std::clamp(width, 0, max_field_width)) return asterisks(width);

  const int shown = after_point + 1;
  const int kept = std::min(shown, most_digits_taken);
  rounded_digits form{0, 0};  // zero of either sign: "0", exponent 0
  const std::uint64_t biased_exponent = (bits & exponent_bits) >> 52;
  if ((bits & ~sign_bit) != 0) {
    std::uint64_t m = bits & significand_bits;
    int e = -1074;
    if (biased_exponent != 0) {
      m |= significand_bits + 1;
      e = static_cast<int>(biased_exponent) - 1075;
    }
    form = round_to_shown_digits(round_to_17_digits(leading_digits_of(m, e)), kept);
  }

  char text[max_field_width];
  char* out = text;
  if (negative) *out++ = '-';
  const std::uint64_t first_place = power_of_ten(kept - 1);
  *out++ = static_cast<char>('0' + form.digits / first_place);
  *out++ = '.';
  out += kept - 1;
  write_digits_backwards(out, form.digits % first_place, kept - 1);
  std::memset(out, '0', static_cast<std::size_t>(shown - kept));
  out += shown - kept;
  if (!write_exponent_part(out, form.exponent)) return asterisks(width);
  return right_justified(text, length, width);
}

edited_field edit_integer_field(std::int32_t value, int width) {
  std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value)
                                      : static_cast<std::uint32_t>(value);
  char text[12];
  char* const end = text + sizeof text;
  char* begin = end;
  do {
    *--begin = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--begin = '-';
  return right_justified(begin, static_cast<int>(end - begin), width);
}

}  // namespace norvi::files
