// The grid of doubles as the point relations see it: the exact value of a
// double, the midpoints between neighbours where rounding turns, the order
// of the nonnegative doubles by their bits, and a value rounded to its step
// put back on the grid.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>

#include "files/ieee_double.h"

namespace norvi::flow {

using files::ieee_double;
using files::rounds_up_to_even;

// A nonnegative dyadic number of at most 64 significant bits, exact:
// significand · 2^exponent. The Mach numbers where the relations are
// evaluated: doubles, and the midpoints between adjacent doubles.
struct dyadic {
  std::uint64_t significand = 0;
  std::int64_t exponent = 0;
};

// The top of the grid of the nonnegative doubles.
inline constexpr std::uint64_t infinity_bits = ieee_double::exponent_mask;

// The double's own value (finite, nonnegative).
inline dyadic dyadic_of(double value) {
  const ieee_double parts(value);
  return {parts.significand(), parts.exponent()};
}

// The midpoint between the nonnegative finite double of these bits and the
// next one up, (2s + 1) · 2^(e - 1); above the largest double it is
// 2^1024 - 2^970, where rounding to infinity starts.
inline dyadic midpoint_above(std::uint64_t bits) {
  const dyadic below = dyadic_of(std::bit_cast<double>(bits));
  return {2 * below.significand + 1, below.exponent - 1};
}

// A tie, an exact value on the midpoint above the lower of two neighbours,
// goes to the one whose bits are even, as every rounding to nearest does.
inline std::uint64_t even_of_neighbours(std::uint64_t lower_bits) {
  constexpr std::uint64_t half = 1;
  return lower_bits + rounds_up_to_even(half, half, lower_bits, false);
}

// ---- Rounding to the grid -------------------------------------------------------

// The exponent of the steps of the doubles where a value's leading bit is
// 2^leading: those of its binade, or of the subnormals below the normal ones.
inline std::int64_t quantum_exponent_at(std::int64_t leading) {
  return std::max<std::int64_t>(leading - ieee_double::fraction_width, ieee_double::min_quantum_exponent);
}

// kept · 2^quantum as a double, kept being a value already rounded to the
// steps quantum_exponent_at gives: the exponent field holds the biased
// exponent less one, which the hidden bit of kept adds, so that a carry to
// 2^53 moves on into the exponent field and a subnormal's carry makes the
// smallest normal; one carried beyond the largest double is infinity.
inline double double_of_steps(std::uint64_t kept, std::int64_t quantum) {
  const std::uint64_t bits =
      ieee_double::exponent_field(quantum + ieee_double::integer_significand_bias - 1) + kept;
  if (bits >= infinity_bits) return std::numeric_limits<double>::infinity();
  return std::bit_cast<double>(bits);
}

}  // namespace norvi::flow
