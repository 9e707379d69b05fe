// The system calls behind the POSIX file seam, gathered in one table so that
// a test can put its own function in place of one of them to make a fault
// that cannot be made for real (a refused write, a short write, a failed read).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace norvi::files {

struct posix_file_calls {
  int (*lstat)(const char* name, struct stat* status);
  int (*stat)(const char* name, struct stat* status);
  int (*open)(const char* name, int flags, mode_t mode);
  int (*fstat)(int descriptor, struct stat* status);
  ssize_t (*read)(int descriptor, void* into, size_t count);
  ssize_t (*write)(int descriptor, const void* bytes, size_t count);
  int (*ftruncate)(int descriptor, off_t length);
  int (*close)(int descriptor);
};

// The calls in use; a test may replace entries and must restore them with
// restore_posix_file_calls() afterwards.
posix_file_calls& posix_calls();
void restore_posix_file_calls();

}  // namespace norvi::files
