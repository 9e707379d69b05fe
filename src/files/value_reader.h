// The input value reader: one value per read, each from the start of its own
// record, the rest of that record passed over.
#pragma once

#include <cstdint>

#include "files/connection.h"

namespace norvi::files {

// Stores the value found, or leaves the target unchanged for a null value.
// A failure ends the run with a read report naming the file.
void read_real_value(connection& unit, double& target);
void read_integer_value(connection& unit, std::int32_t& target);

}  // namespace norvi::files
