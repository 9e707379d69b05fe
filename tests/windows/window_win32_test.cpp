// The parts of the Win32 window seam that need no window: the exit
// behaviour's values, and the exit hook that runs once however the process
// ends (each ending is tried in a child process of this program); and the
// frame window moved to a monitor of twice the DPI, in a child whose worker
// tells the frame so.
#include <windows.h>
// The common controls need the definitions of windows.h first.
#include <commctrl.h>

#include <string>

#include "small_check.h"
#include "scratch_files.h"
#include "host/window.h"

namespace {

using norvi::windows_test::enter_fresh_folder;
using norvi::windows_test::read_whole_file;

constexpr char hook_log[] = "exit-hook.log";
constexpr char child_variable[] = "NORVI_WINDOW_SEAM_CHILD";

void log_hook_call() {
  const HANDLE log = CreateFileA(hook_log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(log, "hook\r\n", 6, &written, nullptr);
  CloseHandle(log);
}

// A failure while the hook closes the files ends the process from inside the
// hook: that must neither run the hook again nor wait for itself.
void hook_ending_the_process() {
  log_hook_call();
  norvi::host::end_process(5);
}

DWORD WINAPI end_from_second_thread(void*) { norvi::host::end_process(9); }

// The worker of the child's frame window: the system's message of a move to
// a monitor of 192 DPI; the frame must take the suggested rectangle and
// double its state pane. The exit code tells: 0 both, 20 no frame, 21 not
// the rectangle, 22 not the pane.
void tell_the_frame_of_a_dpi_change() {
  const HWND frame = FindWindowA("NorviFrame", nullptr);
  if (frame == nullptr) norvi::host::end_process(20);
  RECT suggested{40, 30, 40 + 900, 30 + 640};
  SendMessageA(frame, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
  RECT now{};
  GetWindowRect(frame, &now);
  if (!EqualRect(&now, &suggested)) norvi::host::end_process(21);
  int pane_ends[2] = {};
  SendMessageA(FindWindowExA(frame, nullptr, STATUSCLASSNAMEA, nullptr), SB_GETPARTS, 2,
               reinterpret_cast<LPARAM>(pane_ends));
  norvi::host::end_process(pane_ends[0] == 2 * 160 ? 0 : 22);
}

// The child's part: install a hook and end the process one way.
int act_as_child(const std::string& how) {
  if (how == "end") {
    norvi::host::install_exit_hook(log_hook_call);
    norvi::host::end_process(7);
  }
  if (how == "end-inside-hook") {
    norvi::host::install_exit_hook(hook_ending_the_process);
    norvi::host::end_process(1);
  }
  if (how == "two-threads") {
    norvi::host::install_exit_hook(log_hook_call);
    CreateThread(nullptr, 0, end_from_second_thread, nullptr, 0, nullptr);
    norvi::host::end_process(9);
  }
  if (how == "dpi-change") norvi::host::run_window_host(tell_the_frame_of_a_dpi_change);
  return 3;
}

// Runs this program as a child ending the named way (told through the
// environment, so that a child never starts children of its own); its exit
// code, or -1.
int child_exit_code(const char* how) {
  DeleteFileA(hook_log);
  char own_path[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, own_path, MAX_PATH);
  std::string line = std::string("\"") + own_path + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  SetEnvironmentVariableA(child_variable, how);
  const BOOL started =
      CreateProcessA(own_path, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
  SetEnvironmentVariableA(child_variable, nullptr);
  if (!started) return -1;
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0)
    GetExitCodeProcess(process.hProcess, &code);
  else
    TerminateProcess(process.hProcess, 99);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

void exit_behaviour_takes_one_to_three_only() {
  CHECK_EQ(norvi::host::set_exit_behaviour(0), -1);
  CHECK_EQ(norvi::host::set_exit_behaviour(4), -1);
  CHECK_EQ(norvi::host::set_exit_behaviour(-1), -1);
  CHECK_EQ(norvi::host::set_exit_behaviour(3), 0);
  // 3 leaves the window as it is: the end of the run returns at once.
  norvi::host::end_run(0);
  CHECK_EQ(norvi::host::set_exit_behaviour(2), 0);
  CHECK_EQ(norvi::host::set_exit_behaviour(1), 0);
}

void exit_hook_runs_once_at_the_end() {
  CHECK_EQ(child_exit_code("end"), 7);
  CHECK_EQ(read_whole_file(hook_log), std::string("hook\r\n"));
}

void ending_inside_the_hook_runs_it_once() {
  CHECK_EQ(child_exit_code("end-inside-hook"), 5);
  CHECK_EQ(read_whole_file(hook_log), std::string("hook\r\n"));
}

void two_threads_ending_run_the_hook_once() {
  CHECK_EQ(child_exit_code("two-threads"), 9);
  CHECK_EQ(read_whole_file(hook_log), std::string("hook\r\n"));
}

void frame_follows_a_change_of_dpi() { CHECK_EQ(child_exit_code("dpi-change"), 0); }

}  // namespace

int main() {
  char how[64] = "";
  if (GetEnvironmentVariableA(child_variable, how, sizeof how) > 0) return act_as_child(how);
  enter_fresh_folder("window-seam");
  return norvi::small_test::run_cases({
      {"exit behaviour takes 1 to 3 only", exit_behaviour_takes_one_to_three_only},
      {"exit hook runs once at the end", exit_hook_runs_once_at_the_end},
      {"ending inside the hook runs it once", ending_inside_the_hook_runs_it_once},
      {"two threads ending run the hook once", two_threads_ending_run_the_hook_once},
      {"the frame follows a change of DPI", frame_follows_a_change_of_dpi},
  });
}
