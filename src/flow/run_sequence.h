// The whole pass of the program.
#pragma once

#include <cstdint>

namespace norvi::flow {

// Edits, reads, computes, writes, shows and plots; returns 0. Called once per
// process, on the worker thread.
int run_sequence();

// The bytes of a flow table of the given number of points, each column from
// index 0 to points; 0 when they exceed size_limit, the largest size the
// platform's memory can count (2^32 − 1 where addresses have 32 bits, as in
// the browser), so that such a table is refused rather than wrapped round to
// a small one.
std::uint64_t grown_table_bytes(std::int32_t points, std::uint64_t size_limit);

}  // namespace norvi::flow
