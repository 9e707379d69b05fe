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

// While it lives, the x87 unit computes with a 64-bit significand, rounding
// to nearest, with every exception masked. On leaving, the caller's control
// word comes back, and no exception raised inside reaches the caller.
class extended_precision_scope {
 public:
  extended_precision_scope();
  ~extended_precision_scope();
  extended_precision_scope(const extended_precision_scope&) = delete;
  extended_precision_scope& operator=(const extended_precision_scope&) = delete;

 private:
  std::uint16_t saved_control_word_;
};

}  // namespace norvi::flow
