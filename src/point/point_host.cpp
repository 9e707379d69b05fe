// The host of norvi-point, a console program without a window: what the
// flow floor asks of a window host. norvi-point checks every input before
// the relations see it, so no report is ever raised; were one raised, it
// would go to standard error and end the process with exit status 1.

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "host/window.h"

namespace norvi::host {

void run_window_host(worker_body body) {
  body();
  end_process(0);
}

void set_run_state(run_state) {}

// Nobody is there to answer: the end of a failed run ends the process.
bool ask_whether_to_close(std::string_view) { return true; }
void keep_window_open() {}
void close_window() {}

void show_report_box(std::string_view text) {
  std::fprintf(stderr, "norvi-point: %.*s\n", static_cast<int>(text.size()), text.data());
}

void wait_while_paused() {}

void end_process(int exit_code) {
  run_exit_hook_once();
  std::fflush(stdout);
  std::exit(exit_code);
}

void park_thread() { end_process(1); }

}  // namespace norvi::host
