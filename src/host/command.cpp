// What every command seam shares.
#include "host/command.h"

#include <new>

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

}  // namespace norvi::host
