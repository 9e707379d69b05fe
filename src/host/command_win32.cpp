// The command seam on Win32: "<interpreter> /c <text>" through the
// interpreter named by COMSPEC, or the system's own found along PATH, and a
// wait without time-out.
#include <windows.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "host/command.h"
#include "host/window.h"

namespace norvi::host {
namespace {

// Lines this long are more than the system takes.
constexpr std::size_t command_line_limit = 32764;

// Tried in this order after a name whose last component has no extension.
constexpr std::string_view program_extensions[] = {".com", ".exe", ".bat", ".cmd"};

// What one start of an interpreter gave: its exit code once it ran to its
// end, or the system's error when it could not be started.
struct attempt {
  bool ran = false;
  DWORD exit_code = 0;
  DWORD error = 0;
};

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_name_ignoring_case(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (std::size_t i = 0; i < left.size(); ++i)
    if (ascii_upper(left[i]) != ascii_upper(right[i])) return false;
  return true;
}

struct environment_block_free {
  void operator()(char* block) const { FreeEnvironmentStringsA(block); }
};

// Environment names are compared without regard to case, as the system does.
bool find_environment_value(std::string_view name, std::string& value) {
  const std::unique_ptr<char, environment_block_free> block(GetEnvironmentStringsA());
  if (!block) return false;
  for (const char* entry = block.get(); *entry != '\0'; entry += std::strlen(entry) + 1) {
    const std::string_view variable(entry);
    // Names such as "=C:" (a drive's current folder) start with '='.
    const std::size_t equals = variable.find('=', 1);
    if (equals == std::string_view::npos) continue;
    if (same_name_ignoring_case(variable.substr(0, equals), name)) {
      value.assign(variable.substr(equals + 1));
      return true;
    }
  }
  return false;
}

bool exists(const std::string& name) { return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A name without an extension in its last component names a program by
// its stem: the program extensions are tried in order.
bool locate_named_file(const std::string& name, std::string& located) {
  const std::size_t last_separator = name.find_last_of("\\/");
  const std::size_t stem_start = last_separator == std::string::npos ? 0 : last_separator + 1;
  if (name.find('.', stem_start) != std::string::npos) {
    if (!exists(name)) return false;
    located = name;
    return true;
  }
  for (const std::string_view extension : program_extensions) {
    std::string candidate = name;
    candidate += extension;
    if (exists(candidate)) {
      located = std::move(candidate);
      return true;
    }
  }
  return false;
}

bool locate_along_path(std::string_view name, std::string_view path, std::string& located) {
  while (!path.empty()) {
    const std::size_t end = path.find(';');
    const std::string_view folder = path.substr(0, end);
    path = end == std::string_view::npos ? std::string_view{} : path.substr(end + 1);
    if (folder.empty()) continue;
    std::string candidate(folder);
    if (candidate.back() != '\\' && candidate.back() != '/') candidate += '\\';
    candidate += name;
    if (locate_named_file(candidate, located)) return true;
  }
  return false;
}

// The interpreter's own name, "/c" and the text, joined with single blanks
// and no quotes.
std::string interpreter_line(std::string_view interpreter, std::string_view command) {
  std::string line(interpreter);
  line += " /c ";
  line += command;
  return line;
}

attempt start_and_wait(const std::string& program, std::string line) {
  attempt result;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    result.error = GetLastError();
    return result;
  }
  if (WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
      GetExitCodeProcess(process.hProcess, &result.exit_code))
    result.ran = true;
  else
    result.error = GetLastError();
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}

// Only a missing or forbidden COMSPEC hands over to the system's own
// interpreter; any other failure to start it is final.
bool falls_back(const attempt& tried) {
  return tried.error == ERROR_FILE_NOT_FOUND || tried.error == ERROR_PATH_NOT_FOUND ||
         tried.error == ERROR_ACCESS_DENIED;
}

const char* fallback_interpreter() {
  // The high bit of the version marks the family before NT.
  return (GetVersion() & 0x80000000u) != 0 ? "command.com" : "cmd.exe";
}

attempt run_through_interpreter(std::string_view command) {
  std::string comspec;
  if (find_environment_value("COMSPEC", comspec)) {
    std::string line = interpreter_line(comspec, command);
    if (line.size() >= command_line_limit) return {};
    const attempt tried = start_and_wait(comspec, std::move(line));
    if (tried.ran || !falls_back(tried)) return tried;
  }
  const std::string_view interpreter = fallback_interpreter();
  std::string path;
  std::string located;
  if (!find_environment_value("PATH", path) || !locate_along_path(interpreter, path, located)) return {};
  std::string line = interpreter_line(interpreter, command);
  if (line.size() >= command_line_limit) return {};
  return start_and_wait(located, std::move(line));
}

}  // namespace

int run_command_line(std::string& command) {
  try {
    const attempt result = run_through_interpreter(command);
    return result.ran && result.exit_code != 0xFFFFFFFFu ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

}  // namespace norvi::host
