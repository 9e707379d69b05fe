// Run-time error reports: the failure numbers of the program, their fixed
// messages, and the one report that ends a run.
#pragma once

#include <string>
#include <string_view>

namespace norvi {

// What failed; it fixes the first letter of a report and its operation text.
enum class operation_kind { close, write, open, read, floating_point, general };

// Failure numbers raised by the program. Their messages live in one table in
// failure.cpp.
namespace failure {
// Conversion of an input value.
inline constexpr int integer_out_of_range = 6100;
inline constexpr int invalid_integer = 6101;
inline constexpr int real_overflow = 6102;
inline constexpr int invalid_real = 6103;
inline constexpr int second_radix_mark = 6302;
inline constexpr int radix_out_of_range = 6303;
inline constexpr int read_failure = 6500;
inline constexpr int end_of_file = 6501;
inline constexpr int zero_repeat_count = 6502;
inline constexpr int second_repeat_count = 6503;
inline constexpr int quoted_or_parenthesised_value = 6504;
inline constexpr int value_too_long = 6505;
// File connection.
inline constexpr int open_rejected = 6412;
inline constexpr int open_refused = 6414;
inline constexpr int open_file_exists = 6415;
inline constexpr int open_path_not_found = 6416;
inline constexpr int open_too_many_files = 6417;
inline constexpr int connection_table_full = 6418;
inline constexpr int open_no_resources = 6419;
inline constexpr int write_refused = 6421;
inline constexpr int disk_full = 6422;
// Memory, and the window itself.
inline constexpr int out_of_memory = 6700;
inline constexpr int window_failure = 6701;
// Floating point: a trapped exception, numbered by its kind.
inline constexpr int floating_point_invalid = 6101;
inline constexpr int floating_point_divide_by_zero = 6103;
inline constexpr int floating_point_overflow = 6104;
}  // namespace failure

// The fixed English message of a failure number (empty for an unknown one).
// Floating-point reports carry their own text instead.
std::string_view failure_message(int number);

// The text of a report: letter, four digits, operation text, then the file
// name and message ("F6501: READ(norvi.d) - ...") or, for the other kinds,
// the message on a second line after "- ".
std::string build_report_text(int number, operation_kind kind, std::string_view message,
                              std::string_view file_name);

// Shows one report and ends the run through the window's end-of-run handling
// with exit code 1. It never returns: the process ends, or the worker waits
// for it to end.
[[noreturn]] void report_run_time_error(int number, operation_kind kind, std::string_view message,
                                        std::string_view file_name = {});

// The same with the message of the failure table.
[[noreturn]] void report_failure(int number, operation_kind kind, std::string_view file_name = {});

// A failure to write out or close a file while the files are closed at the
// end of the process: shown in a report of the same form, with no question
// after it, and the process goes on ending (with the exit code it ends with).
void report_closing_failure(int number, operation_kind kind, std::string_view file_name);

// The window failed: it cannot be made, or its message loop or a request to
// it fails. Shown in a report of the general kind with no question after it,
// since there is no window left to keep, and the process ends with exit
// code 1; the data files are closed as at every end.
[[noreturn]] void report_window_failure(int number);

// Forgets that a report has ended the run. Only the tests, which run many
// passes in one process, need it.
void clear_report_state();

}  // namespace norvi
