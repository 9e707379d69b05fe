#include "test_window.h"

#include <cstdlib>
#include <string_view>

#include "host/failure.h"
#include "host/window.h"

namespace norvi::testing {
namespace {
std::vector<std::string> reports;
}  // namespace

std::vector<std::string>& shown_reports() { return reports; }

void reset_test_window() {
  reports.clear();
  host::set_exit_behaviour(static_cast<int>(host::exit_behaviour::ask));
  clear_report_state();
}

int failure_number_of(const std::string& report) {
  if (report.size() < 5) return 0;
  return std::atoi(report.substr(1, 4).c_str());
}

}  // namespace norvi::testing

namespace norvi::host {

void run_window_host(worker_body body) {
  body();
  throw testing::run_ended{0};
}
void set_run_state(run_state) {}
void wait_while_paused() {}
// The end-of-run question is answered Yes, as without a terminal.
bool ask_whether_to_close(std::string_view) { return true; }
void keep_window_open() {}
void close_window() {}
void show_report_box(std::string_view text) { testing::reports.emplace_back(text); }
void end_process(int exit_code) { throw testing::run_ended{exit_code}; }
void park_thread() { throw testing::run_ended{1}; }
argument_rules host_argument_rules() {
  return {.slash_question_is_help = false, .other_arguments_refused = true};
}
bool show_program_text(std::string_view) { return true; }
void show_refusal(std::string_view) {}

}  // namespace norvi::host
