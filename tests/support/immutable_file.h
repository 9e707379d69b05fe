// Marking a file immutable, which keeps even root from opening it for
// writing: how the tests make a read-only file when they run as root. One
// file per system (immutable_file_<system>.cpp).
#pragma once

#include <string>

namespace norvi::testing {

// Sets or clears the mark; false when the file system cannot mark files.
bool set_immutable(const std::string& name, bool on);

}  // namespace norvi::testing
