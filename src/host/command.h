// The command seam: run one command line through the system's command
// interpreter and wait for it.
#pragma once

#include <string>
#include <string_view>

namespace norvi::host {

// Trailing blanks are removed and the text is handed unquoted to the
// interpreter. Returns 1 when the interpreter ran and ended with any exit
// code other than -1, 0 when nothing could be run (or it ended with -1). A
// Pause holds the run before the command and after it (command.cpp, for
// every platform).
int run_command(std::string_view text);

// The command as it is run: without the blanks at its end (only the blank
// character; tabs and leading blanks stay), in memory of its own. False when
// that memory cannot be had; the command is then not run.
bool command_text_of(std::string_view text, std::string& line);

// What each platform provides (command_<platform>.cpp): runs the command
// line, already without its trailing blanks, through the interpreter and
// waits for it; the result as run_command gives it.
int run_command_line(std::string& line);

}  // namespace norvi::host
