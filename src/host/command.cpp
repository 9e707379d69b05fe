// What every command seam shares.
#include "host/command.h"

namespace norvi::host {

std::string_view without_trailing_blanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace norvi::host
