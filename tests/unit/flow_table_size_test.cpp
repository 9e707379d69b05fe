// The size of a flow table too large for static storage, at the largest
// counts, where 32-bit sizes (the browser's) would wrap round.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "flow/run_sequence.h"

namespace norvi::flow {
namespace {

TEST(flow_table_size, every_column_is_counted_and_a_size_beyond_the_address_space_is_refused) {
  constexpr std::uint64_t addresses_of_32_bits = 0xFFFFFFFFu;
  constexpr std::uint64_t addresses_of_64_bits = std::numeric_limits<std::uint64_t>::max();
  constexpr std::int32_t largest_count = std::numeric_limits<std::int32_t>::max();
  const struct {
    std::int32_t points;
    std::uint64_t size_limit;
    std::uint64_t bytes;
  } cases[] = {
      {1005, addresses_of_64_bits, 5 * 1006 * 8},
      {largest_count, addresses_of_64_bits, 5 * (std::uint64_t{1} << 31) * 8},
      {largest_count, addresses_of_32_bits, 0},
      // 5 · (N + 1) wraps round to 4 in 32 bits: a table of 32 bytes.
      {858993459, addresses_of_32_bits, 0},
      {200000000, addresses_of_32_bits, 0},
      // The largest table that 32-bit sizes can count, and one point more.
      {107374181, addresses_of_32_bits, 4294967280u},
      {107374182, addresses_of_32_bits, 0},
      {0, addresses_of_64_bits, 0},
      {-5, addresses_of_64_bits, 0},
  };
  for (const auto& entry : cases)
    EXPECT_EQ(grown_table_bytes(entry.points, entry.size_limit), entry.bytes) << entry.points;
}

}  // namespace
}  // namespace norvi::flow
