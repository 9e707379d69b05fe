// The bits of doubles, for tests that compare results exactly.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

namespace norvi::testing {

inline constexpr double infinity = std::numeric_limits<double>::infinity();

inline std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }
inline double from_bits(std::uint64_t pattern) { return std::bit_cast<double>(pattern); }

}  // namespace norvi::testing
