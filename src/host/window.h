// The window seam: what the program needs of the window host. One
// implementation per platform: a console host on POSIX, a frame window on
// Win32. The unit tests link a stand-in of their own.
#pragma once

#include <string_view>

namespace norvi::host {

// Runs on the worker thread: the whole pass and its end.
using worker_body = void (*)();
// Called once at every end of the process, on the thread that ends it
// (the program installs the closing of its data files here).
using exit_hook = void (*)();

void install_exit_hook(exit_hook hook);

// The first thread: creates the window titled with the executable's name,
// sets the state text "Running" and exit behaviour 1, starts the worker
// thread one priority step lower, and runs the message loop until the window
// is destroyed. Then the process ends with the loop's quit code, after the
// exit hook has run; it ends with 1 when the window cannot be created.
[[noreturn]] void run_window_host(worker_body body);

// The state text in the window's status bar ("Running", "Finished").
void set_state_text(std::string_view text);

// 1 ask, 2 close without asking, 3 leave open. Any other value is refused
// with -1 and changes nothing; otherwise 0.
int set_exit_behaviour(int value);

// The end-of-run handling, on the worker thread, by the exit behaviour in
// force. Returns when the window has been told to close or stays open; when
// the user confirms the end after a failure (exit_code != 0) the process ends
// here with that code; after a No it never returns.
void end_run(int exit_code);

// The run-time error box: the report text, caption "run-time error ", one OK
// button; returns when the user has pressed OK.
void show_report_box(std::string_view text);

// A point where the user's Pause holds the run until Resume (the frame
// window's State menu); returns at once where the host has no Pause. The
// worker calls it only where it holds nothing that the window thread may need
// to end the process: before and after each command.
void wait_while_paused();

// Ends the process from any thread: runs the exit hook, then exits with the code.
[[noreturn]] void end_process(int exit_code);

// Blocks the calling thread until the process ends (a worker whose run is over
// but whose window stays open).
[[noreturn]] void park_thread();

}  // namespace norvi::host
