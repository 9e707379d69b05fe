#include "flow/floating_point_trap.h"

#include "host/failure.h"

namespace norvi::flow {
namespace {

struct trap_entry {
  floating_point_exception exception;
  floating_point_report report;
};

// Each trapped exception with its number and word.
constexpr trap_entry trap_reports[] = {
    {floating_point_exception::invalid_operation, {failure::floating_point_invalid, "invalid"}},
    {floating_point_exception::division_by_zero, {failure::floating_point_divide_by_zero, "divide by zero"}},
    {floating_point_exception::overflow, {failure::floating_point_overflow, "overflow"}},
};

constexpr std::string_view error_prefix = "floating-point error: ";

}  // namespace

floating_point_report floating_point_report_of(floating_point_exception exception) {
  for (const auto& entry : trap_reports)
    if (entry.exception == exception) return entry.report;
  return trap_reports[0].report;
}

std::string floating_point_error_text(floating_point_exception exception) {
  std::string text(error_prefix);
  text += floating_point_report_of(exception).word;
  return text;
}

void report_floating_point_trap(floating_point_exception exception) {
  report_run_time_error(floating_point_report_of(exception).number, operation_kind::floating_point,
                        floating_point_error_text(exception));
}

}  // namespace norvi::flow
