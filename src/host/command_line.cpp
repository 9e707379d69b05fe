// The program's own command line: the usage and version texts, and what
// each argument asks for. What the host does with the answer (standard output
// or a message box) is the window host's.
#include "host/command_line.h"

#include "norvi_version.h"

namespace norvi::host {
namespace {

constexpr std::string_view program_name = "norvi";

constexpr std::string_view usage =
    "Usage: norvi\n"
    "       norvi --help\n"
    "       norvi --version\n"
    "\n"
    "norvi works in the folder it is started in: it opens norvi.d in the\n"
    "editor (notepad norvi.d), reads the four values, writes the listing\n"
    "norvi.s and the plot data norvi.dat, shows the listing (notepad norvi.s)\n"
    "and plots it (wgnuplot norvi.gnu).\n"
    "\n"
    "  -h, --help   show this text and end (on Windows also /?)\n"
    "  --version    show the version and end\n"
    "\n"
    "The manual page norvi(1), or README.txt on Windows, tells the rest.\n";

struct spelling {
  std::string_view argument;
  command_line_request request;
};

constexpr spelling spellings[] = {
    {"--help", command_line_request::usage},
    {"-h", command_line_request::usage},
    {"--version", command_line_request::version},
};
constexpr std::string_view windows_help = "/?";

command_line_request request_of(std::string_view argument, const argument_rules& rules) {
  for (const spelling& each : spellings)
    if (argument == each.argument) return each.request;
  if (rules.slash_question_is_help && argument == windows_help) return command_line_request::usage;
  return command_line_request::refused;
}

std::string refusal(std::span<const char* const> arguments) {
  std::string text(program_name);
  if (arguments.size() > 1)
    text += ": one argument at most\n\n";
  else
    text += ": unknown argument '" + std::string(arguments.front()) + "'\n\n";
  return text + std::string(usage);
}

int shown(std::string_view text) { return show_program_text(text) ? answered_status : unwritable_status; }

}  // namespace

command_line_request read_command_line(std::span<const char* const> arguments, const argument_rules& rules) {
  if (arguments.empty()) return command_line_request::run;
  const command_line_request first = request_of(arguments.front(), rules);
  if (!rules.other_arguments_refused)
    return first == command_line_request::refused ? command_line_request::run : first;
  return arguments.size() == 1 ? first : command_line_request::refused;
}

std::string_view usage_text() { return usage; }

std::string version_text() { return std::string(program_name) + " " + NORVI_VERSION + "\n"; }

std::optional<int> answer_command_line(int argc, const char* const* argv) {
  const std::span<const char* const> arguments(argc > 1 ? argv + 1 : argv, argc > 1 ? argc - 1 : 0);
  switch (read_command_line(arguments, host_argument_rules())) {
    case command_line_request::run:
      return std::nullopt;
    case command_line_request::usage:
      return shown(usage);
    case command_line_request::version:
      return shown(version_text());
    case command_line_request::refused:
      show_refusal(refusal(arguments));
      return refused_status;
  }
  return std::nullopt;
}

}  // namespace norvi::host
