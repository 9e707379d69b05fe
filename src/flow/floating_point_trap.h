// A trapped floating-point exception turned into the run-time error report
// that ends the run.
#pragma once

#include <string>
#include <string_view>

namespace norvi::flow {

// The exceptions that the program's setting traps. The others of the
// arithmetic unit (denormal operand, underflow, inexact result, the register
// stack) are masked and never reach a report; a square root of a negative
// number is signalled as an invalid operation.
enum class floating_point_exception {
  invalid_operation,
  division_by_zero,
  overflow,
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
