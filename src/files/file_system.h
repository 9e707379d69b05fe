// The file seam: the few calls the connections need of the system, with the
// system's errors already turned into failure numbers (the failure:: names of
// host/failure.h). One implementation per platform, file_system_<platform>.cpp:
// the system's files on POSIX and Win32, the page's files in memory in the
// browser.
#pragma once

#include <cstdint>
#include <string>

namespace norvi::files {

using native_handle = std::intptr_t;

enum class file_access { read_write, read_only, write_only };

// True when the system can tell anything about the name (it "exists").
bool file_exists(const std::string& name);

// True when the name is a pipe (a FIFO): its end is seen only by a reader
// that holds no writing end of its own, so it is opened for reading only.
bool is_pipe(const std::string& name);

// Opens the name relative to the current directory without shortening it,
// or creates it new (failing if it exists) when create_new is set. Handles
// are kept from the commands the program starts. Returns 0 with the handle,
// or the failure number of this attempt (one of the open failures).
int open_file(const std::string& name, bool create_new, file_access access, native_handle& handle);

// One read call of at most max bytes at the current offset. Returns 0 with
// the count (0 at the end), or the read failure.
int read_file(native_handle handle, unsigned char* into, int max, int& count);

// One write call of all count bytes. Returns 0, or the failure of a refused
// write or of a full disk (also when no byte is written).
int write_file(native_handle handle, const unsigned char* bytes, int count);

// Sets the file's length to length if it is longer, and leaves the file
// pointer where it was. Returns 0 or the failure of a refused write.
int cut_file(native_handle handle, std::int64_t length);

// True when every read and write of the handle returns in the end (a file
// on a disk); a pipe, a terminal or a device may keep a call for good.
bool is_regular_file(native_handle handle);

// Closes the handle, never retried. Returns 0, or the failure of a write that
// the close reports (a network file system writes back at the close): a
// refused write, or a full disk or quota.
int close_file(native_handle handle);

}  // namespace norvi::files
