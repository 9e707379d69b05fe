#include "files/value_conversion.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "files/decimal_conversion.h"
#include "host/failure.h"

namespace norvi::files {
namespace {

// ---- Converting an integer value -------------------------------------------

constexpr std::uint32_t largest_decimal = 2147483647u;
constexpr std::uint64_t largest_pattern = 4294967295u;

// 0-9 and A-Z in either case, 36 for any other byte.
int digit_value(unsigned char byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'A' && byte <= 'Z') return byte - 'A' + 10;
  if (byte >= 'a' && byte <= 'z') return byte - 'a' + 10;
  return 36;
}

bool is_exact_least_integer(const unsigned char* bytes, int count) {
  constexpr std::string_view least = "-2147483648";
  int end = 0;
  while (end < count && bytes[end] != 0x00) ++end;
  return std::string_view(reinterpret_cast<const char*>(bytes), end) == least;
}

// The digits after '#': radix 10 keeps the decimal limit, every other radix
// may fill all 32 bits, and the pattern is the value ("16#FFFFFFFF" is -1).
integer_result convert_based_digits(const unsigned char* bytes, int count, std::uint32_t radix) {
  std::uint64_t magnitude = 0;
  const std::uint64_t limit = radix == 10 ? largest_decimal : largest_pattern;
  for (int i = 0; i < count; ++i) {
    if (bytes[i] == '#') return {failure::second_radix_mark};
    const int digit = digit_value(bytes[i]);
    if (static_cast<std::uint32_t>(digit) >= radix) return {failure::invalid_integer};
    magnitude = magnitude * radix + static_cast<std::uint64_t>(digit);
    if (magnitude > limit) return {failure::integer_out_of_range};
  }
  return {0, static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude))};
}

// ---- Converting a real value -----------------------------------------------

// Exponents are clamped far outside the range of a double.
constexpr int exponent_clamp = 100000;

bool is_digit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

// The number found at the start of a real value: its sign, its mantissa
// digits without leading and trailing zeros, the decimal exponent of the
// first of them, and where the number ends.
struct scanned_real {
  bool negative = false;
  bool has_digits = false;
  std::array<char, longest_value> digits{};
  int digit_count = 0;
  int exponent = 0;  // the value is d.ddd x 10^exponent
  int end = 0;
};

// An exponent: its digits, the sign already taken. Saturates at the clamp.
int scan_exponent_digits(const unsigned char* bytes, int count, int& at) {
  int value = 0;
  for (; at < count && is_digit(bytes[at]); ++at)
    if (value < exponent_clamp) value = value * 10 + (bytes[at] - '0');
  return value;
}

// The longest beginning of the value that is a number: sign, mantissa and an
// exponent written E, e, D or d with an optional sign, or as a bare sign. An
// exponent without digits is not part of the number.
scanned_real scan_real(const unsigned char* bytes, int count) {
  scanned_real number;
  int at = 0;
  if (at < count && (bytes[at] == '+' || bytes[at] == '-')) number.negative = bytes[at++] == '-';

  int point_position = -1;  // mantissa digits before the point
  int mantissa_digits = 0;
  int leading_zeros = 0;
  for (; at < count; ++at) {
    if (bytes[at] == '.' && point_position < 0) {
      point_position = mantissa_digits;
    } else if (is_digit(bytes[at])) {
      if (number.digit_count == 0 && bytes[at] == '0') {
        ++leading_zeros;
      } else {
        number.digits[number.digit_count++] = static_cast<char>(bytes[at]);
      }
      ++mantissa_digits;
    } else {
      break;
    }
  }
  if (mantissa_digits == 0) return number;
  number.has_digits = true;
  if (point_position < 0) point_position = mantissa_digits;
  while (number.digit_count > 0 && number.digits[number.digit_count - 1] == '0') --number.digit_count;
  number.end = at;

  int exponent = 0;
  int try_at = at;
  if (try_at < count &&
      (bytes[try_at] == 'E' || bytes[try_at] == 'e' || bytes[try_at] == 'D' || bytes[try_at] == 'd'))
    ++try_at;
  bool exponent_negative = false;
  if (try_at < count && (bytes[try_at] == '+' || bytes[try_at] == '-'))
    exponent_negative = bytes[try_at++] == '-';
  if (try_at < count && is_digit(bytes[try_at])) {
    exponent = scan_exponent_digits(bytes, count, try_at);
    if (exponent_negative) exponent = -exponent;
    number.end = try_at;
  }
  number.exponent = point_position - leading_zeros - 1 + exponent;
  return number;
}

// The double nearest to the scanned number (ties to even), by the one exact
// conversion that every build shares.
real_result round_to_double(const scanned_real& number) {
  const converted_decimal converted = decimal_to_double(
      number.negative, std::string_view(number.digits.data(), static_cast<std::size_t>(number.digit_count)),
      number.exponent);
  if (converted.overflow) return {failure::real_overflow};
  return {0, converted.value};
}

}  // namespace

integer_result convert_integer(const unsigned char* bytes, int count) {
  if (is_exact_least_integer(bytes, count)) return {0, INT32_MIN};
  // Only the bytes before a zero byte count, and before an end-of-text mark
  // as long as no '#' has come.
  int end = 0;
  bool based = false;
  for (; end < count; ++end) {
    if (bytes[end] == 0x00) break;
    if (bytes[end] == '#') based = true;
    if (bytes[end] == end_of_text_mark && !based) break;
  }
  int at = 0;
  const bool negative = at < end && bytes[at] == '-';
  if (at < end && (bytes[at] == '-' || bytes[at] == '+')) ++at;

  std::uint32_t magnitude = 0;
  for (; at < end && bytes[at] != '#'; ++at) {
    if (bytes[at] < '0' || bytes[at] > '9') return {failure::invalid_integer};
    const std::uint64_t next = std::uint64_t{magnitude} * 10 + (bytes[at] - '0');
    if (next > largest_decimal) return {failure::integer_out_of_range};
    magnitude = static_cast<std::uint32_t>(next);
  }
  if (at < end) {  // at the '#'
    const std::uint32_t radix = magnitude == 0 ? 16 : magnitude;
    if (radix < 2 || radix > 36) return {failure::radix_out_of_range};
    integer_result based_result = convert_based_digits(bytes + at + 1, end - at - 1, radix);
    if (based_result.failure != 0) return based_result;
    magnitude = static_cast<std::uint32_t>(based_result.value);
  }
  // Negating the 32-bit pattern wraps, as the pattern itself does.
  if (negative) magnitude = 0u - magnitude;
  return {0, static_cast<std::int32_t>(magnitude)};
}

real_result convert_real(const unsigned char* bytes, int count) {
  const scanned_real number = scan_real(bytes, count);
  if (!number.has_digits) return {failure::invalid_real};
  const real_result result = round_to_double(number);
  // An overflow is reported even when bytes follow the number.
  if (result.failure != 0) return result;
  if (number.end != count) return {failure::invalid_real};
  return result;
}

}  // namespace norvi::files
