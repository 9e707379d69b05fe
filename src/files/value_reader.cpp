#include "files/value_reader.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "files/decimal_conversion.h"
#include "host/failure.h"
#include "host/window.h"

namespace norvi::files {
namespace {

constexpr unsigned char blank = 0x20;
constexpr unsigned char tab = 0x09;
constexpr unsigned char carriage_return = 0x0D;
constexpr unsigned char line_feed = 0x0A;
constexpr unsigned char end_of_text_mark = 0x1A;

// The value buffer holds 520 bytes: a value may fill 519 of them, the last
// place being kept for the zero byte that ends it while it is converted.
constexpr int value_buffer_size = 520;
constexpr int value_limit = value_buffer_size - 1;

[[noreturn]] void fail(const connection& unit, int number) {
  report_failure(number, operation_kind::read, unit.name);
  // A report returns only while the program is already ending; this read
  // cannot go on either way.
  host::park_thread();
}

// Takes the next block of the file. A short last block without a line end
// gets one, so that its last record reads like any other; a block that shows
// the end-of-text mark as its third byte from the end is the end of the file.
void fill_block(connection& unit) {
  const int count = read_block(unit);  // a failed read ends the run there
  if (count <= 0) {
    unit.end_of_file = true;
    fail(unit, failure::end_of_file);
  }
  unit.held = count;
  unit.place = 0;
  if (count < buffer_size && unit.buffer[count - 1] != line_feed) {
    unit.buffer[count] = line_feed;
    unit.held = count + 1;
  }
  if (count > 2 && unit.buffer[count - 3] == end_of_text_mark) {
    unit.place = unit.held;
    fail(unit, failure::end_of_file);
  }
}

unsigned char fetch_byte(connection& unit) {
  if (unit.place >= unit.held) fill_block(unit);
  return unit.buffer[unit.place++];
}

// Makes the byte just fetched the next unread one. It always lies in the
// current block, since a new block is taken only to fetch its first byte.
void step_back(connection& unit) { --unit.place; }

void pass_over_record(connection& unit) {
  while (fetch_byte(unit) != line_feed) {
  }
}

// ---- Converting an integer value -------------------------------------------

struct integer_result {
  int failure = 0;  // 0 when the value was taken
  std::int32_t value = 0;
};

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

// ---- Converting a real value -----------------------------------------------

struct real_result {
  int failure = 0;
  double value = 0.0;
};

// Exponents are clamped far outside the range of a double.
constexpr int exponent_clamp = 100000;

bool is_digit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

// The number found at the start of a real value: its sign, its mantissa
// digits without leading and trailing zeros, the decimal exponent of the
// first of them, and where the number ends.
struct scanned_real {
  bool negative = false;
  bool has_digits = false;
  std::array<char, value_buffer_size> digits{};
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

real_result convert_real(const unsigned char* bytes, int count) {
  const scanned_real number = scan_real(bytes, count);
  if (!number.has_digits) return {failure::invalid_real};
  const real_result result = round_to_double(number);
  // An overflow is reported even when bytes follow the number.
  if (result.failure != 0) return result;
  if (number.end != count) return {failure::invalid_real};
  return result;
}

// ---- Collecting a value ----------------------------------------------------

enum class read_mode { normal, quoted, parenthesised };

// What one read knows besides the block; it starts afresh at every read.
struct read_state {
  read_mode mode = read_mode::normal;
  unsigned char quote_mark = 0;
  std::array<unsigned char, value_buffer_size> value{};
  int count = 0;
  std::int32_t repeat_remaining = 0;
  bool record_passed = false;
};

void append_byte(const connection& unit, read_state& state, unsigned char byte) {
  if (state.count < value_limit) {
    state.value[state.count++] = byte;
    return;
  }
  // A quoted value is refused whatever it holds, so its overflow is dropped;
  // any other value that long cannot be taken.
  if (state.mode != read_mode::quoted) fail(unit, failure::value_too_long);
}

// A blank, a tab or a record end: passed over before a value and inside
// parentheses, the end of the value otherwise. Right after a repeat count it
// ends a null value.
bool blank_ends_value(const read_state& state) {
  if (state.count == 0 && state.repeat_remaining == 0) return false;
  return state.mode != read_mode::parenthesised;
}

void take_repeat_count(const connection& unit, read_state& state) {
  if (state.repeat_remaining != 0) fail(unit, failure::second_repeat_count);
  const integer_result count = convert_integer(state.value.data(), state.count);
  if (count.failure != 0) fail(unit, count.failure);
  if (count.value == 0) fail(unit, failure::zero_repeat_count);
  state.repeat_remaining = static_cast<std::int32_t>(static_cast<std::uint32_t>(count.value) - 1u);
  state.count = 0;
}

// Handles a CR or LF: the rest of the record is passed over, the byte itself
// with it. Returns true when this ends the value.
bool handle_record_end(connection& unit, read_state& state) {
  step_back(unit);
  pass_over_record(unit);
  if (state.mode == read_mode::quoted) {
    fetch_byte(unit);  // a quoted value loses the first byte of its next record
    return false;
  }
  if (state.count > 0) state.record_passed = true;
  return blank_ends_value(state);
}

// Inside quotes: the opening mark twice stands for one mark; once, it ends the
// value. Returns true when the value has ended.
bool handle_quoted_byte(connection& unit, read_state& state, unsigned char byte) {
  if (byte != state.quote_mark) {
    append_byte(unit, state, byte);
    return false;
  }
  const unsigned char next = fetch_byte(unit);
  if (next == state.quote_mark) {
    append_byte(unit, state, byte);
    return false;
  }
  if (next == line_feed) step_back(unit);
  return true;
}

// Handles one byte outside quotes. Returns true when the value has ended.
bool handle_byte(connection& unit, read_state& state, unsigned char byte) {
  switch (byte) {
    case blank:
    case tab:
      return blank_ends_value(state);
    case '(':
      if (state.count > 0) break;
      state.mode = read_mode::parenthesised;
      return false;
    case ')':
      if (state.mode != read_mode::parenthesised) break;
      return true;
    case '\'':
    case '"':
      if (state.count > 0) break;
      state.mode = read_mode::quoted;
      state.quote_mark = byte;
      return false;
    case '*':
      take_repeat_count(unit, state);
      return false;
    case ',':
      if (state.mode == read_mode::parenthesised) break;
      return true;
    case '/':
      return true;
    default:
      break;
  }
  append_byte(unit, state, byte);
  return false;
}

// Collects the next value into state. Returns false for a null value.
bool collect_value(connection& unit, read_state& state) {
  for (;;) {
    const unsigned char byte = fetch_byte(unit);
    bool ended;
    if (byte == carriage_return || byte == line_feed) {
      ended = handle_record_end(unit, state);
    } else if (state.mode == read_mode::quoted) {
      ended = handle_quoted_byte(unit, state, byte);
    } else {
      ended = handle_byte(unit, state, byte);
    }
    if (ended) break;
  }
  if (state.count == 0) return false;
  if (state.mode != read_mode::normal) fail(unit, failure::quoted_or_parenthesised_value);
  return true;
}

// The rest of the value's record is passed over, unless a record end has
// already ended the value.
void finish_read(connection& unit, const read_state& state) {
  if (!state.record_passed) pass_over_record(unit);
}

}  // namespace

void read_real_value(connection& unit, double& target) {
  read_state state;
  if (collect_value(unit, state)) {
    const real_result result = convert_real(state.value.data(), state.count);
    if (result.failure != 0) fail(unit, result.failure);
    target = result.value;
  }
  finish_read(unit, state);
}

void read_integer_value(connection& unit, std::int32_t& target) {
  read_state state;
  if (collect_value(unit, state)) {
    const integer_result result = convert_integer(state.value.data(), state.count);
    if (result.failure != 0) fail(unit, result.failure);
    target = result.value;
  }
  finish_read(unit, state);
}

}  // namespace norvi::files
