// The file seam on Win32: ANSI names, handles that commands inherit, and the
// system's error codes turned into the program's failure numbers.
#include "files/file_system_win32.h"

#include <windows.h>

#include <cstdint>
#include <string>

#include "files/file_system.h"
#include "host/failure.h"

namespace norvi::files {
namespace {

const win32_file_calls system_calls = {GetFileAttributesA, CreateFileA,    GetFileType,  ReadFile,
                                       WriteFile,          SetFilePointer, SetEndOfFile, CloseHandle};
win32_file_calls calls_in_use = system_calls;

HANDLE handle_of(native_handle handle) { return reinterpret_cast<HANDLE>(handle); }

// An open that fails for good is told apart by the error code of the attempt.
// Codes named nowhere here are a rejected name or parameter.
struct error_range {
  DWORD first;
  DWORD last;
  int number;
};

constexpr error_range open_failures[] = {
    // The file or a part of its path does not exist.
    {2, 3, failure::open_path_not_found},
    {15, 15, failure::open_path_not_found},
    {18, 18, failure::open_path_not_found},
    {53, 53, failure::open_path_not_found},
    {67, 67, failure::open_path_not_found},
    {161, 161, failure::open_path_not_found},
    {206, 206, failure::open_path_not_found},
    // Access refused: denied, shared, locked, protected or not-ready media, a
    // directory of that name.
    {5, 5, failure::open_refused},
    {16, 16, failure::open_refused},
    {19, 36, failure::open_refused},
    {65, 65, failure::open_refused},
    {82, 83, failure::open_refused},
    {108, 108, failure::open_refused},
    {132, 132, failure::open_refused},
    {158, 158, failure::open_refused},
    {167, 167, failure::open_refused},
    // The file to be created exists after all.
    {80, 80, failure::open_file_exists},
    {183, 183, failure::open_file_exists},
    // Too many open files.
    {4, 4, failure::open_too_many_files},
    // The system ran short: memory, handles, disk space, the device or the
    // network is not there to serve the open.
    {6, 11, failure::open_no_resources},
    {17, 17, failure::open_no_resources},
    {89, 89, failure::open_no_resources},
    {109, 109, failure::open_no_resources},
    {112, 112, failure::open_no_resources},
    {114, 114, failure::open_no_resources},
    {128, 130, failure::open_no_resources},
    {145, 145, failure::open_no_resources},
    {164, 164, failure::open_no_resources},
    {188, 202, failure::open_no_resources},
    {215, 215, failure::open_no_resources},
    {1816, 1816, failure::open_no_resources},
    // 1, 12, 13, 87, 131 and everything else: the name or a parameter is rejected.
};

int open_failure_number(DWORD code) {
  for (const auto& range : open_failures)
    if (code >= range.first && code <= range.last) return range.number;
  return failure::open_rejected;
}

// Any refusal other than a full disk is reported as refused rather than let
// pass as written.
int write_failure_number(DWORD code) {
  if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) return failure::disk_full;
  return failure::write_refused;
}

DWORD desired_access_of(file_access access) {
  switch (access) {
    case file_access::read_only:
      return GENERIC_READ;
    case file_access::write_only:
      return GENERIC_WRITE;
    case file_access::read_write:
      break;
  }
  return GENERIC_READ | GENERIC_WRITE;
}

bool move_file_pointer(HANDLE handle, std::int64_t to, DWORD method, std::int64_t& now) {
  LONG high = static_cast<LONG>(to >> 32);
  SetLastError(NO_ERROR);
  const DWORD low = calls_in_use.set_file_pointer(handle, static_cast<LONG>(to & 0xFFFFFFFF), &high, method);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
  now = (static_cast<std::int64_t>(high) << 32) | low;
  return true;
}

}  // namespace

win32_file_calls& win32_calls() { return calls_in_use; }

void restore_win32_file_calls() { calls_in_use = system_calls; }

bool file_exists(const std::string& name) {
  return calls_in_use.get_file_attributes(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

int open_file(const std::string& name, bool create_new, file_access access, native_handle& handle) {
  // The commands the program starts inherit the handle, as they inherit every
  // other handle of the process.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE opened = calls_in_use.create_file(
      name.c_str(), desired_access_of(access), FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
      create_new ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return open_failure_number(GetLastError());
  SetLastError(NO_ERROR);
  if (calls_in_use.get_file_type(opened) == FILE_TYPE_UNKNOWN) {
    const DWORD code = GetLastError();
    if (code != NO_ERROR) {
      calls_in_use.close_handle(opened);
      return open_failure_number(code);
    }
  }
  handle = reinterpret_cast<native_handle>(opened);
  return 0;
}

int read_file(native_handle handle, unsigned char* into, int max, int& count) {
  DWORD got = 0;
  if (!calls_in_use.read_file(handle_of(handle), into, static_cast<DWORD>(max), &got, nullptr))
    return failure::read_failure;
  count = static_cast<int>(got);
  return 0;
}

int write_file(native_handle handle, const unsigned char* bytes, int count) {
  // A call that stores only part goes on with the rest; one that stores
  // nothing means the disk is full.
  while (count > 0) {
    DWORD written = 0;
    if (!calls_in_use.write_file(handle_of(handle), bytes, static_cast<DWORD>(count), &written, nullptr))
      return write_failure_number(GetLastError());
    if (written == 0) return failure::disk_full;
    bytes += written;
    count -= static_cast<int>(written);
  }
  return 0;
}

int cut_file(native_handle handle, std::int64_t length) {
  const HANDLE file = handle_of(handle);
  std::int64_t place = 0;
  std::int64_t end = 0;
  if (!move_file_pointer(file, 0, FILE_CURRENT, place)) return failure::write_refused;
  if (!move_file_pointer(file, 0, FILE_END, end)) return failure::write_refused;
  int result = 0;
  if (end > length) {
    std::int64_t at = 0;
    if (!move_file_pointer(file, length, FILE_BEGIN, at) || !calls_in_use.set_end_of_file(file))
      result = failure::write_refused;
  }
  std::int64_t back = 0;
  if (!move_file_pointer(file, place, FILE_BEGIN, back) && result == 0) result = failure::write_refused;
  return result;
}

void close_file(native_handle handle) { calls_in_use.close_handle(handle_of(handle)); }

}  // namespace norvi::files
