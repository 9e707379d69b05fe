// Feeds arbitrary bytes as the input data file to the four reads of a run
// (real, real, integer, real). Every input must end in four values or in
// exactly one read report with a failure number the reader can raise; a
// crash, a hang or a stray memory access is a finding.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/connection.h"
#include "files/file_system_posix.h"
#include "files/value_reader.h"
#include "host/failure.h"
#include "test_window.h"

namespace {

using namespace norvi;

// The file's bytes come from memory: the connection is made to a real empty
// file, and the read call serves the fuzzer's input in its place.
const std::uint8_t* input_bytes = nullptr;
std::size_t input_size = 0;
std::size_t input_offset = 0;

ssize_t serve_input(int, void* into, size_t count) {
  const std::size_t left = input_size - input_offset;
  const std::size_t given = count < left ? count : left;
  if (given > 0) std::memcpy(into, input_bytes + input_offset, given);
  input_offset += given;
  return static_cast<ssize_t>(given);
}

std::filesystem::path directory;

void remove_directory() {
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
}

void prepare_directory() {
  char pattern[] = "/tmp/norvi-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  directory = pattern;
  std::filesystem::current_path(directory);
  std::atexit(remove_directory);
  std::ofstream("norvi.d", std::ios::binary);
  files::posix_calls().read = serve_input;
}

bool is_read_failure(int number) {
  constexpr int numbers[] = {
      failure::integer_out_of_range,
      failure::invalid_integer,
      failure::real_overflow,
      failure::invalid_real,
      failure::second_radix_mark,
      failure::radix_out_of_range,
      failure::read_failure,
      failure::end_of_file,
      failure::zero_repeat_count,
      failure::second_repeat_count,
      failure::quoted_or_parenthesised_value,
      failure::value_too_long,
  };
  for (int known : numbers)
    if (known == number) return true;
  return false;
}

void check(bool condition) {
  if (!condition) __builtin_trap();
}

void check_block(const files::connection& unit) {
  check(unit.place >= 0 && unit.place <= unit.held && unit.held <= files::buffer_size + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool prepared = (prepare_directory(), true);
  (void)prepared;
  input_bytes = data;
  input_size = size;
  input_offset = 0;
  testing::reset_test_window();

  files::connection& unit = files::connect_file(5, "norvi.d");
  double initial_mach = 0.0, final_mach = 0.0, heat_ratio = 0.0;
  std::int32_t point_count = 0;
  bool ended = false;
  try {
    files::read_real_value(unit, initial_mach);
    check_block(unit);
    files::read_real_value(unit, final_mach);
    check_block(unit);
    files::read_integer_value(unit, point_count);
    check_block(unit);
    files::read_real_value(unit, heat_ratio);
    check_block(unit);
  } catch (const testing::run_ended& end) {
    ended = true;
    check(end.exit_code == 1);
  }

  const auto& reports = testing::shown_reports();
  if (ended) {
    check(reports.size() == 1);
    const int number = testing::failure_number_of(reports.front());
    check(is_read_failure(number));
    check(reports.front() ==
          build_report_text(number, operation_kind::read, failure_message(number), "norvi.d"));
  } else {
    check(reports.empty());
    check(input_offset <= input_size);
  }
  // Values taken are always finite numbers.
  check(std::isfinite(initial_mach) && std::isfinite(final_mach) && std::isfinite(heat_ratio));

  files::disconnect_file(5);
  testing::reset_test_window();
  return 0;
}
