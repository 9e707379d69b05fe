#include "host/failure.h"

#include <atomic>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <new>

#include "host/window.h"

namespace norvi {
namespace {

struct failure_entry {
  int number;
  std::string_view message;
};

// One fixed message per failure number. Floating-point reports bring their
// own text ("floating-point error: ..."), so 6101 and 6103 here are the
// value-conversion failures that share those numbers.
constexpr failure_entry failure_messages[] = {
    {failure::integer_out_of_range, "integer value out of range"},
    {failure::invalid_integer, "invalid integer value"},
    {failure::real_overflow, "real value too large"},
    {failure::invalid_real, "invalid real value"},
    {failure::second_radix_mark, "second radix mark in based number"},
    {failure::radix_out_of_range, "radix out of range"},
    {failure::open_rejected, "file name or parameter rejected"},
    {failure::open_refused, "access denied"},
    {failure::open_file_exists, "file already exists"},
    {failure::open_path_not_found, "file or path not found"},
    {failure::open_too_many_files, "too many open files"},
    {failure::connection_table_full, "too many units connected"},
    {failure::open_no_resources, "not enough system resources to open file"},
    {failure::write_refused, "write refused: access denied"},
    {failure::disk_full, "disk full"},
    {failure::read_failure, "read failed"},
    {failure::end_of_file, "end of file encountered"},
    {failure::zero_repeat_count, "zero repeat count"},
    {failure::second_repeat_count, "second repeat count"},
    {failure::quoted_or_parenthesised_value, "quoted or parenthesised value not allowed"},
    {failure::value_too_long, "value longer than 519 bytes"},
    {failure::out_of_memory, "insufficient memory"},
    {failure::window_failure, "the window failed"},
};

struct operation_entry {
  operation_kind kind;
  char letter;
  std::string_view text;
  bool names_file;
};

constexpr operation_entry operations[] = {
    {operation_kind::close, 'F', ": CLOSE(", true},
    {operation_kind::write, 'F', ": WRITE(", true},
    {operation_kind::open, 'F', ": OPEN(", true},
    {operation_kind::read, 'F', ": READ(", true},
    {operation_kind::floating_point, 'M', ": MATH\r\n- ", false},
    {operation_kind::general, 'F', "\r\n- ", false},
};

// The last row, the general kind, stands in for a kind without a row.
constexpr const operation_entry& general_operation = operations[std::size(operations) - 1];
static_assert(general_operation.kind == operation_kind::general);

const operation_entry& operation_of(operation_kind kind) {
  for (const auto& entry : operations)
    if (entry.kind == kind) return entry;
  return general_operation;
}

// Serializes the boxes; the first report alone ends the run.
std::mutex report_lock;
std::atomic<bool> ending{false};

}  // namespace

std::string_view failure_message(int number) {
  for (const auto& entry : failure_messages)
    if (entry.number == number) return entry.message;
  return {};
}

std::string build_report_text(int number, operation_kind kind, std::string_view message,
                              std::string_view file_name) {
  const operation_entry& operation = operation_of(kind);
  char head[8];
  std::snprintf(head, sizeof head, "%c%04d", operation.letter, number);
  std::string text(head);
  text += operation.text;
  if (operation.names_file) {
    text += file_name;
    text += ')';
    if (!message.empty()) {
      text += " - ";
      text += message;
    }
  } else {
    text += message;
  }
  return text;
}

void clear_report_state() { ending = false; }

namespace {

// The report text, or only its letter and four digits when memory is short.
std::string report_text_of(int number, operation_kind kind, std::string_view message,
                           std::string_view file_name) {
  std::string text;
  try {
    text = build_report_text(number, kind, message, file_name);
  } catch (const std::bad_alloc&) {
    char head[8];
    std::snprintf(head, sizeof head, "%c%04d", operation_of(kind).letter, number);
    text.assign(head);  // fits the small-string buffer: no allocation
  }
  return text;
}

void show_serialized(const std::string& text) {
  std::lock_guard guard(report_lock);
  host::show_report_box(text);
}

}  // namespace

void report_run_time_error(int number, operation_kind kind, std::string_view message,
                           std::string_view file_name) {
  // One report ends a run; anything after it only waits for the end.
  if (ending.exchange(true)) host::park_thread();
  show_serialized(report_text_of(number, kind, message, file_name));
  host::end_run(1);
  // The window stays open; this run is over all the same.
  host::park_thread();
}

void report_failure(int number, operation_kind kind, std::string_view file_name) {
  report_run_time_error(number, kind, failure_message(number), file_name);
}

void report_window_failure(int number) {
  // A report already under way may wait for its answer for good: the
  // process ends without a second box.
  if (!ending.exchange(true))
    show_serialized(report_text_of(number, operation_kind::general, failure_message(number), {}));
  host::end_process(1);
}

void report_closing_failure(int number, operation_kind kind, std::string_view file_name) {
  show_serialized(report_text_of(number, kind, failure_message(number), file_name));
}

}  // namespace norvi
