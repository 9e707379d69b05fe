// What every window host shares: the exit behaviour, the exit hook, the
// host's fixed texts and the title taken from the executable's name.
#include "host/window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <thread>

namespace norvi::host {
namespace {

struct host_text_entry {
  host_text text;
  std::string_view value;
};

constexpr host_text_entry host_texts[] = {
    {host_text::report_caption, "run-time error "},
    {host_text::running, "Running"},
    {host_text::paused, "Paused"},
    {host_text::finished, "Finished"},
    {host_text::question_head, "Program Terminated with exit code "},
    {host_text::question_tail, "Exit Window?"},
    {host_text::fallback_title, "norvi"},
};

std::atomic<exit_behaviour> behaviour_in_force{exit_behaviour::ask};

std::atomic<exit_hook> installed_hook{nullptr};
std::atomic<bool> hook_claimed{false};
std::atomic<bool> hook_finished{false};
std::atomic<std::thread::id> hook_thread{};
constexpr auto hook_patience = std::chrono::seconds(2);

// Room for any file name; kept without memory of its own, so that a report
// made when memory is short still has its caption.
char title[256] = "";
std::size_t title_length = 0;

}  // namespace

std::string_view text_of(host_text text) {
  for (const host_text_entry& entry : host_texts)
    if (entry.text == text) return entry.value;
  return {};
}

std::string_view text_of(run_state state) {
  switch (state) {
    case run_state::running:
      return text_of(host_text::running);
    case run_state::paused:
      return text_of(host_text::paused);
    case run_state::finished:
      return text_of(host_text::finished);
  }
  return {};
}

std::string exit_question(int exit_code) {
  std::string question(text_of(host_text::question_head));
  question += std::to_string(exit_code);
  question += '\n';
  question += text_of(host_text::question_tail);
  return question;
}

std::string title_from_executable_path(std::string_view path, std::string_view separators) {
  std::string_view name = path;
  const std::size_t separator = name.find_last_of(separators);
  if (separator != std::string_view::npos) name.remove_prefix(separator + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name.empty() ? text_of(host_text::fallback_title) : name);
}

int set_exit_behaviour(int value) {
  if (value < static_cast<int>(exit_behaviour::ask) || value > static_cast<int>(exit_behaviour::stay_open))
    return -1;
  behaviour_in_force = static_cast<exit_behaviour>(value);
  return 0;
}

void set_exit_behaviour(exit_behaviour behaviour) { behaviour_in_force = behaviour; }

exit_behaviour current_exit_behaviour() { return behaviour_in_force.load(); }

void take_window_title(std::string_view executable_path, std::string_view separators) {
  std::string taken;
  try {
    taken = title_from_executable_path(executable_path, separators);
  } catch (const std::bad_alloc&) {
    taken = text_of(host_text::fallback_title);  // short enough to need no memory
  }
  title_length = std::min(taken.size(), sizeof title - 1);
  std::memcpy(title, taken.data(), title_length);
  title[title_length] = '\0';
}

std::string_view window_title() {
  return title_length == 0 ? text_of(host_text::fallback_title) : std::string_view(title, title_length);
}

void end_run(int exit_code) {
  wait_while_paused();
  switch (current_exit_behaviour()) {
    case exit_behaviour::ask:
      if (!ask_whether_to_close(exit_question(exit_code))) {
        keep_window_open();
        park_thread();
      }
      break;
    case exit_behaviour::close:
      break;
    case exit_behaviour::stay_open:
      keep_window_open();
      return;
  }
  if (exit_code != 0) end_process(exit_code);
  close_window();
}

void install_exit_hook(exit_hook hook) { installed_hook = hook; }

void run_exit_hook_once() {
  if (!hook_claimed.exchange(true)) {
    hook_thread = std::this_thread::get_id();
    if (const exit_hook hook = installed_hook.load()) hook();
    hook_finished = true;
    return;
  }
  // A report while the hook closes the files ends the process from inside it.
  if (hook_thread.load() == std::this_thread::get_id()) return;
  const auto give_up = std::chrono::steady_clock::now() + hook_patience;
  while (!hook_finished.load() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace norvi::host
