// The command seam: run one command line through the system's command
// interpreter and wait for it.
#pragma once

#include <string_view>

namespace norvi::host {

// Trailing blanks are removed and the text is handed unquoted to the
// interpreter. Returns 1 when the interpreter ran and ended with any exit
// code other than -1, 0 when nothing could be run (or it ended with -1).
int run_command(std::string_view text);

// The text without the blanks at its end (only the blank character; tabs and
// leading blanks stay), as every command is run.
std::string_view without_trailing_blanks(std::string_view text);

}  // namespace norvi::host
