// The input value reader: collecting one value per read (records, blocks,
// separators, quotes, repeat counts); its bytes are converted by
// value_conversion.cpp.
#include "files/value_reader.h"

#include <array>
#include <cstdint>

#include "files/value_conversion.h"
#include "host/failure.h"

namespace norvi::files {
namespace {

constexpr unsigned char blank = 0x20;
constexpr unsigned char tab = 0x09;
constexpr unsigned char carriage_return = 0x0D;
constexpr unsigned char line_feed = 0x0A;

// The value buffer keeps one place after the longest value for the zero byte
// that ends it while it is converted.
constexpr int value_buffer_size = longest_value + 1;
constexpr int value_limit = longest_value;

[[noreturn]] void fail(const connection& unit, int number) {
  report_failure(number, operation_kind::read, unit.name);
}

// Takes the next block of the file. A short last block without a line end
// gets one, so that its last record reads like any other; a block that shows
// the end-of-text mark as its third byte from the end is the end of the file.
void fill_block(connection& unit) {
  const int count = read_block(unit);  // a failed read ends the run there
  if (count <= 0) fail(unit, failure::end_of_file);
  if (count < buffer_size && block_byte(unit, count - 1) != line_feed) add_line_end(unit);
  if (count > 2 && block_byte(unit, count - 3) == end_of_text_mark) {
    pass_over_block(unit);
    fail(unit, failure::end_of_file);
  }
}

unsigned char fetch_byte(connection& unit) {
  if (block_used_up(unit)) fill_block(unit);
  return take_byte(unit);
}

// Makes the byte just fetched the next unread one. It always lies in the
// current block, since a new block is taken only to fetch its first byte.
void step_back(connection& unit) { give_back_byte(unit); }

void pass_over_record(connection& unit) {
  while (fetch_byte(unit) != line_feed) {
  }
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

// One read: the value found is converted and stored, a null value leaves the
// target as it is.
template <typename Target, typename Convert>
void read_value(connection& unit, Target& target, Convert convert) {
  read_state state;
  if (collect_value(unit, state)) {
    const auto result = convert(state.value.data(), state.count);
    if (result.failure != 0) fail(unit, result.failure);
    target = result.value;
  }
  finish_read(unit, state);
}

}  // namespace

void read_real_value(connection& unit, double& target) { read_value(unit, target, convert_real); }

void read_integer_value(connection& unit, std::int32_t& target) { read_value(unit, target, convert_integer); }

}  // namespace norvi::files
