// norvi: isentropic flow of a perfect gas over a Mach grid.
//
// The first thread is the window host; the worker thread runs the pass. The
// command line is answered first.

#include "files/connection.h"
#include "flow/fp_control.h"
#include "flow/run_sequence.h"
#include "host/command_line.h"
#include "host/window.h"

namespace {

void run_worker() {
  norvi::flow::set_worker_floating_point_regime();
  norvi::flow::run_sequence();
  norvi::host::set_run_state(norvi::host::run_state::finished);
  norvi::host::end_run(0);
}

}  // namespace

int main(int argc, char** argv) {
  // --help and --version answer before anything of the run happens; an
  // argument the host refuses touches no file either.
  if (const auto status = norvi::host::answer_command_line(argc, argv)) return *status;
  norvi::host::install_exit_hook(norvi::files::close_all_files);
  norvi::host::run_window_host(run_worker);
}
