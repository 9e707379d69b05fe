// Running one command line through the system's shell and waiting for it.

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <new>
#include <string>

#include "host/command.h"

extern char** environ;

namespace norvi::host {
namespace {

constexpr const char* shell_path = "/bin/sh";

// The host blocks its closing signals in every thread and ignores broken
// pipes; the shell and what it runs start with a clean mask and every
// signal at its default.
class spawn_settings {
 public:
  spawn_settings() {
    ready_ = posix_spawnattr_init(&attributes_) == 0;
    if (!ready_) return;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    ready_ = posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
             posix_spawnattr_setsigdefault(&attributes_, &all) == 0 &&
             posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  }
  ~spawn_settings() { posix_spawnattr_destroy(&attributes_); }
  spawn_settings(const spawn_settings&) = delete;
  spawn_settings& operator=(const spawn_settings&) = delete;

  bool ready() const { return ready_; }
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
  bool ready_ = false;
};

// The shell has ended when it exited (with any status: 127 is its own way of
// saying that it found no such program) or was ended by a signal.
bool shell_ended(pid_t child) {
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  return waited == child && (WIFEXITED(status) || WIFSIGNALED(status));
}

}  // namespace

int run_command(std::string_view text) {
  std::string line;
  try {
    line.assign(without_trailing_blanks(text));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  spawn_settings settings;
  if (!settings.ready()) return 0;
  char shell_name[] = "sh";
  char option[] = "-c";
  char* arguments[] = {shell_name, option, line.data(), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, shell_path, nullptr, settings.get(), arguments, environ) != 0) return 0;
  return shell_ended(child) ? 1 : 0;
}

}  // namespace norvi::host
