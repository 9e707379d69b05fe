// The window seam on Win32: a frame window with its menu bar, an empty
// multiple-document client area and a status bar that shows the state of the
// run. The first thread owns the window and its message loop; the worker
// thread runs the pass and talks to the window only by posted messages and by
// message boxes owned by the frame.
#include <windows.h>
// The common controls need the definitions of windows.h first.
#include <commctrl.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "host/failure.h"
#include "host/window.h"
#include "host/window_win32.h"
#include "norvi_version.h"

namespace norvi::host {
namespace {

constexpr char frame_class_name[] = "NorviFrame";

// Posted by the worker: the state text has changed.
constexpr UINT state_text_changed = WM_APP + 1;

constexpr int client_area_id = 1;
constexpr int status_bar_id = 2;
constexpr int state_pane_width = 160;
// The program icon in the executable's resources; without it the system's.
constexpr WORD program_icon = 1;
constexpr char about_text[] = "norvi " NORVI_VERSION "\n" NORVI_DESCRIPTION;

struct menu_item {
  const char* menu;  // starts a new menu when set
  UINT command;
  const char* text;
  UINT flags;
};

// The host's menu bar. Of its commands only Pause and Resume touch the run.
constexpr menu_item menu_bar_items[] = {
    {"&File", command_exit, "E&xit", MF_STRING},
    {"&Edit", command_copy, "&Copy", MF_STRING | MF_GRAYED},
    {"&View", command_status_bar, "&Status Bar", MF_STRING | MF_CHECKED | MF_GRAYED},
    {"&State", command_pause, "&Pause", MF_STRING},
    {nullptr, command_resume, "&Resume", MF_STRING},
    {"&Window", command_cascade, "&Cascade", MF_STRING},
    {nullptr, command_tile, "&Tile", MF_STRING},
    {nullptr, command_arrange_icons, "&Arrange Icons", MF_STRING},
    {"&Help", command_about, "&About", MF_STRING},
};

HWND frame = nullptr;
HWND client_area = nullptr;
HWND status_bar = nullptr;
HMENU window_menu = nullptr;
DWORD first_thread_id = 0;
worker_body worker = nullptr;
// Set once the frame is destroyed: boxes then have no owner, and nobody is
// left to ask whether to close it.
std::atomic<bool> frame_gone{false};

// The state the run has set, and whether the user has paused it; the status
// bar shows "Paused" over the run's own state while paused. A slim lock:
// nothing here is torn down while the worker lives.
SRWLOCK state_lock = SRWLOCK_INIT;
run_state state_of_run = run_state::running;
bool paused = false;
// Signalled while the run may go on; the worker waits on it at its pause points.
HANDLE run_may_go = nullptr;

// The one place where a system error of the window becomes a failure
// number: memory or a thread that cannot be had, handles that are short, or
// the window failing otherwise.
int window_failure_of(DWORD code) {
  switch (code) {
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NOT_ENOUGH_QUOTA:
    case ERROR_MAX_THRDS_REACHED:
      return failure::out_of_memory;
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_NO_MORE_USER_HANDLES:
      return failure::open_too_many_files;
    default:
      return failure::window_failure;
  }
}

bool on_first_thread() { return first_thread_id != 0 && GetCurrentThreadId() == first_thread_id; }

// The executable's full path, however long: the buffer grows until the
// name fits (a full buffer means it was cut). Empty when it cannot be had.
std::string executable_path() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) return path.substr(0, length);
    if (path.size() >= 32768) return {};  // longer than any path the system takes
    path.resize(path.size() * 2);
  }
}

void copy_text(char* into, std::size_t room, std::string_view text) {
  const std::size_t length = text.size() < room ? text.size() : room - 1;
  std::memcpy(into, text.data(), length);
  into[length] = '\0';
}

void take_title_from_executable() {
  try {
    take_window_title(executable_path(), "\\/");
  } catch (const std::bad_alloc&) {
    take_window_title({}, "\\/");  // the fallback title
  }
}

// The title as the system's calls take it: window_title() ends in a zero byte.
const char* title_text() { return window_title().data(); }

// On the first thread: puts the state text into the status bar's left pane.
void show_state_text() {
  char shown[64];
  AcquireSRWLockShared(&state_lock);
  copy_text(shown, sizeof shown, text_of(paused ? run_state::paused : state_of_run));
  ReleaseSRWLockShared(&state_lock);
  if (status_bar != nullptr) SendMessageA(status_bar, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(shown));
}

bool run_is_running() { return !paused && state_of_run == run_state::running; }

// Pause holds the worker at its next pause point (it is never suspended
// where it might hold a lock); Resume lets it go on.
void pause_run() {
  AcquireSRWLockExclusive(&state_lock);
  const bool pausing = run_is_running();
  if (pausing) paused = true;
  ReleaseSRWLockExclusive(&state_lock);
  if (!pausing) return;
  ResetEvent(run_may_go);
  show_state_text();
}

void resume_run() {
  AcquireSRWLockExclusive(&state_lock);
  const bool resuming = paused;
  paused = false;
  ReleaseSRWLockExclusive(&state_lock);
  if (!resuming) return;
  SetEvent(run_may_go);
  show_state_text();
}

void enable_state_commands(HMENU menu) {
  AcquireSRWLockShared(&state_lock);
  const bool can_pause = run_is_running();
  const bool can_resume = paused;
  ReleaseSRWLockShared(&state_lock);
  EnableMenuItem(menu, command_pause, MF_BYCOMMAND | (can_pause ? MF_ENABLED : MF_GRAYED));
  EnableMenuItem(menu, command_resume, MF_BYCOMMAND | (can_resume ? MF_ENABLED : MF_GRAYED));
}

HMENU build_menu_bar() {
  const HMENU bar = CreateMenu();
  if (bar == nullptr) return nullptr;
  HMENU menu = nullptr;
  for (const menu_item& item : menu_bar_items) {
    if (item.menu != nullptr) {
      menu = CreatePopupMenu();
      if (menu == nullptr || !AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(menu), item.menu)) {
        DestroyMenu(bar);
        return nullptr;
      }
      if (item.command == command_cascade) window_menu = menu;
    }
    AppendMenuA(menu, item.flags, item.command, item.text);
  }
  return bar;
}

// The DPI of the frame's monitor, where the system tells it (Windows 10 from
// 1607 on), else the system's own.
UINT dpi_of(HWND window) {
  using dpi_for_window = UINT(WINAPI*)(HWND);
  static const auto dpi_for = reinterpret_cast<dpi_for_window>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
  if (dpi_for != nullptr) return dpi_for(window);
  const HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

// The state pane's width is given at 96 DPI, and scaled to the monitor's.
void set_state_pane(UINT dpi) {
  int pane_ends[] = {MulDiv(state_pane_width, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI), -1};
  SendMessageA(status_bar, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(pane_ends));
}

bool create_children(HWND window, HINSTANCE instance) {
  CLIENTCREATESTRUCT client{window_menu, first_child_window};
  client_area = CreateWindowExA(WS_EX_CLIENTEDGE, "MDICLIENT", nullptr,
                                WS_CHILD | WS_CLIPCHILDREN | WS_VSCROLL | WS_HSCROLL | WS_VISIBLE, 0, 0, 0, 0,
                                window, reinterpret_cast<HMENU>(client_area_id), instance, &client);
  status_bar = CreateWindowExA(0, STATUSCLASSNAMEA, "", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0, 0,
                               window, reinterpret_cast<HMENU>(status_bar_id), instance, nullptr);
  if (client_area == nullptr || status_bar == nullptr) return false;
  set_state_pane(dpi_of(window));
  return true;
}

void lay_out(HWND window) {
  SendMessageA(status_bar, WM_SIZE, 0, 0);
  RECT inside{};
  RECT bar{};
  GetClientRect(window, &inside);
  GetWindowRect(status_bar, &bar);
  const int client_height = inside.bottom - (bar.bottom - bar.top);
  MoveWindow(client_area, 0, 0, inside.right, client_height > 0 ? client_height : 0, TRUE);
}

// Shared: loaded once, kept by the system for the life of the process.
HICON program_icon_of(HINSTANCE instance, int size) {
  return static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(program_icon), IMAGE_ICON, size, size,
                                       LR_DEFAULTCOLOR | LR_SHARED));
}

void show_about_box(HWND window) {
  MSGBOXPARAMSA about{};
  about.cbSize = sizeof about;
  about.hwndOwner = window;
  about.hInstance = GetModuleHandleA(nullptr);
  about.lpszText = about_text;
  about.lpszCaption = title_text();
  about.dwStyle = MB_OK;
  if (program_icon_of(about.hInstance, 0) != nullptr) {
    about.dwStyle |= MB_USERICON;
    about.lpszIcon = MAKEINTRESOURCEA(program_icon);
  } else {
    about.dwStyle |= MB_ICONINFORMATION;
  }
  MessageBoxIndirectA(&about);
}

bool carry_out_command(HWND window, UINT command) {
  switch (command) {
    case command_exit:
      PostMessageA(window, WM_CLOSE, 0, 0);
      return true;
    case command_pause:
      pause_run();
      return true;
    case command_resume:
      resume_run();
      return true;
    case command_cascade:
      SendMessageA(client_area, WM_MDICASCADE, 0, 0);
      return true;
    case command_tile:
      SendMessageA(client_area, WM_MDITILE, MDITILE_VERTICAL, 0);
      return true;
    case command_arrange_icons:
      SendMessageA(client_area, WM_MDIICONARRANGE, 0, 0);
      return true;
    case command_about:
      show_about_box(window);
      return true;
    default:
      return false;
  }
}

LRESULT CALLBACK frame_procedure(HWND window, UINT message, WPARAM word, LPARAM data) {
  switch (message) {
    case WM_CREATE:
      frame = window;
      return create_children(window, reinterpret_cast<CREATESTRUCTA*>(data)->hInstance) ? 0 : -1;
    case WM_SIZE:
      if (status_bar != nullptr && client_area != nullptr) lay_out(window);
      return 0;
    case WM_INITMENUPOPUP:
      enable_state_commands(reinterpret_cast<HMENU>(word));
      break;
    case WM_COMMAND:
      if (carry_out_command(window, LOWORD(word))) return 0;
      break;
    case state_text_changed:
      show_state_text();
      return 0;
    case WM_DPICHANGED: {
      // Moved to a monitor of another DPI (the manifest makes the program
      // aware of each monitor's): the frame takes the size that the system
      // suggests there, and the state pane its width at that DPI.
      const RECT& suggested = *reinterpret_cast<const RECT*>(data);
      SetWindowPos(window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                   suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
      if (status_bar != nullptr) set_state_pane(HIWORD(word));
      return 0;
    }
    case WM_DESTROY:
      frame_gone = true;
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefFrameProcA(window, client_area, message, word, data);
}

bool create_frame() {
  const HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSEXA frame_class{};
  frame_class.cbSize = sizeof frame_class;
  frame_class.lpfnWndProc = frame_procedure;
  frame_class.hInstance = instance;
  frame_class.hIcon = program_icon_of(instance, GetSystemMetrics(SM_CXICON));
  frame_class.hIconSm = program_icon_of(instance, GetSystemMetrics(SM_CXSMICON));
  if (frame_class.hIcon == nullptr)
    frame_class.hIcon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
  frame_class.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  frame_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
  frame_class.lpszClassName = frame_class_name;
  if (RegisterClassExA(&frame_class) == 0) return false;
  const HMENU menu_bar = build_menu_bar();
  if (menu_bar == nullptr) return false;
  if (CreateWindowExA(0, frame_class_name, title_text(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, menu_bar, instance,
                      nullptr) == nullptr) {
    frame = nullptr;
    DestroyMenu(menu_bar);
    return false;
  }
  return true;
}

int startup_show_mode() {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  return (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? startup.wShowWindow : SW_SHOWDEFAULT;
}

DWORD WINAPI worker_start(void*) {
  worker();
  return 0;
}

bool start_worker() {
  DWORD id = 0;
  const HANDLE thread = CreateThread(nullptr, 0, worker_start, nullptr, CREATE_SUSPENDED, &id);
  if (thread == nullptr) return false;
  SetThreadPriority(thread, THREAD_PRIORITY_BELOW_NORMAL);
  ResumeThread(thread);
  CloseHandle(thread);
  return true;
}

int run_message_loop() {
  MSG message{};
  for (;;) {
    const BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(message.wParam);
    // A loop that cannot take messages could neither close the window nor
    // see the run finish.
    if (got == -1) report_window_failure(window_failure_of(GetLastError()));
    if (!TranslateMDISysAccel(client_area, &message)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
}

HWND box_owner() { return frame_gone.load() ? nullptr : frame; }

// The worker's boxes belong to a thread that has never had the keyboard:
// brought to the front, they take Enter at once, without a click first.
constexpr UINT box_in_front = MB_SETFOREGROUND;

// The first thread waits for this message to end the process: one that
// cannot be posted (a full message queue) is tried again for a while, then
// ends the process with a report instead of leaving it waiting for good.
void close_frame() {
  constexpr int attempts = 100;
  for (int attempt = 0; attempt < attempts && !frame_gone.load(); ++attempt) {
    if (PostMessageA(frame, WM_CLOSE, 0, 0)) return;
    Sleep(10);
  }
  if (!frame_gone.load()) report_window_failure(window_failure_of(GetLastError()));
}

}  // namespace

bool ask_whether_to_close(std::string_view question) {
  // With the frame gone the first thread is ending the process already.
  if (frame_gone.load()) park_thread();
  const std::string shown(question);
  return MessageBoxA(box_owner(), shown.c_str(), title_text(),
                     MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 | box_in_front) == IDYES;
}

// The frame stays as it is until the user closes it.
void keep_window_open() {}

void close_window() { close_frame(); }

void wait_while_paused() {
  if (run_may_go != nullptr) WaitForSingleObject(run_may_go, INFINITE);
}

void run_window_host(worker_body body) {
  worker = body;
  first_thread_id = GetCurrentThreadId();
  take_title_from_executable();
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  run_may_go = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  // Without its frame the program gives up before the run starts, and says
  // why.
  if (run_may_go == nullptr || !create_frame()) report_window_failure(window_failure_of(GetLastError()));
  ShowWindow(frame, startup_show_mode());
  UpdateWindow(frame);
  set_run_state(run_state::running);
  set_exit_behaviour(static_cast<int>(exit_behaviour::ask));
  if (!start_worker()) {
    // The window would stay open with nothing running in it.
    const DWORD code = GetLastError();
    DestroyWindow(frame);
    report_window_failure(window_failure_of(code));
  }
  // The worker may still be running: the process ends here rather than
  // through main's return, whose static destructors would run beside it.
  end_process(run_message_loop());
}

void set_run_state(run_state state) {
  AcquireSRWLockExclusive(&state_lock);
  state_of_run = state;
  ReleaseSRWLockExclusive(&state_lock);
  // The status bar belongs to the first thread; the worker never waits on it.
  if (on_first_thread())
    show_state_text();
  else if (frame != nullptr && !frame_gone.load())
    PostMessageA(frame, state_text_changed, 0, 0);
}

// A windowed program has no console: the texts asked for come in a box, and
// other arguments are ignored (shortcuts and file associations pass their
// own).
argument_rules host_argument_rules() {
  return {.slash_question_is_help = true, .other_arguments_refused = false};
}

bool show_program_text(std::string_view text) {
  take_title_from_executable();
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  const std::string shown(text);
  return MessageBoxA(nullptr, shown.c_str(), title_text(), MB_OK | MB_ICONINFORMATION | box_in_front) != 0;
}

void show_refusal(std::string_view text) {
  take_title_from_executable();
  const std::string shown(text);
  MessageBoxA(nullptr, shown.c_str(), title_text(), MB_OK | MB_ICONERROR | box_in_front);
}

void show_report_box(std::string_view text) {
  // The report may come when memory is short: no allocation here.
  char shown[2048];
  copy_text(shown, sizeof shown, text);
  MessageBoxA(box_owner(), shown, text_of(host_text::report_caption).data(),
              MB_OK | MB_ICONHAND | MB_TASKMODAL | box_in_front);
}

void end_process(int exit_code) {
  run_exit_hook_once();
  ExitProcess(static_cast<UINT>(exit_code));
}

void park_thread() {
  // The first thread has no one left to end the process for it.
  if (on_first_thread()) end_process(0);
  MSG message{};
  for (;;) {
    if (GetMessageA(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    } else {
      Sleep(INFINITE);
    }
  }
}

}  // namespace norvi::host
