// norvi: isentropic flow of a perfect gas over a Mach grid.
//
// The first thread is the window host; the worker thread runs the pass.

#include "files/connection.h"
#include "flow/fp_control.h"
#include "flow/run_sequence.h"
#include "host/window.h"

namespace {

void run_worker() {
  norvi::flow::set_worker_floating_point_regime();
  norvi::flow::run_sequence();
  norvi::host::set_state_text(norvi::host::text_of(norvi::host::host_text::finished));
  norvi::host::end_run(0);
}

}  // namespace

int main() {
  norvi::host::install_exit_hook(norvi::files::close_all_files);
  norvi::host::run_window_host(run_worker);
}
