// The records of the listing file and the plot data file.
#pragma once

#include <cstdint>

#include "files/connection.h"
#include "files/table_point.h"

namespace norvi::files {

// Records 1-7 of the listing: the title and the four input values.
void write_input_echo(connection& listing, double initial_mach, double final_mach, std::int32_t point_count,
                      double specific_heat_ratio);

// Records 8-11 of the listing: the table heading block.
void write_table_heading(connection& listing);

// One table row of the point: Mach, A/A*, T/T*, p/p*, u/u*.
void write_table_row(connection& file, const table_point& point);

}  // namespace norvi::files
