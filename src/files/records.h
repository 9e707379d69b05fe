// The records of the listing file and the plot data file.
#pragma once

#include <cstdint>

#include "files/connection.h"

namespace norvi::files {

// The columns of the flow table and of its rows: Mach, A/A*, T/T*, p/p*, u/u*.
inline constexpr int table_columns = 5;

// Records 1-7 of the listing: the title and the four input values.
void write_input_echo(connection& listing, double initial_mach, double final_mach, std::int32_t point_count,
                      double specific_heat_ratio);

// Records 8-11 of the listing: the table heading block.
void write_table_heading(connection& listing);

// One 50-character table row: Mach, A/A*, T/T*, p/p*, u/u*.
void write_table_row(connection& file, double mach, double area_ratio, double temperature_ratio,
                     double pressure_ratio, double speed_ratio);

}  // namespace norvi::files
