// Drives norvi.exe through its window as a user would, under Windows or
// Wine: starts it in a prepared folder with stand-ins for Notepad and the
// plotting program first on PATH, reads the status bar, answers the report
// and the exit question, closes the window and checks the exit code and the
// files left behind.
//
//   drive_norvi <norvi.exe> <stub folder> <work folder> [--screenshot]
//   drive_norvi --frame-titled <title> pause|close|about
//   drive_norvi --manifest <program.exe>
//   drive_norvi --installer <setup.exe> <its caption> gnuplot|no-gnuplot <flag folder>
//   drive_norvi --uninstaller <Uninstall.exe> <its caption>
//
// --manifest prints the application manifest of a program (its resource 1 of
// type RT_MANIFEST), or nothing with exit code 1 when it has none.
// --installer goes through the installer's pages as a user does and presses
// Finish with "Run norvi" checked; on the finish page it creates
// "installer-shown" in the flag folder and goes on once "installer-shot"
// appears there. --uninstaller reads the uninstaller's page and uninstalls.
//
// With --screenshot the missing-input case stops while its report is shown:
// it creates "report-shown" in the work folder and goes on once
// "report-shot" appears there (the script takes the picture in between).
#include <windows.h>
// The common controls, the shell's icons and the version resource need the
// definitions of windows.h first.
#include <commctrl.h>
#include <shellapi.h>
#include <winver.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "small_check.h"
#include "host/command_line.h"
#include "host/window_win32.h"
#include "norvi_version.h"
#include "scratch_files.h"

namespace {

using norvi::windows_test::exists;
using norvi::windows_test::read_whole_file;
using norvi::windows_test::write_whole_file;

constexpr char frame_class[] = "NorviFrame";
constexpr char dialog_class[] = "#32770";
constexpr char report_caption[] = "run-time error ";
constexpr char title[] = "norvi";
constexpr DWORD patience_ms = 30000;
// The frame's Pause and Resume commands.
constexpr WPARAM pause_command = norvi::host::command_pause;
constexpr WPARAM resume_command = norvi::host::command_resume;
constexpr WPARAM about_command = norvi::host::command_about;

std::string norvi_path;
std::string work_folder;
bool take_screenshot = false;

// Example input: Mach 0.5 to 2.5 in three points, gamma 1.4.
constexpr char example_input[] = "0.5   initial Mach\r\n2.5   final Mach\r\n3     points\r\n1.4   gamma\r\n";

// The listing of the example (Windows-1252), 323 + 52 * 3 bytes; the plot
// data file holds its last three records.
constexpr char example_listing[] =
    "\r\n"
    "     DADOS DE ENTRADA\r\n"
    "\r\n"
    "     5.000000000E-01 = N\xFAmero de Mach inicial (adimensional)\r\n"
    "     2.500000000E+00 = N\xFAmero de Mach final (adimensional)\r\n"
    "     3               = N\xFAmero de pontos a calcular\r\n"
    "     1.400000000E+00 = Raz\xE3o entre os calores espec\xED"
    "ficos (adim.)\r\n"
    "\r\n"
    "\r\n"
    " Mach      A / At    T / T*    p / p*    u / u*\r\n"
    "\r\n"
    " 5.000E-01 1.340E+00 1.143E+00 1.596E+00 5.345E-01\r\n"
    " 1.500E+00 1.176E+00 8.276E-01 5.156E-01 1.365E+00\r\n"
    " 2.500E+00 2.637E+00 5.333E-01 1.108E-01 1.826E+00\r\n";
static_assert(sizeof example_listing - 1 == 323 + 52 * 3);

// Polls until the condition holds or patience runs out.
bool wait_for(const std::function<bool()>& condition, DWORD patience = patience_ms) {
  const ULONGLONG give_up = GetTickCount64() + patience;
  while (!condition()) {
    if (GetTickCount64() > give_up) return false;
    Sleep(50);
  }
  return true;
}

struct window_search {
  DWORD process;
  const char* class_name;
  const char* caption;
  HWND found;
};

BOOL CALLBACK match_window(HWND window, LPARAM data) {
  auto& search = *reinterpret_cast<window_search*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != search.process || !IsWindowVisible(window)) return TRUE;
  char name[256] = "";
  GetClassNameA(window, name, sizeof name);
  if (std::string(name) != search.class_name) return TRUE;
  if (search.caption != nullptr) {
    GetWindowTextA(window, name, sizeof name);
    if (std::string(name) != search.caption) return TRUE;
  }
  search.found = window;
  return FALSE;
}

HWND top_window(DWORD process, const char* class_name, const char* caption) {
  window_search search{process, class_name, caption, nullptr};
  EnumWindows(match_window, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND wait_for_window(DWORD process, const char* class_name, const char* caption) {
  HWND found = nullptr;
  wait_for([&] { return (found = top_window(process, class_name, caption)) != nullptr; });
  return found;
}

std::string text_of(HWND window) {
  char text[1024] = "";
  DWORD_PTR length = 0;
  SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000,
                      &length);
  return std::string(text, length);
}

struct child_search {
  const char* class_name;
  std::string text;
  HWND found;
};

BOOL CALLBACK match_child(HWND window, LPARAM data) {
  auto& search = *reinterpret_cast<child_search*>(data);
  char name[256] = "";
  GetClassNameA(window, name, sizeof name);
  if (lstrcmpiA(name, search.class_name) != 0) return TRUE;
  std::string text = text_of(window);
  if (text.empty()) return TRUE;
  search.text = std::move(text);
  search.found = window;
  return FALSE;
}

// The text of a message box: its static control with text in it.
std::string box_text(HWND box) {
  child_search search{"Static", {}, nullptr};
  EnumChildWindows(box, match_child, reinterpret_cast<LPARAM>(&search));
  return search.text;
}

// A key as the keyboard gives it: to whatever window has the focus.
void type_key(WORD key) {
  INPUT strokes[2]{};
  strokes[0].type = INPUT_KEYBOARD;
  strokes[0].ki.wVk = key;
  strokes[1] = strokes[0];
  strokes[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, strokes, sizeof(INPUT));
}

// A click of the mouse in the middle of a window, as the user makes it.
void click_on(HWND window) {
  RECT place{};
  GetWindowRect(window, &place);
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  INPUT clicks[3]{};
  for (INPUT& click : clicks) {
    click.type = INPUT_MOUSE;
    click.mi.dx = ((place.left + place.right) / 2) * 65535 / width;
    click.mi.dy = ((place.top + place.bottom) / 2) * 65535 / height;
    click.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
  }
  clicks[1].mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
  clicks[2].mi.dwFlags |= MOUSEEVENTF_LEFTUP;
  SendInput(3, clicks, sizeof(INPUT));
}

void press(HWND box, int button) {
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
}

// The status bar lives in the other process: its text is fetched through a
// buffer allocated there.
std::string status_text(HANDLE process, HWND frame) {
  const HWND bar = FindWindowExA(frame, nullptr, STATUSCLASSNAMEA, nullptr);
  if (bar == nullptr) return "(no status bar)";
  constexpr SIZE_T room = 256;
  void* remote = VirtualAllocEx(process, nullptr, room, MEM_COMMIT, PAGE_READWRITE);
  if (remote == nullptr) return "(no memory)";
  char text[room] = "";
  SIZE_T got = 0;
  DWORD_PTR result = 0;
  if (LOWORD(SendMessageA(bar, SB_GETTEXTLENGTHA, 0, 0)) < room &&
      SendMessageTimeoutA(bar, SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(remote), SMTO_ABORTIFHUNG, 5000,
                          &result))
    ReadProcessMemory(process, remote, text, room - 1, &got);
  VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  return text;
}

bool status_becomes(HANDLE process, HWND frame, const std::string& wanted) {
  return wait_for([&] { return status_text(process, frame) == wanted; }, 10000);
}

// One run of norvi.exe in its own fresh folder.
struct norvi_run {
  std::string folder;
  PROCESS_INFORMATION process{};
  HWND frame = nullptr;

  explicit norvi_run(const std::string& case_name) : folder(work_folder + "\\" + case_name) {}

  std::string file(const std::string& name) const { return folder + "\\" + name; }

  // Starts norvi.exe with the arguments, and waits for its frame window
  // unless it is to answer without one.
  bool start(const std::string& arguments = "", bool with_frame = true) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    std::string line = arguments.empty() ? "norvi.exe" : "norvi.exe " + arguments;
    if (!CreateProcessA(norvi_path.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                        &startup, &process))
      return false;
    if (!with_frame) return true;
    frame = wait_for_window(process.dwProcessId, frame_class, title);
    return frame != nullptr;
  }

  HWND box(const char* caption) const { return wait_for_window(process.dwProcessId, dialog_class, caption); }

  std::string status() const { return status_text(process.hProcess, frame); }

  bool calls_logged(const std::string& wanted) const {
    return wait_for([&] { return read_whole_file(file("stub-calls.log")) == wanted; }, 10000);
  }

  // The exit code, or -2 if the process does not end in time (it is then killed).
  int exit_code() {
    if (WaitForSingleObject(process.hProcess, patience_ms) != WAIT_OBJECT_0) {
      TerminateProcess(process.hProcess, 99);
      WaitForSingleObject(process.hProcess, 5000);
      return -2;
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    return static_cast<int>(code);
  }

  ~norvi_run() {
    if (process.hProcess != nullptr) {
      if (WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 99);
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
  }
};

void prepare_folder(const norvi_run& run, const char* input) {
  CreateDirectoryA(run.folder.c_str(), nullptr);
  if (input == nullptr) return;
  write_whole_file(run.file("norvi.d"), input);
  // Kept for the comparison with the Linux build.
  write_whole_file(run.file("norvi.d.input"), input);
  write_whole_file(run.file("norvi.gnu"), "plot 'norvi.dat' using 1:2 with lines\r\n");
}

const std::string all_three_calls = "notepad norvi.d\r\nnotepad norvi.s\r\nwgnuplot norvi.gnu\r\n";

// Notepad is held open while the window is looked at; then the run goes on
// to its end and the window closes by itself.
void normal_run_closes_by_itself() {
  norvi_run run("normal");
  prepare_folder(run, example_input);
  write_whole_file(run.file("notepad.hold"), "");
  CHECK(run.start());
  CHECK_EQ(text_of(run.frame), std::string(title));
  CHECK(status_becomes(run.process.hProcess, run.frame, "Running"));
  CHECK(run.calls_logged("notepad norvi.d\r\n"));
  CHECK(IsWindowVisible(run.frame));
  DeleteFileA(run.file("notepad.hold").c_str());
  CHECK_EQ(run.exit_code(), 0);
  CHECK_EQ(read_whole_file(run.file("stub-calls.log")), all_three_calls);
  CHECK_EQ(read_whole_file(run.file("norvi.s")), std::string(example_listing));
  CHECK_EQ(read_whole_file(run.file("norvi.dat")), std::string(example_listing + 323));
}

// More than one buffer of listing over an older, longer listing and plot
// data file: exactly the new content remains.
void long_listing_replaces_a_longer_old_one() {
  norvi_run run("long-listing");
  prepare_folder(run, "0.05\r\n4.95\r\n200\r\n1.3\r\n");
  write_whole_file(run.file("norvi.s"), std::string(20000, 'x'));
  write_whole_file(run.file("norvi.dat"), std::string(20000, 'y'));
  CHECK(run.start());
  CHECK_EQ(run.exit_code(), 0);
  CHECK_EQ(read_whole_file(run.file("norvi.s")).size(), std::size_t{323 + 52 * 200});
  const std::string rows = read_whole_file(run.file("norvi.dat"));
  CHECK_EQ(rows.size(), std::size_t{52 * 200});
  CHECK_EQ(rows.find('y'), std::string::npos);
}

void missing_input_reports_and_yes_ends_with_one() {
  norvi_run run("missing-input");
  prepare_folder(run, nullptr);
  CHECK(run.start());
  const HWND report = run.box(report_caption);
  CHECK(report != nullptr);
  const std::string text = box_text(report);
  CHECK_EQ(text.rfind("F6501: READ(norvi.d) - ", 0), std::size_t{0});
  std::printf("  report: %s\n", text.c_str());
  if (take_screenshot) {
    write_whole_file(work_folder + "\\report-shown", "");
    wait_for([] { return exists(work_folder + "\\report-shot"); });
  }
  press(report, IDOK);
  const HWND question = run.box(title);
  CHECK(question != nullptr);
  CHECK_EQ(box_text(question), std::string("Program Terminated with exit code 1\nExit Window?"));
  CHECK_EQ(run.status(), std::string("Running"));
  press(question, IDYES);
  CHECK_EQ(run.exit_code(), 1);
  CHECK_EQ(read_whole_file(run.file("norvi.d")), std::string());
  CHECK_EQ(read_whole_file(run.file("stub-calls.log")), std::string("notepad norvi.d\r\n"));
}

// One grid point divides by zero in the Mach step; after No the window
// stays until the user closes it, and the process then ends with 0.
void floating_point_report_then_no_then_close() {
  norvi_run run("floating-point");
  prepare_folder(run, "1\r\n2\r\n1\r\n1.4\r\n");
  CHECK(run.start());
  const HWND report = run.box(report_caption);
  CHECK(report != nullptr);
  CHECK_EQ(box_text(report), std::string("M6103: MATH\r\n- floating-point error: divide by zero"));
  press(report, IDOK);
  const HWND question = run.box(title);
  CHECK(question != nullptr);
  press(question, IDNO);
  CHECK(wait_for([&] { return !IsWindow(question); }));
  Sleep(500);
  CHECK(WaitForSingleObject(run.process.hProcess, 0) == WAIT_TIMEOUT);
  CHECK(IsWindowVisible(run.frame));
  CHECK_EQ(run.status(), std::string("Running"));
  PostMessageA(run.frame, WM_CLOSE, 0, 0);
  CHECK_EQ(run.exit_code(), 0);
  // The listing holds the input echo only; the plot data file got nothing.
  CHECK_EQ(read_whole_file(run.file("norvi.s")).size(), std::size_t{268});
  CHECK_EQ(read_whole_file(run.file("norvi.dat")), std::string());
}

void closing_while_the_editor_runs_ends_with_zero() {
  norvi_run run("close-during-editor");
  prepare_folder(run, example_input);
  write_whole_file(run.file("notepad.hold"), "");
  CHECK(run.start());
  CHECK(run.calls_logged("notepad norvi.d\r\n"));
  PostMessageA(run.frame, WM_CLOSE, 0, 0);
  CHECK_EQ(run.exit_code(), 0);
  // Nothing was connected, so nothing was read or written.
  CHECK(!exists(run.file("norvi.s")));
  CHECK(!exists(run.file("norvi.dat")));
  DeleteFileA(run.file("notepad.hold").c_str());
  Sleep(300);
}

// Pause holds the run once the editor has ended; Resume lets it finish.
void pause_holds_the_run_until_resume() {
  norvi_run run("pause");
  prepare_folder(run, example_input);
  write_whole_file(run.file("notepad.hold"), "");
  CHECK(run.start());
  CHECK(run.calls_logged("notepad norvi.d\r\n"));
  PostMessageA(run.frame, WM_COMMAND, pause_command, 0);
  CHECK(status_becomes(run.process.hProcess, run.frame, "Paused"));
  DeleteFileA(run.file("notepad.hold").c_str());
  Sleep(1500);
  CHECK(!exists(run.file("norvi.s")));
  CHECK(WaitForSingleObject(run.process.hProcess, 0) == WAIT_TIMEOUT);
  PostMessageA(run.frame, WM_COMMAND, resume_command, 0);
  CHECK_EQ(run.exit_code(), 0);
  CHECK_EQ(read_whole_file(run.file("stub-calls.log")), all_three_calls);
  CHECK_EQ(read_whole_file(run.file("norvi.s")).size(), std::size_t{323 + 52 * 3});
}

// Another program holds the listing and shares nothing.
void listing_held_by_another_program() {
  norvi_run run("listing-held");
  prepare_folder(run, example_input);
  write_whole_file(run.file("norvi.s"), "old listing\r\n");
  const HANDLE holder = CreateFileA(run.file("norvi.s").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  CHECK(holder != INVALID_HANDLE_VALUE);
  CHECK(run.start());
  const HWND report = run.box(report_caption);
  CHECK(report != nullptr);
  CHECK_EQ(box_text(report).rfind("F6414: OPEN(norvi.s) - ", 0), std::size_t{0});
  press(report, IDOK);
  const HWND question = run.box(title);
  CHECK(question != nullptr);
  press(question, IDYES);
  CHECK_EQ(run.exit_code(), 1);
  CloseHandle(holder);
  CHECK_EQ(read_whole_file(run.file("norvi.s")), std::string("old listing\r\n"));
  CHECK_EQ(read_whole_file(run.file("norvi.d")), std::string(example_input));
}

// Closing the window while the rows are written, at several moments: each
// file is a beginning of what the whole run writes, and the plot data never
// holds a row that the listing lacks (each row goes to the listing first).
void closing_while_rows_are_written_keeps_beginnings() {
  constexpr char large_input[] = "0.5\r\n5.0\r\n300000\r\n1.4\r\n";
  norvi_run whole("rows-whole");
  prepare_folder(whole, large_input);
  const ULONGLONG started = GetTickCount64();
  CHECK(whole.start());
  CHECK_EQ(whole.exit_code(), 0);
  const ULONGLONG duration = GetTickCount64() - started;
  const std::string listing = read_whole_file(whole.file("norvi.s"));
  const std::string plot_data = read_whole_file(whole.file("norvi.dat"));
  CHECK_EQ(listing.size(), std::size_t{323 + 52 * 300000});
  for (int attempt = 1; attempt <= 5; ++attempt) {
    norvi_run run("rows-closed-" + std::to_string(attempt));
    prepare_folder(run, large_input);
    CHECK(run.start());
    Sleep(static_cast<DWORD>(duration * (2 + attempt) / 10));
    PostMessageA(run.frame, WM_CLOSE, 0, 0);
    CHECK_EQ(run.exit_code(), 0);
    // Closed before the files were connected, the run leaves none.
    const std::string got_listing = exists(run.file("norvi.s")) ? read_whole_file(run.file("norvi.s")) : "";
    const std::string got_plot = exists(run.file("norvi.dat")) ? read_whole_file(run.file("norvi.dat")) : "";
    std::printf("  closed after %d/10 of a run: %zu listing bytes, %zu plot bytes\n", 2 + attempt,
                got_listing.size(), got_plot.size());
    CHECK(listing.compare(0, got_listing.size(), got_listing) == 0);
    CHECK(plot_data.compare(0, got_plot.size(), got_plot) == 0);
    CHECK(got_plot.size() + 323 <= got_listing.size() || got_plot.empty());
  }
}

// The report and the question come up with the keyboard, even when another
// program had it while the editor ran: Enter answers the report and Y the
// question, without a click on either box first.
void boxes_take_the_keyboard_at_once() {
  norvi_run run("keyboard");
  prepare_folder(run, nullptr);
  write_whole_file(run.file("notepad.hold"), "");
  CHECK(run.start());
  CHECK(run.calls_logged("notepad norvi.d\r\n"));
  // Another program's window in front, as the editor's was.
  const HWND other = CreateWindowExA(0, "EDIT", "another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                                     300, 200, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  CHECK(other != nullptr);
  click_on(other);
  MSG message{};
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  DeleteFileA(run.file("notepad.hold").c_str());
  const HWND report = run.box(report_caption);
  CHECK(report != nullptr);
  Sleep(300);
  type_key(VK_RETURN);
  CHECK(wait_for([&] { return !IsWindow(report); }, 5000));
  const HWND question = run.box(title);
  CHECK(question != nullptr);
  Sleep(300);
  type_key('Y');
  CHECK_EQ(run.exit_code(), 1);
  DestroyWindow(other);
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

// Help > About names the program and its version, over the running window.
void about_box_shows_the_version() {
  norvi_run run("about");
  prepare_folder(run, example_input);
  write_whole_file(run.file("notepad.hold"), "");
  CHECK(run.start());
  CHECK(run.calls_logged("notepad norvi.d\r\n"));
  PostMessageA(run.frame, WM_COMMAND, about_command, 0);
  const HWND about = run.box(title);
  CHECK(about != nullptr);
  CHECK_EQ(box_text(about), std::string("norvi " NORVI_VERSION "\n" NORVI_DESCRIPTION));
  if (take_screenshot) {
    write_whole_file(work_folder + "\\about-shown", "");
    wait_for([] { return exists(work_folder + "\\about-shot"); });
  }
  press(about, IDOK);
  DeleteFileA(run.file("notepad.hold").c_str());
  CHECK_EQ(run.exit_code(), 0);
}

// --help, -h and /? show the usage in a box, --version the version, without
// a frame window and without touching a file; other arguments are ignored,
// as shortcuts and file associations pass their own.
void command_line_texts_in_a_box() {
  std::string usage(norvi::host::usage_text());
  std::string version = norvi::host::version_text();
  usage.pop_back();  // the box shows no empty last line
  version.pop_back();
  const struct {
    const char* arguments;
    const std::string& text;
  } cases[] = {{"--help", usage}, {"-h", usage}, {"/?", usage}, {"--version", version}};
  int number = 0;
  for (const auto& each : cases) {
    std::printf("  norvi.exe %s\n", each.arguments);
    norvi_run run("command-line-" + std::to_string(++number));
    prepare_folder(run, nullptr);
    CHECK(run.start(each.arguments, false));
    const HWND box = run.box(title);
    CHECK(box != nullptr);
    CHECK_EQ(box_text(box), each.text);
    CHECK(top_window(run.process.dwProcessId, frame_class, nullptr) == nullptr);
    press(box, IDOK);
    CHECK_EQ(run.exit_code(), 0);
    WIN32_FIND_DATAA found{};
    const HANDLE search = FindFirstFileA((run.folder + "\\*.*").c_str(), &found);
    int entries = 0;
    if (search != INVALID_HANDLE_VALUE) {
      do {
        if (std::string(found.cFileName) != "." && std::string(found.cFileName) != "..") ++entries;
      } while (FindNextFileA(search, &found));
      FindClose(search);
    }
    CHECK_EQ(entries, 0);
  }
  norvi_run ignored("command-line-ignored");
  prepare_folder(ignored, example_input);
  CHECK(ignored.start("norvi.d --unknown"));
  CHECK_EQ(ignored.exit_code(), 0);
  CHECK_EQ(read_whole_file(ignored.file("stub-calls.log")), all_three_calls);
  CHECK_EQ(read_whole_file(ignored.file("norvi.s")), std::string(example_listing));
}

// The version resource and the icon that Explorer shows for norvi.exe.
void version_resource_and_icon() {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(norvi_path.c_str(), &ignored);
  CHECK(size > 0);
  std::vector<char> info(size);
  CHECK(GetFileVersionInfoA(norvi_path.c_str(), 0, size, info.data()));
  const auto value = [&](const char* name) {
    char* text = nullptr;
    UINT length = 0;
    const std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void**>(&text), &length) ||
        text == nullptr)
      return std::string("(none)");
    return std::string(text);
  };
  CHECK_EQ(value("ProductName"), std::string("norvi"));
  CHECK_EQ(value("ProductVersion"), std::string(NORVI_VERSION));
  CHECK_EQ(value("FileVersion"), std::string(NORVI_VERSION));
  CHECK_EQ(value("FileDescription"), std::string(NORVI_DESCRIPTION));
  CHECK_EQ(value("LegalCopyright").rfind("Copyright (c) ", 0), std::size_t{0});
  CHECK(ExtractIconExA(norvi_path.c_str(), -1, nullptr, nullptr, 0) >= 1);
}

// The frame of a norvi started by someone else (the script starts one from
// a path longer than MAX_PATH, which only Wine's loader takes, and the
// installed one through its shortcut), found by its title in any process.
// "pause" pauses its run; "close" closes it; "about" opens its About box and
// returns once it shows.
int act_on_frame_titled(const char* wanted, const std::string& action) {
  HWND frame = nullptr;
  const bool found = wait_for([&] { return (frame = FindWindowA(frame_class, wanted)) != nullptr; });
  if (!found) {
    char shown[512] = "";
    if (const HWND other = FindWindowA(frame_class, nullptr)) GetWindowTextA(other, shown, sizeof shown);
    std::printf("[FAIL] no frame titled \"%s\" (a frame is titled \"%s\")\n", wanted, shown);
    return 1;
  }
  std::printf("[ ok ] frame titled \"%s\"\n", wanted);
  if (action == "pause") {
    PostMessageA(frame, WM_COMMAND, pause_command, 0);
    return 0;
  }
  if (action == "about") {
    DWORD process = 0;
    GetWindowThreadProcessId(frame, &process);
    PostMessageA(frame, WM_COMMAND, about_command, 0);
    const HWND about = wait_for_window(process, dialog_class, wanted);
    if (about == nullptr) {
      std::printf("[FAIL] no About box\n");
      return 1;
    }
    std::printf("[ ok ] About box: %s\n", box_text(about).c_str());
    return 0;
  }
  PostMessageA(frame, WM_CLOSE, 0, 0);
  return 0;
}

// ---------------------------------------------------------------- the installer's pages

struct text_gathering {
  std::string texts;
};

BOOL CALLBACK gather_text(HWND window, LPARAM data) {
  if (IsWindowVisible(window)) {
    const std::string text = text_of(window);
    if (!text.empty()) reinterpret_cast<text_gathering*>(data)->texts += text + "\n";
  }
  return TRUE;
}

// The texts of the visible controls of a page, each on a line.
std::string texts_of_page(HWND dialog) {
  text_gathering gathering;
  EnumChildWindows(dialog, gather_text, reinterpret_cast<LPARAM>(&gathering));
  return gathering.texts;
}

bool page_shows(HWND dialog, const std::string& part) {
  return wait_for([&] { return texts_of_page(dialog).find(part) != std::string::npos; }, 20000);
}

bool check_page(HWND dialog, const char* page, const std::string& part) {
  const bool shown = page_shows(dialog, part);
  std::printf("%s %s shows \"%s\"\n", shown ? "[ ok ]" : "[FAIL]", page, part.c_str());
  if (!shown) std::printf("  it shows:\n%s", texts_of_page(dialog).c_str());
  return shown;
}

struct captioned_search {
  std::string caption;
  HWND found;
};

BOOL CALLBACK match_caption_start(HWND window, LPARAM data) {
  auto& search = *reinterpret_cast<captioned_search*>(data);
  char name[256] = "";
  GetClassNameA(window, name, sizeof name);
  if (!IsWindowVisible(window) || std::string(name) != dialog_class) return TRUE;
  GetWindowTextA(window, name, sizeof name);
  if (std::string(name).rfind(search.caption, 0) != 0) return TRUE;
  search.found = window;
  return FALSE;
}

// The setup's window, in whichever process shows it (the uninstaller runs
// from a copy of itself), by the start of its caption (the uninstaller's
// ends in a blank).
HWND setup_window(const char* caption) {
  captioned_search search{caption, nullptr};
  wait_for([&] {
    EnumWindows(match_caption_start, reinterpret_cast<LPARAM>(&search));
    return search.found != nullptr;
  });
  if (search.found == nullptr) std::printf("[FAIL] no window captioned \"%s\"\n", caption);
  return search.found;
}

// The button that goes on (Next, I Agree, Install, Finish, Uninstall, Close).
constexpr int go_on_button = IDOK;

int walk_the_installer(const char* setup, const char* caption, bool gnuplot_on_path,
                       const std::string& flags) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::string line = std::string("\"") + setup + "\"";
  if (!CreateProcessA(setup, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    std::printf("[FAIL] the installer does not start\n");
    return 1;
  }
  bool ok = true;
  const HWND dialog = setup_window(caption);
  ok = dialog != nullptr;
  const struct {
    const char* page;
    const char* shown;
  } pages[] = {
      {"the welcome page", "no administrator rights are needed"},
      {"the licence page", "MIT License"},
      {"the folder page", "Programs\\norvi"},
  };
  for (const auto& each : pages) {
    if (!ok) break;
    ok = check_page(dialog, each.page, each.shown);
    if (ok) press(dialog, go_on_button);
  }
  if (ok) ok = check_page(dialog, "the finish page", "Run norvi");
  if (ok) ok = check_page(dialog, "the finish page", "Open the examples folder");
  if (ok) ok = check_page(dialog, "the finish page", "is installed");
  if (ok) {
    const bool note = texts_of_page(dialog).find("No gnuplot was found on PATH") != std::string::npos;
    std::printf("%s the finish page %s the note that no gnuplot is on PATH\n",
                note != gnuplot_on_path ? "[ ok ]" : "[FAIL]", note ? "has" : "has not");
    ok = note != gnuplot_on_path;
    write_whole_file(flags + "\\installer-shown", "");
    wait_for([&] { return exists(flags + "\\installer-shot"); });
    press(dialog, go_on_button);
  }
  if (WaitForSingleObject(process.hProcess, patience_ms) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 99);
    ok = false;
  }
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  std::printf("%s the installer ends with %lu\n", code == 0 ? "[ ok ]" : "[FAIL]", code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return ok && code == 0 ? 0 : 1;
}

int walk_the_uninstaller(const char* uninstaller, const char* caption) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::string line = std::string("\"") + uninstaller + "\"";
  if (!CreateProcessA(uninstaller, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::printf("[FAIL] the uninstaller does not start\n");
    return 1;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  const HWND dialog = setup_window(caption);
  bool ok = dialog != nullptr && check_page(dialog, "the uninstaller's page", "Your work stays");
  if (ok) {
    press(dialog, go_on_button);
    // The button reads Close from the start of the work; it is enabled at its end.
    ok = wait_for([&] {
      const HWND button = GetDlgItem(dialog, go_on_button);
      return IsWindowEnabled(button) && text_of(button).find("Close") != std::string::npos;
    });
    std::printf("%s the uninstaller ends its work with Close\n", ok ? "[ ok ]" : "[FAIL]");
  }
  if (ok) {
    // A press while the last step still finishes goes unheard: pressed again
    // until the window goes.
    ok = wait_for([&] {
      press(dialog, go_on_button);
      return wait_for([&] { return !IsWindow(dialog); }, 1000);
    });
    std::printf("%s the uninstaller's window closes\n", ok ? "[ ok ]" : "[FAIL]");
  }
  return ok ? 0 : 1;
}

int print_manifest(const char* program) {
  const HMODULE module =
      LoadLibraryExA(program, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) return 1;
  const HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));  // RT_MANIFEST
  const HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr) {
    FreeLibrary(module);
    return 1;
  }
  std::fwrite(bytes, 1, SizeofResource(module, found), stdout);
  FreeLibrary(module);
  return 0;
}

// Puts the stand-ins first on PATH for every run (norvi inherits it).
void put_stubs_on_path(const std::string& stub_folder) {
  char old_path[32768] = "";
  GetEnvironmentVariableA("PATH", old_path, sizeof old_path);
  const std::string path = stub_folder + ";" + old_path;
  SetEnvironmentVariableA("PATH", path.c_str());
}

std::string full_path(const char* name) {
  char path[MAX_PATH] = "";
  GetFullPathNameA(name, MAX_PATH, path, nullptr);
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--frame-titled") return act_on_frame_titled(argv[2], argv[3]);
  if (argc == 3 && std::string(argv[1]) == "--manifest") return print_manifest(argv[2]);
  if (argc == 6 && std::string(argv[1]) == "--installer")
    return walk_the_installer(argv[2], argv[3], std::string(argv[4]) == "gnuplot", argv[5]);
  if (argc == 4 && std::string(argv[1]) == "--uninstaller") return walk_the_uninstaller(argv[2], argv[3]);
  if (argc < 4) {
    std::printf("usage: drive_norvi <norvi.exe> <stub folder> <work folder> [--screenshot]\n");
    return 2;
  }
  norvi_path = full_path(argv[1]);
  put_stubs_on_path(full_path(argv[2]));
  work_folder = full_path(argv[3]);
  take_screenshot = argc > 4 && std::string(argv[4]) == "--screenshot";
  CreateDirectoryA(work_folder.c_str(), nullptr);
  return norvi::small_test::run_cases({
      {"normal run closes by itself", normal_run_closes_by_itself},
      {"long listing replaces a longer old one", long_listing_replaces_a_longer_old_one},
      {"missing input reports, Yes ends with 1", missing_input_reports_and_yes_ends_with_one},
      {"floating-point report, No, then close", floating_point_report_then_no_then_close},
      {"closing while the editor runs ends with 0", closing_while_the_editor_runs_ends_with_zero},
      {"pause holds the run until Resume", pause_holds_the_run_until_resume},
      {"listing held by another program", listing_held_by_another_program},
      {"closing while rows are written keeps beginnings", closing_while_rows_are_written_keeps_beginnings},
      {"boxes take the keyboard at once", boxes_take_the_keyboard_at_once},
      {"About box shows the version", about_box_shows_the_version},
      {"version resource and icon", version_resource_and_icon},
      {"command-line texts in a box", command_line_texts_in_a_box},
  });
}
