// The grid of doubles as the point relations see it: the exact value of a
// double, the midpoints between neighbours where rounding turns, and the
// order of the nonnegative doubles by their bits.
#pragma once

#include <bit>
#include <cstdint>

namespace norvi::flow {

// A nonnegative dyadic number of at most 64 significant bits, exact:
// significand · 2^exponent. The Mach numbers where the relations are
// evaluated: doubles, and the midpoints between adjacent doubles.
struct dyadic {
  std::uint64_t significand = 0;
  std::int64_t exponent = 0;
};

inline constexpr std::uint64_t infinity_bits = 0x7ff0'0000'0000'0000;

// The double's own value (finite, nonnegative).
inline dyadic dyadic_of(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const auto biased = static_cast<std::int64_t>(bits >> 52);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased == 0) return {fraction, -1074};
  return {fraction | (std::uint64_t{1} << 52), biased - 1075};
}

// The midpoint between the nonnegative finite double of these bits and the
// next one up, (2s + 1) · 2^(e - 1); above the largest double it is
// 2^1024 - 2^970, where rounding to infinity starts.
inline dyadic midpoint_above(std::uint64_t bits) {
  const dyadic below = dyadic_of(std::bit_cast<double>(bits));
  return {2 * below.significand + 1, below.exponent - 1};
}

// Ties go to the even one of two neighbours: the one whose bits are even.
inline std::uint64_t even_of_neighbours(std::uint64_t lower_bits) {
  return (lower_bits & 1) == 0 ? lower_bits : lower_bits + 1;
}

}  // namespace norvi::flow
