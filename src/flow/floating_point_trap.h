// A trapped floating-point exception turned into the run-time error report
// that ends the run.
#pragma once

#include <string>
#include <string_view>

namespace norvi::flow {

// The exceptions of the arithmetic unit. Only invalid operation, division by
// zero and overflow are trapped by the program's setting; a square root of a
// negative number is signalled as an invalid operation.
enum class floating_point_exception {
  invalid_operation,
  denormal_operand,
  division_by_zero,
  overflow,
  underflow,
  inexact_result,
  square_root_of_negative,
  register_stack_overflow,
  register_stack_underflow,
};

struct floating_point_report {
  int number;
  std::string_view word;
};

// The failure number and the word of an exception.
floating_point_report floating_point_report_of(floating_point_exception exception);

// "floating-point error: " followed by the word of the exception.
std::string floating_point_error_text(floating_point_exception exception);

// Ends the run with the floating-point report of the exception.
[[noreturn]] void report_floating_point_trap(floating_point_exception exception);

}  // namespace norvi::flow
