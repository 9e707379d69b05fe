// The program's own command line. With no argument norvi runs; --help (-h)
// and --version answer and end before anything of the run happens. What
// else an argument does is the host's convention (host_argument_rules in
// window.h): refused with exit status 2 by the console host, as GNU programs
// do, and ignored by the frame window, which shortcuts and file associations
// start with arguments of their own.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/window.h"

namespace norvi::host {

enum class command_line_request { run, usage, version, refused };

// The exit statuses of an answered command line.
inline constexpr int answered_status = 0;
inline constexpr int refused_status = 2;
inline constexpr int unwritable_status = 1;

// What the arguments after the program's name ask for, by the host's rules.
command_line_request read_command_line(std::span<const char* const> arguments, const argument_rules& rules);

// The usage that --help shows, and "norvi <version>" for --version.
std::string_view usage_text();
std::string version_text();

// Answers the command line of main: shows the usage or the version, or
// refuses an argument, and returns the exit status; returns nothing when
// the run is to go on.
std::optional<int> answer_command_line(int argc, const char* const* argv);

}  // namespace norvi::host
