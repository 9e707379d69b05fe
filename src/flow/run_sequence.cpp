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

// Element i of every array belongs to grid point i, from 1.
struct flow_table {
  double* mach;
  double* temperature_ratio;
  double* pressure_ratio;
  double* speed_ratio;
  double* area_ratio;
};

// The pass's own data, zero at process start.
double initial_mach;
double final_mach;
std::int32_t point_count;
double specific_heat_ratio;
double mach_step_value;
int command_status;
int exit_request_status;

// One array per column of the table, in the order of flow_table.
constexpr int column_count = files::table_columns;
static_assert(sizeof(flow_table) == column_count * sizeof(double*));

double static_columns[column_count][table_capacity + 1];

// Taken from malloc, which says when memory cannot be had on every platform
// (the browser's operator new ends the module instead).
struct free_columns {
  void operator()(double* columns) const { std::free(columns); }
};
std::unique_ptr<double, free_columns> grown_columns;

flow_table table_for(std::int32_t points) {
  double* columns[column_count];
  if (points <= table_capacity) {
    for (int c = 0; c < column_count; ++c) columns[c] = static_columns[c];
  } else {
    const std::size_t bytes = grown_table_bytes(points, std::numeric_limits<std::size_t>::max());
    if (bytes != 0) grown_columns.reset(static_cast<double*>(std::malloc(bytes)));
    if (!grown_columns) report_failure(failure::out_of_memory, operation_kind::general);
    const std::size_t length = static_cast<std::size_t>(points) + 1;
    for (int c = 0; c < column_count; ++c) columns[c] = grown_columns.get() + c * length;
  }
  return {columns[0], columns[1], columns[2], columns[3], columns[4]};
}

}  // namespace

std::uint64_t grown_table_bytes(std::int32_t points, std::uint64_t size_limit) {
  if (points <= 0) return 0;
  // At most 5 · 2^31 · 8 bytes: no overflow in 64 bits.
  const std::uint64_t bytes = column_count * (static_cast<std::uint64_t>(points) + 1) * sizeof(double);
  return bytes <= size_limit ? bytes : 0;
}

int run_sequence() {
  command_status = host::run_command("notepad norvi.d");

  files::connection& input = files::connect_file(input_unit, "norvi.d");
  files::connection& listing = files::connect_file(listing_unit, "norvi.s");
  files::connection& plot_data = files::connect_file(plot_data_unit, "norvi.dat");

  files::read_real_value(input, initial_mach);
  files::read_real_value(input, final_mach);
  files::read_integer_value(input, point_count);
  files::read_real_value(input, specific_heat_ratio);

  files::write_input_echo(listing, initial_mach, final_mach, point_count, specific_heat_ratio);

  const flow_table table = table_for(point_count);

  // Computed before the count is looked at: one point divides by zero.
  mach_step_value = mach_step(initial_mach, final_mach, point_count);

  for (std::int64_t i = 1; i <= point_count; ++i) {
    table.mach[i] = grid_mach(i, mach_step_value, initial_mach);
    isentropic_ratios(specific_heat_ratio, table.mach[i], table.temperature_ratio[i], table.pressure_ratio[i],
                      table.speed_ratio[i], table.area_ratio[i]);
  }

  files::write_table_heading(listing);
  for (std::int64_t i = 1; i <= point_count; ++i) {
    files::write_table_row(listing, table.mach[i], table.area_ratio[i], table.temperature_ratio[i],
                           table.pressure_ratio[i], table.speed_ratio[i]);
    files::write_table_row(plot_data, table.mach[i], table.area_ratio[i], table.temperature_ratio[i],
                           table.pressure_ratio[i], table.speed_ratio[i]);
  }

  files::disconnect_file(plot_data_unit);
  files::disconnect_file(input_unit);
  files::disconnect_file(listing_unit);

  command_status = host::run_command("notepad norvi.s");
  command_status = host::run_command("wgnuplot norvi.gnu");

  exit_request_status = host::set_exit_behaviour(2);
  return 0;
}

}  // namespace norvi::flow
