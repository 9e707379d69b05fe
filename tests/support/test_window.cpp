#include "test_window.h"

#include <cstdlib>
#include <string_view>

#include "host/failure.h"
#include "host/window.h"

namespace norvi::testing {
namespace {
std::vector<std::string> reports;
int exit_behaviour = 1;
host::exit_hook hook = nullptr;
}  // namespace

std::vector<std::string>& shown_reports() { return reports; }
int last_exit_behaviour() { return exit_behaviour; }

void reset_test_window() {
  reports.clear();
  exit_behaviour = 1;
  clear_report_state();
}

int failure_number_of(const std::string& report) {
  if (report.size() < 5) return 0;
  return std::atoi(report.substr(1, 4).c_str());
}

}  // namespace norvi::testing

namespace norvi::host {

void install_exit_hook(exit_hook hook) { testing::hook = hook; }
void run_window_host(worker_body body) {
  body();
  throw testing::run_ended{0};
}
void set_state_text(std::string_view) {}
void wait_while_paused() {}
int set_exit_behaviour(int value) {
  if (value < 1 || value > 3) return -1;
  testing::exit_behaviour = value;
  return 0;
}
void end_run(int exit_code) {
  if (exit_code != 0) throw testing::run_ended{exit_code};
}
void show_report_box(std::string_view text) { testing::reports.emplace_back(text); }
void end_process(int exit_code) {
  if (testing::hook) testing::hook();
  throw testing::run_ended{exit_code};
}
void park_thread() { throw testing::run_ended{1}; }

}  // namespace norvi::host
