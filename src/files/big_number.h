// The exact integers of the two conversions between decimal and binary: an
// unsigned integer of up to `capacity` limbs of 32 bits, least significant
// limb first, in base limb_base. A decimal number becomes a double in base
// 2^32 (binary_limb_base), where the quotient is read bit by bit; a double
// gives its digits in base 10^9 (decimal_limb_base), nine digits a limb.
#pragma once

#include <array>
#include <cstdint>

namespace norvi::files {

inline constexpr std::uint64_t binary_limb_base = std::uint64_t{1} << 32;
inline constexpr std::uint64_t decimal_limb_base = 1'000'000'000;

template <std::uint64_t limb_base, int capacity>
class big_number {
  static_assert(limb_base >= 2 && limb_base <= binary_limb_base);

 public:
  explicit big_number(std::uint64_t value = 0) {
    for (; value != 0; value /= limb_base) limbs_[size_++] = static_cast<std::uint32_t>(value % limb_base);
  }

  // The number times factor plus addend. Every limb is below 2^32 and so are
  // both operands, so that limb × factor + carry fits 64 bits: in base 10^9
  // the carry may exceed a limb, and takes a second one at the end.
  void multiply_add(std::uint32_t factor, std::uint32_t addend = 0) {
    std::uint64_t carry = addend;
    for (int i = 0; i < size_; ++i) {
      const std::uint64_t product = std::uint64_t{limbs_[i]} * factor + carry;
      limbs_[i] = static_cast<std::uint32_t>(product % limb_base);
      carry = product / limb_base;
    }
    for (; carry != 0; carry /= limb_base) limbs_[size_++] = static_cast<std::uint32_t>(carry % limb_base);
  }

  // The number times base^count, in steps of the largest power of the base
  // below 2^32.
  template <std::uint32_t base>
  void multiply_by_power(int count) {
    constexpr int step = steps_below_2_32(base);
    constexpr std::uint32_t step_power = power(base, step);
    for (; count >= step; count -= step) multiply_add(step_power);
    if (count > 0) multiply_add(power(base, count));
  }

  bool is_zero() const { return size_ == 0; }
  int size() const { return size_; }
  std::uint32_t limb(int index) const { return limbs_[index]; }

  // Of the binary numbers only.

  void shift_left(int bits) requires(limb_base == binary_limb_base) {
    if (size_ == 0 || bits == 0) return;
    const int whole = bits / 32;
    const int part = bits % 32;
    if (part != 0) {
      std::uint32_t carry = 0;
      for (int i = 0; i < size_; ++i) {
        const std::uint32_t limb = limbs_[i];
        limbs_[i] = (limb << part) | carry;
        carry = limb >> (32 - part);
      }
      if (carry != 0) limbs_[size_++] = carry;
    }
    if (whole != 0) {
      for (int i = size_ - 1; i >= 0; --i) limbs_[i + whole] = limbs_[i];
      for (int i = 0; i < whole; ++i) limbs_[i] = 0;
      size_ += whole;
    }
  }

  void shift_right_one() requires(limb_base == binary_limb_base) {
    for (int i = 0; i < size_; ++i) {
      const std::uint32_t above = i + 1 < size_ ? limbs_[i + 1] : 0;
      limbs_[i] = (limbs_[i] >> 1) | (above << 31);
    }
    trim();
  }

  // Subtracts a smaller or equal number.
  void subtract(const big_number& other) requires(limb_base == binary_limb_base) {
    std::int64_t borrow = 0;
    for (int i = 0; i < size_; ++i) {
      std::int64_t difference = std::int64_t{limbs_[i]} - (i < other.size_ ? other.limbs_[i] : 0) - borrow;
      borrow = difference < 0 ? 1 : 0;
      limbs_[i] = static_cast<std::uint32_t>(difference + (borrow << 32));
    }
    trim();
  }

  int compare(const big_number& other) const requires(limb_base == binary_limb_base) {
    if (size_ != other.size_) return size_ < other.size_ ? -1 : 1;
    for (int i = size_ - 1; i >= 0; --i)
      if (limbs_[i] != other.limbs_[i]) return limbs_[i] < other.limbs_[i] ? -1 : 1;
    return 0;
  }

  int bit_length() const requires(limb_base == binary_limb_base) {
    if (size_ == 0) return 0;
    std::uint32_t top = limbs_[size_ - 1];
    int bits = (size_ - 1) * 32;
    while (top != 0) {
      ++bits;
      top >>= 1;
    }
    return bits;
  }

  bool bit(int index) const requires(limb_base == binary_limb_base) {
    const int limb = index / 32;
    return limb < size_ && ((limbs_[limb] >> (index % 32)) & 1u) != 0;
  }

  // True when a bit below index is set.
  bool any_bit_below(int index) const requires(limb_base == binary_limb_base) {
    const int limb = index / 32;
    for (int i = 0; i < limb && i < size_; ++i)
      if (limbs_[i] != 0) return true;
    if (limb < size_ && index % 32 != 0) return (limbs_[limb] & ((1u << (index % 32)) - 1u)) != 0;
    return false;
  }

 private:
  static constexpr std::uint32_t power(std::uint32_t base, int count) {
    std::uint32_t result = 1;
    for (; count > 0; --count) result *= base;
    return result;
  }
  static constexpr int steps_below_2_32(std::uint32_t base) {
    int count = 1;
    for (std::uint64_t p = base; p * base < (std::uint64_t{1} << 32); p *= base) ++count;
    return count;
  }

  void trim() {
    while (size_ > 0 && limbs_[size_ - 1] == 0) --size_;
  }

  std::array<std::uint32_t, capacity> limbs_{};
  int size_ = 0;
};

}  // namespace norvi::files
