// The floating-point control registers of x86-64, the same on every system
// that runs the program (the instructions are those of the processor, not of
// the system).
#include "flow/fp_control.h"

namespace norvi::flow {
namespace {

// The program's arithmetic is that of the x87 control word 0x0272:
//   bits 0-5   exception masks: invalid operation (bit 0), division by zero
//              (bit 2) and overflow (bit 3) cleared, so they trap; denormal
//              operand (bit 1), underflow (bit 4) and precision (bit 5) set;
//   bit 6      reserved, reads as one;
//   bits 8-9   precision control 10: a 53-bit significand;
//   bits 10-11 rounding control 00: to nearest, ties to even.
// The traps themselves are checked in software after each operation (see
// wide_real), so the hardware runs with every exception masked: the x87 word
// below keeps the precision and rounding of 0x0272 with all masks set, and
// SSE, which does the double arithmetic, rounds to nearest with all masks
// set and without flush-to-zero or denormals-are-zero.
constexpr std::uint16_t worker_x87_control_word = 0x027F;
constexpr std::uint32_t worker_sse_control_status = 0x1F80;

}  // namespace

void set_worker_floating_point_regime() {
  const std::uint32_t status = worker_sse_control_status;  // flags clear
  asm volatile("ldmxcsr %0" : : "m"(status) : "memory");
  // Flags left pending would otherwise fire under a word that unmasks them.
  const std::uint16_t word = worker_x87_control_word;
  asm volatile("fnclex\n\tfldcw %0" : : "m"(word) : "memory");
}

}  // namespace norvi::flow
