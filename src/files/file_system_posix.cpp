// The file seam on POSIX systems.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "files/file_system.h"
#include "files/file_system_posix.h"
#include "host/failure.h"

namespace norvi::files {
namespace {

int call_lstat(const char* name, struct stat* status) { return ::lstat(name, status); }
int call_stat(const char* name, struct stat* status) { return ::stat(name, status); }
int call_open(const char* name, int flags, mode_t mode) { return ::open(name, flags, mode); }
int call_fstat(int descriptor, struct stat* status) { return ::fstat(descriptor, status); }
ssize_t call_read(int descriptor, void* into, size_t count) { return ::read(descriptor, into, count); }
ssize_t call_write(int descriptor, const void* bytes, size_t count) {
  return ::write(descriptor, bytes, count);
}
int call_ftruncate(int descriptor, off_t length) { return ::ftruncate(descriptor, length); }
int call_close(int descriptor) { return ::close(descriptor); }

constexpr posix_file_calls system_calls = {call_lstat, call_stat,  call_open,      call_fstat,
                                           call_read,  call_write, call_ftruncate, call_close};
posix_file_calls calls_in_use = system_calls;

// What was being done when the system refused; the same error means a
// different failure at the open and at a write.
enum class file_step { open, write, cut, read, close };

struct errno_entry {
  int error;
  int number;
};

// Open errors, after the Windows codes that the failure numbers were made
// for: a name or path that cannot be followed, access refused (also a busy,
// read-only, not-ready or failing medium and a directory), a file created by
// someone else meanwhile, the process out of descriptors, and the system out
// of space or memory. Every other open error is a rejected name or parameter.
constexpr errno_entry open_errors[] = {
    {ENOENT, failure::open_path_not_found},
    {ENOTDIR, failure::open_path_not_found},
    {ENAMETOOLONG, failure::open_path_not_found},
    {ELOOP, failure::open_path_not_found},
    {EACCES, failure::open_refused},
    {EPERM, failure::open_refused},
    {EROFS, failure::open_refused},
    {EISDIR, failure::open_refused},
    {EBUSY, failure::open_refused},
    {ETXTBSY, failure::open_refused},
    {EAGAIN, failure::open_refused},
    {ENXIO, failure::open_refused},
    {ENODEV, failure::open_refused},
    {EIO, failure::open_refused},
    {EEXIST, failure::open_file_exists},
    {EMFILE, failure::open_too_many_files},
    {ENFILE, failure::open_too_many_files},
    {ENOSPC, failure::open_no_resources},
    {EDQUOT, failure::open_no_resources},
    {ENOMEM, failure::open_no_resources},
};

// The one place where a system error becomes a failure number.
int failure_of(file_step step, int error) {
  switch (step) {
    case file_step::open:
      for (const auto& entry : open_errors)
        if (entry.error == error) return entry.number;
      return failure::open_rejected;
    case file_step::write:
    case file_step::close:
      // A file grown to the size limit of the process is full like a disk;
      // a close fails where a network file system could not write back.
      return error == ENOSPC || error == EDQUOT || error == EFBIG ? failure::disk_full
                                                                  : failure::write_refused;
    case file_step::cut:
      return failure::write_refused;
    case file_step::read:
      return failure::read_failure;
  }
  return failure::open_rejected;
}

// Runs a call again for as long as a signal interrupts it; the error of the
// last attempt is saved before anything else can change errno.
template <typename Call>
auto uninterrupted(Call call, int& error) {
  for (;;) {
    auto result = call();
    error = result < 0 ? errno : 0;
    if (error != EINTR) return result;
  }
}

int descriptor_of(native_handle handle) { return static_cast<int>(handle); }

int flags_for(file_access access) {
  switch (access) {
    case file_access::read_only:
      return O_RDONLY;
    case file_access::write_only:
      return O_WRONLY;
    case file_access::read_write:
      break;
  }
  return O_RDWR;
}

bool holds_nul(const std::string& name) { return name.find('\0') != std::string::npos; }

// A descriptor that the system cannot describe, or one of a directory, is of
// no use for records.
int check_kind(int descriptor) {
  struct stat status;
  if (calls_in_use.fstat(descriptor, &status) != 0) return failure_of(file_step::open, errno);
  if (S_ISDIR(status.st_mode)) return failure_of(file_step::open, EISDIR);
  return 0;
}

// The folder that holds the last component of a name.
std::string folder_of(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

// A link that someone else planted in a folder everybody may write to (such
// as /tmp) is not followed, as a system that protects links would refuse it:
// the link leads where its owner chose, and the program would write there.
// Links of the user's own, or of the folder's owner, are followed.
bool is_planted_link(const std::string& name) {
  struct stat link;
  if (calls_in_use.lstat(name.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return false;
  if (link.st_uid == ::geteuid()) return false;
  struct stat folder;
  if (calls_in_use.stat(folder_of(name).c_str(), &folder) != 0) return false;
  const bool open_to_all = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return open_to_all && link.st_uid != folder.st_uid;
}

}  // namespace

posix_file_calls& posix_calls() { return calls_in_use; }
void restore_posix_file_calls() { calls_in_use = system_calls; }

bool file_exists(const std::string& name) {
  if (holds_nul(name)) return false;
  // Whatever the name is (even a link that leads nowhere), it is not new.
  struct stat status;
  return calls_in_use.lstat(name.c_str(), &status) == 0;
}

bool is_pipe(const std::string& name) {
  if (holds_nul(name)) return false;
  struct stat status;
  return calls_in_use.stat(name.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
}

int open_file(const std::string& name, bool create_new, file_access access, native_handle& handle) {
  if (holds_nul(name)) return failure::open_rejected;
  if (is_planted_link(name)) return failure_of(file_step::open, EACCES);
  // Never shortened here: an old file loses its content only at the first
  // write. No descriptor passes to the commands the program starts.
  int flags = flags_for(access) | O_CLOEXEC | O_NOCTTY;
  if (create_new) flags |= O_CREAT | O_EXCL;
  int error;
  int descriptor = uninterrupted([&] { return calls_in_use.open(name.c_str(), flags, 0666); }, error);
  if (descriptor < 0) return failure_of(file_step::open, error);
  if (int number = check_kind(descriptor)) {
    calls_in_use.close(descriptor);
    return number;
  }
  handle = descriptor;
  return 0;
}

int read_file(native_handle handle, unsigned char* into, int max, int& count) {
  int error;
  ssize_t got = uninterrupted(
      [&] { return calls_in_use.read(descriptor_of(handle), into, static_cast<size_t>(max)); }, error);
  if (got < 0) return failure_of(file_step::read, error);
  count = static_cast<int>(got);
  return 0;
}

// A call that stores only part of the bytes is followed by further calls for
// the rest; a call that stores nothing means the disk is full.
int write_file(native_handle handle, const unsigned char* bytes, int count) {
  std::size_t left = static_cast<std::size_t>(count);
  while (left > 0) {
    int error;
    ssize_t put =
        uninterrupted([&] { return calls_in_use.write(descriptor_of(handle), bytes, left); }, error);
    if (put < 0) return failure_of(file_step::write, error);
    if (put == 0) return failure::disk_full;
    bytes += put;
    left -= static_cast<std::size_t>(put);
  }
  return 0;
}

int cut_file(native_handle handle, std::int64_t length) {
  struct stat status;
  if (calls_in_use.fstat(descriptor_of(handle), &status) != 0) return failure_of(file_step::cut, errno);
  if (status.st_size <= length) return 0;
  // Cutting leaves the file offset where it is.
  int error;
  if (uninterrupted([&] { return calls_in_use.ftruncate(descriptor_of(handle), length); }, error) < 0)
    return failure_of(file_step::cut, error);
  return 0;
}

// A handle the system cannot describe is taken as one that may block.
bool is_regular_file(native_handle handle) {
  struct stat status;
  return calls_in_use.fstat(descriptor_of(handle), &status) == 0 && S_ISREG(status.st_mode);
}

// Never retried: after an interrupted close the descriptor is gone anyway,
// and the interruption says nothing about the bytes.
int close_file(native_handle handle) {
  if (calls_in_use.close(descriptor_of(handle)) == 0) return 0;
  const int error = errno;
  return error == EINTR ? 0 : failure_of(file_step::close, error);
}

}  // namespace norvi::files
