// What every command seam shares.
#include "host/command.h"

#include <new>

#include "host/window.h"

namespace norvi::host {

bool command_text_of(std::string_view text, std::string& line) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  try {
    line.assign(text);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

int run_command(std::string_view text) {
  std::string line;
  if (!command_text_of(text, line)) return 0;
  wait_while_paused();
  const int ran = run_command_line(line);
  // A pause pressed while the command ran holds the run here.
  wait_while_paused();
  return ran;
}

}  // namespace norvi::host
