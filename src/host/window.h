// The window seam: what the program needs of the window host. One
// implementation per platform, window_<platform>.cpp: a console host on
// POSIX, a frame window on Win32, the page in the browser. The unit tests
// link a stand-in of their own.
#pragma once

#include <string>
#include <string_view>

namespace norvi::host {

// ---- What every host shares (window.cpp) ------------------------------------

// How the window ends when the run ends.
enum class exit_behaviour : int {
  ask = 1,        // ask whether to close the window
  close = 2,      // close it without asking
  stay_open = 3,  // leave it open until the user closes it
};

// Where the run stands, as the window's status bar shows it.
enum class run_state { running, paused, finished };

// The fixed texts of the window.
enum class host_text {
  report_caption,
  running,
  paused,
  finished,
  question_head,
  question_tail,
  fallback_title
};
std::string_view text_of(host_text text);
// "Running", "Paused", "Finished".
std::string_view text_of(run_state state);

// "Program Terminated with exit code <c>", a line feed, "Exit Window?".
std::string exit_question(int exit_code);

// The executable's file name without folder and extension ("norvi" for
// ".../bin/norvi" or "C:\\norvi\\norvi.exe"); a leading dot starts no
// extension. The fallback title when nothing is left.
std::string title_from_executable_path(std::string_view path, std::string_view separators);

// For 1, 2 or 3 stores the behaviour and returns 0; any other value is
// refused with -1 and changes nothing.
int set_exit_behaviour(int value);
void set_exit_behaviour(exit_behaviour behaviour);
exit_behaviour current_exit_behaviour();

// Runs the installed exit hook once, whichever threads end the process. A
// thread that comes second waits until the first has run it, but not for
// ever: the first may be held by a box of its own.
void run_exit_hook_once();

// The window's title: taken once from the executable's path by each host at
// its start, the fallback title when it cannot be had. It is also the
// caption of the end-of-run question. The text is followed by a zero byte,
// for the system calls that take such texts.
void take_window_title(std::string_view executable_path, std::string_view separators);
std::string_view window_title();

// The end-of-run handling, on the worker thread, by the exit behaviour in
// force, the same on every host. A Pause holds it first. Asking: Yes closes
// the window, No keeps it open and the worker waits for the end. Closing:
// the window closes. Staying open: it returns with the window open. A
// window that closes after a failure (exit_code != 0) ends the process here
// with that code; at a normal end the window is told to close and end_run
// returns.
void end_run(int exit_code);

// ---- What each host provides (window_<platform>.cpp) ------------------------

// Runs on the worker thread: the whole pass and its end.
using worker_body = void (*)();
// Called once at every end of the process, on the thread that ends it
// (the program installs the closing of its data files here).
using exit_hook = void (*)();

void install_exit_hook(exit_hook hook);  // window.cpp

// The first thread: creates the window titled with the executable's name,
// sets the state text "Running" and exit behaviour 1, starts the worker
// thread one priority step lower, and runs the message loop until the window
// is destroyed. Then the process ends with the loop's quit code, after the
// exit hook has run; it ends with 1 when the window cannot be created.
[[noreturn]] void run_window_host(worker_body body);

// The state of the run, shown as its text in the window's status bar: the
// run starts running and, when the pass has returned, is finished. (Paused
// is the host's own, while the user holds the run.)
void set_run_state(run_state state);

// What end_run asks of the host. The end-of-run question, in a box owned by
// the window and captioned with its title: true for Yes. The window stays
// open until the user closes it (the host tells the user how, where it must).
// The window is told to close: the message loop ends with quit code 0, and
// the process with it.
bool ask_whether_to_close(std::string_view question);
void keep_window_open();
void close_window();

// The run-time error box: the report text, caption "run-time error ", one OK
// button; returns when the user has pressed OK.
void show_report_box(std::string_view text);

// A point where the user's Pause holds the run until Resume (the frame
// window's State menu); returns at once where the host has no Pause. The
// worker is held only where it holds nothing that the window thread may need
// to end the process: before and after each command (run_command), and at
// the end of the run (end_run).
void wait_while_paused();

// Ends the process from any thread: runs the exit hook, then exits with the code.
[[noreturn]] void end_process(int exit_code);

// Blocks the calling thread until the process ends (a worker whose run is over
// but whose window stays open).
[[noreturn]] void park_thread();

// ---- The program's own command line (each host; host/command_line.h) --------

// Whether "/?" asks for the usage, as on Windows, and whether an argument the
// program does not take is refused or ignored.
struct argument_rules {
  bool slash_question_is_help;
  bool other_arguments_refused;
};
argument_rules host_argument_rules();

// The usage or the version that the user asked for, where this host shows
// such texts: standard output, or a message box. False when it could not be
// shown; the host has then said why where errors go.
bool show_program_text(std::string_view text);

// An argument refused, with the usage: where this host's errors go.
void show_refusal(std::string_view text);

}  // namespace norvi::host
