// The window host in the browser: the page is the window.
//
// The program runs in a Web Worker of the page (web/page/norvi-worker.js), so
// the page's own thread plays the first thread: it keeps the window, its
// title, its status line with the state text and its boxes, and stays
// responsive while the run computes. The worker is the worker thread; the
// whole run is called here directly. Every box is a modal dialog of the page;
// while it waits for the user's answer the run is suspended (its WebAssembly
// stack set aside) and takes it up again with the answer.
//
// Closing the window (the page's close button) while the run waits for an
// answer or for a command ends the process from that wait; the exit hook
// closes the data files first, as at every end. The page ends the worker when
// the process has ended.

#include <emscripten.h>

#include <cstdio>
#include <string>

#include "host/window.h"

namespace norvi::host {
namespace {

// ---------------------------------------------------------------- the page

// The answers of a box besides OK and Yes (1); window_closed when the window
// was closed instead.
constexpr int answer_no = 2;
constexpr int window_closed = -1;

// clang-format off
EM_JS(void, page_show, (const char* kind, const char* text, int length), {
  norviPage.show(UTF8ToString(kind), norviText(HEAPU8.subarray(text, text + length)));
});
EM_ASYNC_JS(int, page_ask, (const char* caption, int caption_length, const char* text, int text_length,
                            int yes_no), {
  return await norviPage.ask(norviText(HEAPU8.subarray(caption, caption + caption_length)), norviText(HEAPU8.subarray(text, text + text_length)),
                             yes_no ? "yes-no" : "ok");
});
EM_ASYNC_JS(void, page_wait_for_close, (), {
  await norviPage.closed();
});
EM_JS(void, page_end, (int exit_code), {
  norviPage.end(exit_code);
});
EM_ASYNC_JS(void, page_hold_forever, (), {
  await new Promise(() => {});
});
EM_JS(int, page_program_name, (char* into, int room), {
  const bytes = new TextEncoder().encode(norviPage.programName());
  const length = Math.min(bytes.length, room);
  HEAPU8.set(bytes.subarray(0, length), into);
  return length;
});
// clang-format on

// ---------------------------------------------------------------- state

// What end_run asked of the window once the run is over.
enum class window_request { none, close, keep_open };
window_request request = window_request::none;

// The program's file name as the page found it.
void take_title_from_program() {
  char name[256];
  const int length = page_program_name(name, sizeof name);
  take_window_title(std::string_view(name, static_cast<std::size_t>(length)), "/");
}

int ask(std::string_view caption, std::string_view text, bool yes_no) {
  const int answer = page_ask(caption.data(), static_cast<int>(caption.size()), text.data(),
                              static_cast<int>(text.size()), yes_no ? 1 : 0);
  if (answer == window_closed) end_process(0);
  return answer;
}

void show(const char* kind, std::string_view text) {
  page_show(kind, text.data(), static_cast<int>(text.size()));
}

}  // namespace

// The page has no State menu: nothing ever pauses the run.
void wait_while_paused() {}

void run_window_host(worker_body body) {
  take_title_from_program();
  show("title", window_title());
  set_run_state(run_state::running);
  set_exit_behaviour(static_cast<int>(exit_behaviour::ask));
  body();
  // The run is over: the window closes now, or when the user closes it.
  if (request != window_request::close) page_wait_for_close();
  end_process(0);
}

void set_run_state(run_state state) { show("state", text_of(state)); }

bool ask_whether_to_close(std::string_view question) {
  return ask(window_title(), question, true) != answer_no;
}

void keep_window_open() {
  request = window_request::keep_open;
  show("keep-open", {});
}

void close_window() { request = window_request::close; }

void show_report_box(std::string_view text) { ask(text_of(host_text::report_caption), text, false); }

// The page starts the program without arguments; were it given some, the
// answers would go to the worker's console, as in a terminal.
argument_rules host_argument_rules() {
  return {.slash_question_is_help = false, .other_arguments_refused = true};
}

bool show_program_text(std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

void show_refusal(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

void end_process(int exit_code) {
  run_exit_hook_once();
  page_end(exit_code);
  // The page ends the worker; until then this run goes no further.
  for (;;) page_hold_forever();
}

// Whatever the run was doing is over; the window's close button ends the
// process, with exit code 0.
void park_thread() {
  page_wait_for_close();
  end_process(0);
}

}  // namespace norvi::host
