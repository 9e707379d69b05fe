// What the POSIX hosts need of Linux: /proc for the executable's path, a
// signalfd for the closing signals, and the per-thread nice value that Linux
// keeps for each thread id.
#include "host/posix_system.h"

#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace norvi::host {

std::string executable_path() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof path) return {};
  return std::string(path, static_cast<size_t>(length));
}

int open_signal_reader(const sigset_t& signals) { return signalfd(-1, &signals, SFD_CLOEXEC); }

int read_signal(int reader) {
  signalfd_siginfo info;
  const ssize_t got = read(reader, &info, sizeof info);
  if (got == static_cast<ssize_t>(sizeof info)) return static_cast<int>(info.ssi_signo);
  if (got < 0 && errno != EINTR && errno != EAGAIN) return -1;
  return 0;
}

int own_thread_nice() {
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  return errno == 0 ? nice : 0;
}

void set_own_thread_nice(int nice) { setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice); }

}  // namespace norvi::host
