// The window host on POSIX: the terminal is the window.
//
// With a controlling terminal the title goes to the terminal's title bar,
// the state text is shown as a line ("norvi: Running"), and every message
// box is drawn there and answered there. Without one (a pipe, cron, a CI
// job) every box is written to standard error and answered at once with its
// first button, so such a run never waits for anybody.
//
// The first thread keeps the message loop: it waits, through poll, for the
// worker's requests (close the window, keep it open) and for the signals that
// close the window (SIGHUP, SIGINT, SIGTERM). Those signals are blocked in
// every thread and read from a descriptor of their own (posix_system.h), so
// no code runs in a handler.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "host/failure.h"
#include "host/posix_system.h"
#include "host/window.h"

namespace norvi::host {
namespace {

// ---------------------------------------------------------------- texts

constexpr std::string_view ok_prompt = "Press Enter for OK: ";
constexpr std::string_view question_prompt = "Type y for Yes or n for No (Enter for No): ";
constexpr std::string_view close_prompt = "The window stays open. Press Enter to close the window.";
// The xterm title stack: the terminal's own title is kept at the start and
// given back at the end. Terminals without the stack ignore both.
constexpr std::string_view push_title = "\x1b[22;0t";
constexpr std::string_view pop_title = "\x1b[23;0t";

// ---------------------------------------------------------------- state

// -1 without a terminal.
int terminal = -1;
std::mutex terminal_lock;

// The worker's requests to the message loop travel through this pipe.
int request_reader = -1;
int request_writer = -1;
int closing_signals_fd = -1;

// Without a standard error nothing is written there: its number may since
// have been given to another file.
bool standard_error_open = true;

// Set while the terminal's own title waits on its stack; whichever thread
// ends the process first gives it back.
std::atomic<bool> title_pushed{false};

// ---------------------------------------------------------------- output

// False when not every byte could be written.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;  // nobody is listening any more; mostly nothing to do about it
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// Control bytes in a text from outside (the executable's name) must not
// reach the terminal as commands.
char printable_byte(char byte) {
  return static_cast<unsigned char>(byte) < 0x20 || byte == 0x7f ? '?' : byte;
}

std::string printable(std::string_view text) {
  std::string shown(text);
  for (char& byte : shown) byte = printable_byte(byte);
  return shown;
}

// The same without taking memory, for what must be shown when memory is short.
void write_printable(int fd, std::string_view text) {
  char piece[256];
  while (!text.empty()) {
    const size_t count = std::min(text.size(), sizeof piece);
    for (size_t i = 0; i < count; ++i) piece[i] = printable_byte(text[i]);
    write_all(fd, std::string_view(piece, count));
    text.remove_prefix(count);
  }
}

// The lines of a box text: a line feed breaks the line, with or without a
// carriage return before it.
template <typename Visit>
void for_each_line(std::string_view text, Visit&& visit) {
  for (;;) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    visit(line);
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

// ---------------------------------------------------------------- title

bool terminal_takes_escapes() {
  const char* type = std::getenv("TERM");
  return type != nullptr && *type != '\0' && std::string_view(type) != "dumb";
}

// ---------------------------------------------------------------- boxes

enum class box_buttons { ok, yes_no };
enum class box_answer { ok, yes, no };

// A frame of width inner + 2: the caption in its top edge, the text lines
// indented by three, the buttons centred below them.
std::string drawn_box(std::string_view caption, std::string_view text, box_buttons buttons) {
  const std::string_view button_row = buttons == box_buttons::ok ? "[ OK ]" : "[ Yes ]   [ No ]";
  size_t inner = std::max(button_row.size(), caption.size() + 2);
  for_each_line(text, [&](std::string_view line) { inner = std::max(inner, line.size()); });
  inner += 6;

  std::string box = "\r\n";
  const auto add_row = [&](std::string_view line, size_t left) {
    box += '|';
    box.append(left, ' ');
    box += printable(line);
    box.append(inner - left - line.size(), ' ');
    box += "|\r\n";
  };
  box += "+- ";
  box += printable(caption);
  box += ' ';
  box.append(inner - caption.size() - 3, '-');
  box += "+\r\n";
  add_row("", 0);
  for_each_line(text, [&](std::string_view line) { add_row(line, 3); });
  add_row("", 0);
  add_row(button_row, (inner - button_row.size()) / 2);
  box += '+';
  box.append(inner, '-');
  box += "+\r\n";
  return box;
}

// One line typed on the terminal, without its end; false at its end or
// when it is gone.
bool read_terminal_line(std::string& line) {
  line.clear();
  for (;;) {
    char byte;
    const ssize_t got = read(terminal, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    if (byte == '\n' || byte == '\r') return true;
    line += byte;
  }
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool is_word(std::string_view typed, std::string_view word) {
  if (typed.size() != word.size()) return false;
  for (size_t i = 0; i < typed.size(); ++i) {
    char c = typed[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

box_answer ask_on_terminal(std::string_view caption, std::string_view text, box_buttons buttons) {
  std::lock_guard guard(terminal_lock);
  write_all(terminal, drawn_box(caption, text, buttons));
  std::string line;
  if (buttons == box_buttons::ok) {
    write_all(terminal, ok_prompt);
    read_terminal_line(line);
    return box_answer::ok;
  }
  for (;;) {
    write_all(terminal, question_prompt);
    if (!read_terminal_line(line)) return box_answer::no;  // the default button
    const std::string_view typed = trimmed(line);
    if (typed.empty() || is_word(typed, "n") || is_word(typed, "no")) return box_answer::no;
    if (is_word(typed, "y") || is_word(typed, "yes")) return box_answer::yes;
  }
}

// The box as plain lines: the caption, the text, the buttons. Written in
// pieces, so that a report made when memory is short still shows.
void write_plain_box(int fd, std::string_view caption, std::string_view text, box_buttons buttons) {
  write_all(fd, caption);
  write_all(fd, "\n");
  for_each_line(text, [&](std::string_view line) {
    write_all(fd, line);
    write_all(fd, "\n");
  });
  write_all(fd, buttons == box_buttons::ok ? "[OK]\n\n" : "[Yes]\n\n");
}

// Nobody can answer: the box goes to standard error and its first button
// is taken.
box_answer answer_on_standard_error(std::string_view caption, std::string_view text, box_buttons buttons) {
  if (standard_error_open) write_plain_box(STDERR_FILENO, caption, text, buttons);
  return buttons == box_buttons::ok ? box_answer::ok : box_answer::yes;
}

box_answer show_box(std::string_view caption, std::string_view text, box_buttons buttons) {
  if (terminal < 0) return answer_on_standard_error(caption, text, buttons);
  try {
    return ask_on_terminal(caption, text, buttons);
  } catch (const std::bad_alloc&) {
    // Too short of memory to draw the frame: the box as plain lines, and
    // its first button, as nobody could type an answer into a box not drawn.
    std::lock_guard guard(terminal_lock);
    write_plain_box(terminal, caption, text, buttons);
    return buttons == box_buttons::ok ? box_answer::ok : box_answer::yes;
  }
}

// The one place where a system error of the window becomes a failure
// number: memory or a thread that cannot be had, descriptors that are short,
// or the window failing otherwise.
int window_failure_of(int error) {
  switch (error) {
    case ENOMEM:
    case EAGAIN:
      return failure::out_of_memory;
    case EMFILE:
    case ENFILE:
      return failure::open_too_many_files;
    default:
      return failure::window_failure;
  }
}

// ---------------------------------------------------------------- the loop

enum class request_kind : int { close_window, keep_open };
struct host_request {
  request_kind kind;
  int quit_code;
};

// The first thread waits for every request: one that cannot be sent would
// leave the process waiting for good, so it ends the process instead.
void post_request(request_kind kind, int quit_code = 0) {
  const host_request request{kind, quit_code};
  // Smaller than PIPE_BUF: written whole or not at all.
  for (;;) {
    if (write(request_writer, &request, sizeof request) == static_cast<ssize_t>(sizeof request)) return;
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EAGAIN) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    report_window_failure(window_failure_of(error));
  }
}

sigset_t closing_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGHUP, SIGINT, SIGTERM}) sigaddset(&set, signal);
  return set;
}

// A standard descriptor that the process was started without would be taken
// by the first file it opens (the request pipe, a data file), and what is
// meant for the standard error would go there: each is opened on /dev/null.
void guard_standard_descriptors() {
  for (int standard = STDIN_FILENO; standard <= STDERR_FILENO; ++standard) {
    if (fcntl(standard, F_GETFD) >= 0 || errno != EBADF) continue;
    const int opened = open("/dev/null", O_RDWR);
    if (opened == standard) continue;
    if (opened >= 0) close(opened);
    if (standard == STDERR_FILENO) standard_error_open = false;
  }
}

// The host's own descriptors stay clear of the standard ones, even where
// /dev/null could not stand in for a closed one.
int above_standard(int descriptor) {
  if (descriptor < 0 || descriptor > STDERR_FILENO) return descriptor;
  const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(descriptor);
  return moved;
}

// The window's resources: the request pipe and the closing signals' reader,
// with the closing signals blocked in this thread and so in every thread it
// starts. Returns 0, or the system's error when one cannot be had.
int create_window() {
  const sigset_t signals = closing_signals();
  if (const int error = pthread_sigmask(SIG_BLOCK, &signals, nullptr)) return error;
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return errno;
  for (const int end : pipe_ends)
    if (fcntl(end, F_SETFD, FD_CLOEXEC) != 0) return errno;
  request_reader = above_standard(pipe_ends[0]);
  if (request_reader < 0) return errno;
  request_writer = above_standard(pipe_ends[1]);
  if (request_writer < 0) return errno;
  closing_signals_fd = above_standard(open_signal_reader(signals));
  if (closing_signals_fd < 0) return errno;
  // A reader that went away (standard error into a closed pipe) must not
  // end the process before its exit code is set.
  std::signal(SIGPIPE, SIG_IGN);
  // A write beyond the file size limit fails with its report instead.
  std::signal(SIGXFSZ, SIG_IGN);
  terminal = above_standard(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  return 0;
}

void show_title() {
  if (terminal < 0 || !terminal_takes_escapes()) return;
  std::lock_guard guard(terminal_lock);
  write_all(terminal, std::string(push_title) + "\x1b]0;" + printable(window_title()) + "\x07");
  title_pushed = true;
}

// Not under the terminal's lock: the process may end while a box waits for
// its answer under it. One write of a few bytes does not tear a line.
void give_title_back() {
  if (title_pushed.exchange(false)) write_all(terminal, pop_title);
}

// A terminal line typed while the window stays open closes it; so does the
// terminal's end.
bool close_typed() {
  char bytes[256];
  const ssize_t got = read(terminal, bytes, sizeof bytes);
  if (got < 0) return errno != EINTR && errno != EAGAIN;
  if (got == 0) return true;
  return std::string_view(bytes, static_cast<size_t>(got)).find_first_of("\r\n") != std::string_view::npos;
}

// One read of a whole message from the signal descriptor or the request
// pipe, which the loop has seen ready; a failure other than an interruption
// leaves the loop unable to go on.
bool read_message(int fd, void* into, size_t size) {
  const ssize_t got = read(fd, into, size);
  if (got == static_cast<ssize_t>(size)) return true;
  if (got < 0 && errno != EINTR && errno != EAGAIN) report_window_failure(window_failure_of(errno));
  if (got >= 0) report_window_failure(failure::window_failure);
  return false;
}

// Returns the quit code; a closing signal ends the process from here. A loop
// that cannot wait any more ends the process with a report: the run could
// neither be closed nor finish.
int run_message_loop() {
  bool staying_open = false;
  for (;;) {
    pollfd watched[3] = {{closing_signals_fd, POLLIN, 0}, {request_reader, POLLIN, 0}, {terminal, POLLIN, 0}};
    const nfds_t count = staying_open ? 3 : 2;
    if (poll(watched, count, -1) < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      report_window_failure(window_failure_of(error));
    }
    if (watched[0].revents & POLLIN) {
      const int closing = read_signal(closing_signals_fd);
      if (closing < 0) report_window_failure(window_failure_of(errno));
      if (closing > 0) end_process(128 + closing);
    }
    if (watched[1].revents & POLLIN) {
      host_request request;
      if (read_message(request_reader, &request, sizeof request)) {
        if (request.kind == request_kind::close_window) return request.quit_code;
        if (terminal < 0) return 0;  // nobody could close it later
        staying_open = true;
        std::lock_guard guard(terminal_lock);
        write_all(terminal, close_prompt);
        write_all(terminal, "\r\n");
      }
    }
    if (staying_open && (watched[2].revents & (POLLIN | POLLHUP | POLLERR)) && close_typed()) return 0;
  }
}

}  // namespace

// The terminal has no State menu: nothing ever pauses the run.
void wait_while_paused() {}

void run_window_host(worker_body body) {
  guard_standard_descriptors();
  take_window_title(executable_path(), "/");
  // Without its window the run never starts, and the process says why.
  if (const int error = create_window()) report_window_failure(window_failure_of(error));
  show_title();
  set_run_state(run_state::running);
  set_exit_behaviour(static_cast<int>(exit_behaviour::ask));
  try {
    // The worker runs one priority step below the first thread, where the
    // system lets it (a nice value of 19 has no step below).
    const int first_thread_nice = own_thread_nice();
    std::thread([body, first_thread_nice] {
      set_own_thread_nice(first_thread_nice + 1);
      body();
    }).detach();
  } catch (const std::system_error& refused) {
    report_window_failure(window_failure_of(refused.code().value()));
  } catch (const std::bad_alloc&) {
    report_window_failure(failure::out_of_memory);
  }
  // The worker may still be running: the process ends without returning
  // through main, whose static destructors would pull its data away.
  end_process(run_message_loop());
}

void set_run_state(run_state state) {
  if (terminal < 0) return;
  std::lock_guard guard(terminal_lock);
  write_printable(terminal, window_title());
  write_all(terminal, ": ");
  write_printable(terminal, text_of(state));
  write_all(terminal, "\r\n");
}

bool ask_whether_to_close(std::string_view question) {
  return show_box(window_title(), question, box_buttons::yes_no) == box_answer::yes;
}

void keep_window_open() { post_request(request_kind::keep_open); }

void close_window() { post_request(request_kind::close_window, 0); }

void show_report_box(std::string_view text) {
  show_box(text_of(host_text::report_caption), text, box_buttons::ok);
}

// The console host takes arguments as GNU programs do: the answers on
// standard output, a refused argument on standard error.
argument_rules host_argument_rules() {
  return {.slash_question_is_help = false, .other_arguments_refused = true};
}

bool show_program_text(std::string_view text) {
  errno = 0;
  if (write_all(STDOUT_FILENO, text)) return true;
  const int error = errno != 0 ? errno : EIO;
  write_all(STDERR_FILENO, "norvi: standard output: " + std::string(std::strerror(error)) + "\n");
  return false;
}

void show_refusal(std::string_view text) { write_all(STDERR_FILENO, text); }

void end_process(int exit_code) {
  run_exit_hook_once();
  give_title_back();
  std::fflush(stderr);
  // Other threads still run: no static destructors, no exit handlers.
  std::_Exit(exit_code);
}

void park_thread() {
  for (;;) pause();
}

}  // namespace norvi::host
