// Running a command line in the browser: the page is the system, and its
// interpreter knows the two programs that the run names. "notepad <file>"
// opens the file in the page's editor and ends when the user says the values
// are ready (the file is saved if it was changed); "notepad" on the listing
// shows it in the page's listing pane; "wgnuplot <script>" draws the plot
// data on the page. Any other line ends at once, as an interpreter does that
// cannot find the program. The run waits for the page with its WebAssembly
// stack set aside (see web/page/norvi-worker.js).
#include <emscripten.h>

#include <new>
#include <string>

#include "host/command.h"
#include "host/window.h"

namespace norvi::host {
namespace {

// 1 when the command has ended, -1 when the window was closed meanwhile.
// clang-format off
EM_ASYNC_JS(int, page_run_command, (const char* text, int length), {
  return await norviPage.runCommand(norviText(HEAPU8.subarray(text, text + length)));
});
// clang-format on

}  // namespace

int run_command_line(std::string& line) {
  const int answer = page_run_command(line.data(), static_cast<int>(line.size()));
  // Closing the window while a program runs ends the process, whatever the
  // run was about to do next.
  if (answer < 0) end_process(0);
  return answer;
}

}  // namespace norvi::host
