// One point of the flow table, as it travels from the relations to the row of
// both files: the Mach number and the four ratios to the sonic state.
#pragma once

namespace norvi::files {

// Plain doubles, zero in static storage, in the order of the row's columns
// (which records.cpp fixes): a point written out in braces reads as its row.
struct table_point {
  double mach;
  double area_ratio;
  double temperature_ratio;
  double pressure_ratio;
  double speed_ratio;
};

}  // namespace norvi::files
