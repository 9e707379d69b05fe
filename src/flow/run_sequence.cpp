#include "flow/run_sequence.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

#include "files/connection.h"
#include "files/records.h"
#include "files/value_reader.h"
#include "flow/isentropic.h"
#include "flow/mach_grid.h"
#include "host/command.h"
#include "host/failure.h"
#include "host/window.h"

namespace norvi::flow {
namespace {

constexpr std::int32_t input_unit = 5;
constexpr std::int32_t listing_unit = 6;
constexpr std::int32_t plot_data_unit = 7;

// The flow table has room for this many points in static storage; a larger
// count gets a table of its own size, allocated once before the grid.
constexpr std::int32_t table_capacity = 1004;

// The pass's own data, zero at process start.
double initial_mach;
double final_mach;
std::int32_t point_count;
double specific_heat_ratio;
double mach_step_value;

// Point i of the table belongs to grid point i, from 1.
files::table_point static_table[table_capacity + 1];

// Taken from malloc, which says when memory cannot be had on every platform
// (the browser's operator new ends the module instead).
struct free_points {
  void operator()(files::table_point* points) const { std::free(points); }
};
std::unique_ptr<files::table_point, free_points> grown_table;

files::table_point* table_for(std::int32_t points) {
  if (points <= table_capacity) return static_table;
  const std::uint64_t bytes = grown_table_bytes(points, std::numeric_limits<std::size_t>::max());
  if (bytes != 0)
    grown_table.reset(static_cast<files::table_point*>(std::malloc(static_cast<std::size_t>(bytes))));
  if (!grown_table) report_failure(failure::out_of_memory, operation_kind::general);
  return grown_table.get();
}

}  // namespace

std::uint64_t grown_table_bytes(std::int32_t points, std::uint64_t size_limit) {
  if (points <= 0) return 0;
  // At most 2^31 points of 40 bytes: no overflow in 64 bits.
  const std::uint64_t bytes = (static_cast<std::uint64_t>(points) + 1) * sizeof(files::table_point);
  return bytes <= size_limit ? bytes : 0;
}

// The status of each command, and the result of the exit request, are of no
// use to the pass: a command that cannot be run is no failure.
int run_sequence() {
  host::run_command("notepad norvi.d");

  files::connection& input = files::connect_file(input_unit, "norvi.d");
  files::connection& listing = files::connect_file(listing_unit, "norvi.s");
  files::connection& plot_data = files::connect_file(plot_data_unit, "norvi.dat");

  files::read_real_value(input, initial_mach);
  files::read_real_value(input, final_mach);
  files::read_integer_value(input, point_count);
  files::read_real_value(input, specific_heat_ratio);

  files::write_input_echo(listing, initial_mach, final_mach, point_count, specific_heat_ratio);

  files::table_point* const table = table_for(point_count);

  // Computed before the count is looked at: one point divides by zero.
  mach_step_value = mach_step(initial_mach, final_mach, point_count);

  for (std::int64_t i = 1; i <= point_count; ++i) {
    files::table_point& point = table[i];
    point.mach = grid_mach(i, mach_step_value, initial_mach);
    isentropic_ratios(specific_heat_ratio, point.mach, point.temperature_ratio, point.pressure_ratio,
                      point.speed_ratio, point.area_ratio);
  }

  files::write_table_heading(listing);
  // Each row goes to the listing before the plot data file, the order in
  // which they were connected, which the exit path relies on.
  for (std::int64_t i = 1; i <= point_count; ++i) {
    files::write_table_row(listing, table[i]);
    files::write_table_row(plot_data, table[i]);
  }

  files::disconnect_file(plot_data_unit);
  files::disconnect_file(input_unit);
  files::disconnect_file(listing_unit);

  host::run_command("notepad norvi.s");
  host::run_command("wgnuplot norvi.gnu");

  host::set_exit_behaviour(host::exit_behaviour::close);
  return 0;
}

}  // namespace norvi::flow
