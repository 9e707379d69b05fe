// Whole-file helpers and a fresh working folder for the programs of the
// Windows suite.
#pragma once

#include <windows.h>

#include <string>

namespace norvi::windows_test {

// The whole content, shared with writers; "(missing)" when it cannot be opened.
inline std::string read_whole_file(const std::string& name) {
  const HANDLE file = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "(missing)";
  std::string content;
  char bytes[4096];
  DWORD count = 0;
  while (ReadFile(file, bytes, sizeof bytes, &count, nullptr) && count > 0) content.append(bytes, count);
  CloseHandle(file);
  return content;
}

inline void write_whole_file(const std::string& name, const std::string& content) {
  const HANDLE file =
      CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(file);
}

inline bool exists(const std::string& name) {
  return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A new folder named after the program and the moment, made the current one.
inline void enter_fresh_folder(const std::string& prefix) {
  const std::string folder =
      prefix + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64());
  CreateDirectoryA(folder.c_str(), nullptr);
  SetCurrentDirectoryA(folder.c_str());
}

}  // namespace norvi::windows_test
