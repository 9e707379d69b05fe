// A stand-in for Notepad and the plotting program. Copied under their names
// into a folder on PATH, it appends "<its name> <its arguments>" to
// stub-calls.log in the current folder; while a file "<its name>.hold" exists
// there it waits, like an editor the user has not closed yet.
#include <windows.h>

#include <string>
#include <string_view>

namespace {

std::string own_name() {
  char path[MAX_PATH] = "";
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string name(path, length);
  const std::size_t separator = name.find_last_of("\\/");
  if (separator != std::string::npos) name.erase(0, separator + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

// The command line after the program's own (possibly quoted) name.
std::string_view arguments() {
  std::string_view line = GetCommandLineA();
  std::size_t end = 0;
  if (!line.empty() && line[0] == '"') {
    end = line.find('"', 1);
    end = end == std::string_view::npos ? line.size() : end + 1;
  } else {
    end = line.find_first_of(" \t");
    if (end == std::string_view::npos) end = line.size();
  }
  line.remove_prefix(end);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

void append_call(const std::string& record) {
  const HANDLE log = CreateFileA("stub-calls.log", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(log, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
  CloseHandle(log);
}

}  // namespace

int main() {
  const std::string name = own_name();
  append_call(name + " " + std::string(arguments()) + "\r\n");
  const std::string hold = name + ".hold";
  while (GetFileAttributesA(hold.c_str()) != INVALID_FILE_ATTRIBUTES) Sleep(50);
  return 0;
}
