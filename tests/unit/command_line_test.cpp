// What the program's arguments ask for under the console host's rules (GNU:
// anything else is refused) and the frame window's (Windows: "/?" too, and
// anything else is ignored).

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/command_line.h"

namespace {

using norvi::host::argument_rules;
using norvi::host::command_line_request;
using norvi::host::read_command_line;

constexpr argument_rules console_rules{.slash_question_is_help = false, .other_arguments_refused = true};
constexpr argument_rules windowed_rules{.slash_question_is_help = true, .other_arguments_refused = false};

struct command_line_case {
  std::vector<const char*> arguments;
  command_line_request on_console;
  command_line_request in_a_window;
};

TEST(command_line, requests_by_the_hosts_rules) {
  using enum command_line_request;
  const command_line_case cases[] = {
      {{}, run, run},
      {{"--help"}, usage, usage},
      {{"-h"}, usage, usage},
      {{"--version"}, version, version},
      {{"/?"}, refused, usage},
      {{"foo"}, refused, run},
      {{""}, refused, run},
      {{"-"}, refused, run},
      {{"--"}, refused, run},
      {{"--HELP"}, refused, run},
      {{"--help="}, refused, run},
      {{"-help"}, refused, run},
      {{"--he"}, refused, run},
      {{"norvi.d"}, refused, run},
      {{"--help", "--version"}, refused, usage},
      {{"--version", "foo"}, refused, version},
      {{"foo", "--help"}, refused, run},
  };
  for (const command_line_case& each : cases) {
    std::string shown;
    for (const char* argument : each.arguments) shown += std::string("'") + argument + "' ";
    SCOPED_TRACE(shown);
    EXPECT_EQ(read_command_line(each.arguments, console_rules), each.on_console);
    EXPECT_EQ(read_command_line(each.arguments, windowed_rules), each.in_a_window);
  }
}

TEST(command_line, texts) {
  const std::string usage(norvi::host::usage_text());
  EXPECT_EQ(usage.rfind("Usage: norvi\n", 0), 0u);
  EXPECT_NE(usage.find("--help"), std::string::npos);
  EXPECT_NE(usage.find("--version"), std::string::npos);
  EXPECT_EQ(usage.back(), '\n');
  // "norvi <major>.<minor>.<patch>" and a line end.
  const std::string version = norvi::host::version_text();
  ASSERT_EQ(version.rfind("norvi ", 0), 0u) << version;
  ASSERT_EQ(version.back(), '\n') << version;
  const std::string number = version.substr(6, version.size() - 7);
  EXPECT_EQ(number.find_first_not_of("0123456789."), std::string::npos) << version;
  EXPECT_EQ(std::count(number.begin(), number.end(), '.'), 2) << version;
}

}  // namespace
