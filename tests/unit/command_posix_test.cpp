// The command runner, through the real shell. Each case lets the shell write
// what it saw (its own argument list, its descriptors, its signal state) into
// a file of a fresh directory, read back here.

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/command.h"

namespace {

namespace fs = std::filesystem;
using norvi::host::run_command;

class command_test : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "norvi-command-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string path_of(const std::string& name) const { return (dir / name).string(); }

  std::string content_of(const std::string& name) const {
    std::ifstream in(dir / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The argument list of the shell that ran the command, one entry per
  // element. ": " keeps the shell from replacing itself with the last
  // program, whose argument list would be read instead.
  std::vector<std::string> shell_arguments(const std::string& leading, const std::string& trailing) {
    const std::string command =
        leading + "tr '\\0' '\\n' < /proc/$$/cmdline > " + path_of("args") + "; :" + trailing;
    EXPECT_EQ(run_command(command), 1);
    std::vector<std::string> arguments;
    std::istringstream lines(content_of("args"));
    for (std::string line; std::getline(lines, line);) arguments.push_back(line);
    return arguments;
  }

  fs::path dir;
};

TEST_F(command_test, shell_that_ran_to_its_end_gives_one_whatever_its_status) {
  const struct {
    const char* command;
    int flag;
  } cases[] = {
      {"true", 1},
      {"exit 3", 1},
      {"exit 255", 1},
      {"norvi-no-such-program-anywhere norvi.d 2>/dev/null", 1},  // the shell ends with 127
      {"kill -KILL $$", 1},                                       // ended by a signal: it ran and ended
  };
  for (const auto& c : cases) EXPECT_EQ(run_command(c.command), c.flag) << c.command;
}

TEST_F(command_test, waits_until_the_command_has_ended) {
  ASSERT_EQ(run_command("sleep 0.2; echo done > " + path_of("late")), 1);
  EXPECT_EQ(content_of("late"), "done\n");
}

TEST_F(command_test, text_reaches_the_shell_as_one_argument_without_trailing_blanks) {
  const auto arguments = shell_arguments("", "   ");
  ASSERT_EQ(arguments.size(), 3u);
  EXPECT_EQ(arguments[0], "sh");
  EXPECT_EQ(arguments[1], "-c");
  EXPECT_EQ(arguments[2], "tr '\\0' '\\n' < /proc/$$/cmdline > " + path_of("args") + "; :");
}

TEST_F(command_test, leading_blanks_and_trailing_tabs_stay) {
  const auto arguments = shell_arguments("  ", "\t ");
  ASSERT_EQ(arguments.size(), 3u);
  EXPECT_EQ(arguments[2].substr(0, 4), "  tr");
  EXPECT_EQ(arguments[2].substr(arguments[2].size() - 2), ":\t");
}

TEST_F(command_test, only_descriptors_without_close_on_exec_reach_the_child) {
  const std::string kept_name = path_of("kept");
  const std::string private_name = path_of("private");
  const int kept = open(kept_name.c_str(), O_WRONLY | O_CREAT, 0600);
  const int data_file = open(private_name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(kept, 0);
  ASSERT_GE(data_file, 0);
  const std::string report = path_of("fds");
  const std::string command = "for n in " + std::to_string(kept) + " " + std::to_string(data_file) +
                              "; do readlink /proc/$$/fd/$n || echo none; done > " + report + " 2>/dev/null";
  EXPECT_EQ(run_command(command), 1);
  close(kept);
  close(data_file);
  EXPECT_EQ(content_of("fds"), kept_name + "\nnone\n");
}

TEST_F(command_test, child_starts_with_no_blocked_and_no_ignored_signal) {
  sigset_t closing, previous;
  sigemptyset(&closing);
  for (int signal : {SIGHUP, SIGINT, SIGTERM}) sigaddset(&closing, signal);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &closing, &previous), 0);
  void (*previous_pipe)(int) = std::signal(SIGPIPE, SIG_IGN);

  // The shell becomes the reader (exec), so it reads the state it was started
  // with; a forked reader could catch the shell inside its own fork, while
  // it blocks signals for a moment.
  const int flag = run_command("exec grep -E '^Sig(Blk|Ign):' /proc/self/status > " + path_of("signals"));

  std::signal(SIGPIPE, previous_pipe);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  EXPECT_EQ(flag, 1);
  // The C library keeps two real-time signals of its own ignored; the
  // standard ones (bits 0 to 30, signals 1 to 31) are what the host touches.
  unsigned long long blocked = 0, ignored = 0;
  ASSERT_EQ(std::sscanf(content_of("signals").c_str(), "SigBlk: %llx SigIgn: %llx", &blocked, &ignored), 2);
  EXPECT_EQ(blocked & 0x7fffffffULL, 0u);
  EXPECT_EQ(ignored & 0x7fffffffULL, 0u);
}

}  // namespace
