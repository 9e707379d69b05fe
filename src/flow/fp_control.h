// The floating-point control of a thread (x86-64: SSE and x87 state).
#pragma once

#include <cstdint>

namespace norvi::flow {

// Puts the calling thread under the program's arithmetic regime before it
// starts the run.
void set_worker_floating_point_regime();

// The control registers as they stand on the calling thread.
std::uint16_t x87_control_word();
std::uint32_t sse_control_status();
void set_x87_control_word(std::uint16_t word);

}  // namespace norvi::flow
