// Arithmetic on unsigned integers held as arrays of 64-bit words, least
// significant word first: the one place where carries, borrows and shifts
// across words are written. The precise arithmetic of the point relations and
// the exact integers both rest on it; everything is integer work, so the
// results are the same bits on every processor.
#pragma once

#include <bit>
#include <cstdint>

namespace norvi::flow::words {

using uint128 = unsigned __int128;

inline std::uint64_t high_word(uint128 value) { return static_cast<std::uint64_t>(value >> 64); }

// r = a + b over n words; returns the carry out.
inline std::uint64_t add(std::uint64_t* r, const std::uint64_t* a, const std::uint64_t* b, int n) {
  std::uint64_t carry = 0;
  for (int i = 0; i < n; ++i) {
    const uint128 sum = uint128{a[i]} + b[i] + carry;
    r[i] = static_cast<std::uint64_t>(sum);
    carry = high_word(sum);
  }
  return carry;
}

// r = a - b over n words; returns the borrow out.
inline std::uint64_t subtract(std::uint64_t* r, const std::uint64_t* a, const std::uint64_t* b, int n) {
  std::uint64_t borrow = 0;
  for (int i = 0; i < n; ++i) {
    const std::uint64_t difference = a[i] - b[i];
    const std::uint64_t next_borrow = (a[i] < b[i]) | (difference < borrow);
    r[i] = difference - borrow;
    borrow = next_borrow;
  }
  return borrow;
}

// r = a · b: r has na + nb words and is none of the operands.
[[gnu::always_inline]] inline void multiply(std::uint64_t* r, const std::uint64_t* a, int na,
                                            const std::uint64_t* b, int nb) {
  for (int i = 0; i < na + nb; ++i) r[i] = 0;
  for (int i = 0; i < na; ++i) {
    std::uint64_t carry = 0;
    for (int j = 0; j < nb; ++j) {
      const uint128 product = uint128{a[i]} * b[j] + r[i + j] + carry;
      r[i + j] = static_cast<std::uint64_t>(product);
      carry = high_word(product);
    }
    r[i + nb] = carry;
  }
}

// a = a · k + addend over n words; returns the word carried out.
inline std::uint64_t multiply_small(std::uint64_t* a, int n, std::uint64_t k, std::uint64_t addend = 0) {
  std::uint64_t carry = addend;
  for (int i = 0; i < n; ++i) {
    const uint128 product = uint128{a[i]} * k + carry;
    a[i] = static_cast<std::uint64_t>(product);
    carry = high_word(product);
  }
  return carry;
}

// a = floor(a / k) over n words (k > 0); returns the remainder.
inline std::uint64_t divide_small(std::uint64_t* a, int n, std::uint64_t k) {
  std::uint64_t remainder = 0;
  for (int i = n - 1; i >= 0; --i) {
    const uint128 dividend = (uint128{remainder} << 64) | a[i];
    a[i] = static_cast<std::uint64_t>(dividend / k);
    remainder = static_cast<std::uint64_t>(dividend % k);
  }
  return remainder;
}

// -1, 0 or 1 as a is below, equal to or above b (n words each).
inline int compare(const std::uint64_t* a, const std::uint64_t* b, int n) {
  for (int i = n - 1; i >= 0; --i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

inline bool is_zero(const std::uint64_t* a, int n) {
  for (int i = 0; i < n; ++i)
    if (a[i] != 0) return false;
  return true;
}

// The number of significant bits of a (0 for zero).
inline int bit_length(const std::uint64_t* a, int n) {
  for (int i = n - 1; i >= 0; --i)
    if (a[i] != 0) return 64 * i + 64 - std::countl_zero(a[i]);
  return 0;
}

// r = a · 2^shift (shift ≥ 0), keeping the low nr words of the result; a
// has na words. r may be a when shift is below 64 · (nr - na) + 64 or r is
// a's own storage shifted within itself from the top down.
inline void shift_left(std::uint64_t* r, int nr, const std::uint64_t* a, int na, int shift) {
  const int word_shift = shift / 64;
  const int bit_shift = shift % 64;
  for (int i = nr - 1; i >= 0; --i) {
    const int source = i - word_shift;
    std::uint64_t value = 0;
    if (source >= 0 && source < na) value = a[source] << bit_shift;
    if (bit_shift != 0 && source - 1 >= 0 && source - 1 < na) value |= a[source - 1] >> (64 - bit_shift);
    r[i] = value;
  }
}

// r = floor(a / 2^shift) (shift ≥ 0), nr result words; a has na words. r may
// be a.
inline void shift_right(std::uint64_t* r, int nr, const std::uint64_t* a, int na, int shift) {
  const int word_shift = shift / 64;
  const int bit_shift = shift % 64;
  for (int i = 0; i < nr; ++i) {
    const int source = i + word_shift;
    std::uint64_t value = 0;
    if (source < na) value = a[source] >> bit_shift;
    if (bit_shift != 0 && source + 1 < na) value |= a[source + 1] << (64 - bit_shift);
    r[i] = value;
  }
}

// Are any of the low `count` bits of a (na words) set?
inline bool any_low_bits(const std::uint64_t* a, int na, int count) {
  for (int i = 0; i < na && count > 0; ++i, count -= 64) {
    const std::uint64_t mask = count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
    if ((a[i] & mask) != 0) return true;
  }
  return false;
}

}  // namespace norvi::flow::words
