// Running one command line through the system's shell and waiting for it.

#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "host/command.h"
#include "host/posix_system.h"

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

// An installed norvi keeps its stand-ins for the editor and the plotting
// program in libexec/norvi beside its bin folder, wherever the tree was put.
// The folder goes at the end of the PATH the commands see, so that a user's
// own notepad or wgnuplot comes first. Empty when there is no such folder.
std::string stand_in_folder() {
  // The path names the binary itself, no symbolic links on the way, so the
  // binary's folder's parent is found by cutting two names off.
  std::string folder = executable_path();
  if (folder.empty()) return {};
  for (int names = 0; names < 2; ++names) {
    const size_t slash = folder.rfind('/');
    folder.erase(slash == std::string::npos ? 0 : slash);
  }
  folder += "/libexec/norvi";
  struct stat about;
  if (stat(folder.c_str(), &about) != 0 || !S_ISDIR(about.st_mode)) return {};
  return folder;
}

// The program's environment with the stand-in folder appended to PATH; a
// missing PATH stands for the system's default search path.
class command_environment {
 public:
  explicit command_environment(const std::string& folder) {
    bool path_seen = false;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      std::string variable(*entry);
      if (variable.starts_with("PATH=")) {
        if (variable.size() > 5) variable += ':';
        variable += folder;
        path_seen = true;
      }
      variables_.push_back(std::move(variable));
    }
    if (!path_seen) {
      std::string default_path(confstr(_CS_PATH, nullptr, 0), '\0');
      if (!default_path.empty()) confstr(_CS_PATH, default_path.data(), default_path.size());
      if (!default_path.empty()) default_path.pop_back();  // the terminating zero
      variables_.push_back("PATH=" + default_path + (default_path.empty() ? "" : ":") + folder);
    }
    for (std::string& variable : variables_) pointers_.push_back(variable.data());
    pointers_.push_back(nullptr);
  }

  char* const* get() { return pointers_.data(); }

 private:
  std::vector<std::string> variables_;
  std::vector<char*> pointers_;
};

}  // namespace

int run_command_line(std::string& line) {
  spawn_settings settings;
  if (!settings.ready()) return 0;
  char* const* environment = environ;
  std::optional<command_environment> with_stand_ins;
  try {
    const std::string folder = stand_in_folder();
    if (!folder.empty()) environment = with_stand_ins.emplace(folder).get();
  } catch (const std::bad_alloc&) {
    // Short of memory the commands get the program's environment as it is.
  }
  char shell_name[] = "sh";
  char option[] = "-c";
  char* arguments[] = {shell_name, option, line.data(), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, shell_path, nullptr, settings.get(), arguments, environment) != 0) return 0;
  return shell_ended(child) ? 1 : 0;
}

}  // namespace norvi::host
