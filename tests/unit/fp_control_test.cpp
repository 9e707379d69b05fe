// The worker's floating-point regime on x86-64, read back from the control
// registers themselves.
#include "flow/fp_control.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace norvi::flow {
namespace {

std::uint16_t x87_control_word() {
  std::uint16_t word = 0;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}

std::uint32_t sse_control_status() {
  std::uint32_t word = 0;
  asm volatile("stmxcsr %0" : "=m"(word));
  return word;
}

TEST(floating_point_regime, masks_the_hardware_and_rounds_to_nearest) {
  const std::uint16_t original_x87 = x87_control_word();
  const std::uint32_t original_sse = sse_control_status();
  volatile double tiny = 1e-310;
  volatile double product = tiny * 0.5;  // raises the SSE underflow and inexact flags
  (void)product;
  set_worker_floating_point_regime();
  const std::uint16_t x87 = x87_control_word();
  const std::uint32_t sse = sse_control_status();
  std::uint16_t restore_x87 = original_x87;
  std::uint32_t restore_sse = original_sse;
  asm volatile("fnclex\n\tfldcw %0" : : "m"(restore_x87) : "memory");
  asm volatile("ldmxcsr %0" : : "m"(restore_sse));
  EXPECT_EQ(x87 & 0x0F3F, 0x023F) << "53-bit precision, to nearest, all masked";
  EXPECT_EQ(sse, 0x1F80u) << "all masked, to nearest, no flush to zero, flags clear";
}

}  // namespace
}  // namespace norvi::flow
