// The system calls behind the Win32 file seam, gathered in one table so that
// a test can put its own function in place of one of them to make a fault
// that cannot be made for real (a full disk, a write that stores nothing or
// only part, a locked region, a handle of unknown kind).
#pragma once

#include <windows.h>

namespace norvi::files {

struct win32_file_calls {
  DWORD(WINAPI* get_file_attributes)(LPCSTR name);
  HANDLE(WINAPI* create_file)
  (LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
   DWORD attributes, HANDLE model);
  DWORD(WINAPI* get_file_type)(HANDLE file);
  BOOL(WINAPI* read_file)
  (HANDLE file, LPVOID into, DWORD count, LPDWORD got, LPOVERLAPPED overlapped);
  BOOL(WINAPI* write_file)
  (HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written, LPOVERLAPPED overlapped);
  DWORD(WINAPI* set_file_pointer)(HANDLE file, LONG low, PLONG high, DWORD method);
  BOOL(WINAPI* set_end_of_file)(HANDLE file);
  BOOL(WINAPI* close_handle)(HANDLE object);
};

// The calls in use; a test may replace entries and must restore them with
// restore_win32_file_calls() afterwards.
win32_file_calls& win32_calls();
void restore_win32_file_calls();

}  // namespace norvi::files
