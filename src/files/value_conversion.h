// The conversion of one input value's bytes into a number: pure functions of
// the bytes, with the failure number of the first fault.
#pragma once

#include <cstdint>

namespace norvi::files {

// A value holds at most this many bytes (its buffer keeps one place more for
// the zero byte that ends it while it is converted).
inline constexpr int longest_value = 519;

// The end-of-text mark: it ends an integer value (before a '#'), and a block
// that shows it as its third byte from the end is the end of the file.
inline constexpr unsigned char end_of_text_mark = 0x1A;

struct integer_result {
  int failure = 0;  // 0 when the value was taken
  std::int32_t value = 0;
};

struct real_result {
  int failure = 0;  // 0 when the value was taken
  double value = 0.0;
};

// A signed decimal or based ("16#1A") integer. count is at most longest_value.
integer_result convert_integer(const unsigned char* bytes, int count);

// The longest beginning that is a real number, rounded to the nearest double;
// bytes after it are a failure. count is at most longest_value.
real_result convert_real(const unsigned char* bytes, int count);

}  // namespace norvi::files
