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
    {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, failure::open_path_not_found},
    {ERROR_INVALID_DRIVE, ERROR_INVALID_DRIVE, failure::open_path_not_found},
    {ERROR_NO_MORE_FILES, ERROR_NO_MORE_FILES, failure::open_path_not_found},
    {ERROR_BAD_NETPATH, ERROR_BAD_NETPATH, failure::open_path_not_found},
    {ERROR_BAD_NET_NAME, ERROR_BAD_NET_NAME, failure::open_path_not_found},
    {ERROR_BAD_PATHNAME, ERROR_BAD_PATHNAME, failure::open_path_not_found},
    {ERROR_FILENAME_EXCED_RANGE, ERROR_FILENAME_EXCED_RANGE, failure::open_path_not_found},
    // Access refused: denied, shared, locked, protected or not-ready media, a
    // directory of that name.
    {ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, failure::open_refused},
    {ERROR_CURRENT_DIRECTORY, ERROR_CURRENT_DIRECTORY, failure::open_refused},
    {ERROR_WRITE_PROTECT, ERROR_SHARING_BUFFER_EXCEEDED, failure::open_refused},
    {ERROR_NETWORK_ACCESS_DENIED, ERROR_NETWORK_ACCESS_DENIED, failure::open_refused},
    {ERROR_CANNOT_MAKE, ERROR_FAIL_I24, failure::open_refused},
    {ERROR_DRIVE_LOCKED, ERROR_DRIVE_LOCKED, failure::open_refused},
    {ERROR_SEEK_ON_DEVICE, ERROR_SEEK_ON_DEVICE, failure::open_refused},
    {ERROR_NOT_LOCKED, ERROR_NOT_LOCKED, failure::open_refused},
    {ERROR_LOCK_FAILED, ERROR_LOCK_FAILED, failure::open_refused},
    // The file to be created exists after all.
    {ERROR_FILE_EXISTS, ERROR_FILE_EXISTS, failure::open_file_exists},
    {ERROR_ALREADY_EXISTS, ERROR_ALREADY_EXISTS, failure::open_file_exists},
    // Too many open files.
    {ERROR_TOO_MANY_OPEN_FILES, ERROR_TOO_MANY_OPEN_FILES, failure::open_too_many_files},
    // The system ran short: memory, handles, disk space, the device or the
    // network is not there to serve the open.
    {ERROR_INVALID_HANDLE, ERROR_BAD_FORMAT, failure::open_no_resources},
    {ERROR_NOT_SAME_DEVICE, ERROR_NOT_SAME_DEVICE, failure::open_no_resources},
    {ERROR_NO_PROC_SLOTS, ERROR_NO_PROC_SLOTS, failure::open_no_resources},
    {ERROR_BROKEN_PIPE, ERROR_BROKEN_PIPE, failure::open_no_resources},
    {ERROR_DISK_FULL, ERROR_DISK_FULL, failure::open_no_resources},
    {ERROR_INVALID_TARGET_HANDLE, ERROR_INVALID_TARGET_HANDLE, failure::open_no_resources},
    {ERROR_WAIT_NO_CHILDREN, ERROR_DIRECT_ACCESS_HANDLE, failure::open_no_resources},
    {ERROR_DIR_NOT_EMPTY, ERROR_DIR_NOT_EMPTY, failure::open_no_resources},
    {ERROR_MAX_THRDS_REACHED, ERROR_MAX_THRDS_REACHED, failure::open_no_resources},
    {ERROR_INVALID_STARTING_CODESEG, ERROR_INFLOOP_IN_RELOC_CHAIN, failure::open_no_resources},
    {ERROR_NESTING_NOT_ALLOWED, ERROR_NESTING_NOT_ALLOWED, failure::open_no_resources},
    {ERROR_NOT_ENOUGH_QUOTA, ERROR_NOT_ENOUGH_QUOTA, failure::open_no_resources},
    // ERROR_INVALID_FUNCTION, ERROR_INVALID_ACCESS, ERROR_INVALID_DATA,
    // ERROR_INVALID_PARAMETER, ERROR_NEGATIVE_SEEK and everything else: the
    // name or a parameter is rejected.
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

// Names of this program are files of a folder; the system's pipes have names
// of their own (\\.\pipe\...) and are read to their end like a file.
bool is_pipe(const std::string&) { return false; }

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

bool is_regular_file(native_handle handle) {
  return calls_in_use.get_file_type(handle_of(handle)) == FILE_TYPE_DISK;
}

int close_file(native_handle handle) {
  if (calls_in_use.close_handle(handle_of(handle))) return 0;
  return write_failure_number(GetLastError());
}

}  // namespace norvi::files
