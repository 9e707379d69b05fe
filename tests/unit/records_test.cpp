// The listing and plot data files, byte for byte, written through real
// connections in a fresh directory.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "files/connection.h"
#include "files/file_system_posix.h"
#include "files/records.h"
#include "scratch_directory.h"
#include "test_window.h"

namespace norvi::files {
namespace {

// The flow table of 0.5 to 2.5 in 3 points with a ratio of 1.4.
constexpr table_point example_points[] = {
    {.mach = 0.5,
     .area_ratio = 1.33984,
     .temperature_ratio = 1.14286,
     .pressure_ratio = 1.59577,
     .speed_ratio = 0.534522},
    {.mach = 1.5,
     .area_ratio = 1.17617,
     .temperature_ratio = 0.827586,
     .pressure_ratio = 0.515604,
     .speed_ratio = 1.36458},
    {.mach = 2.5,
     .area_ratio = 2.63672,
     .temperature_ratio = 0.533333,
     .pressure_ratio = 0.110823,
     .speed_ratio = 1.82574},
};

std::string records(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

const std::vector<std::string> echo_and_heading(const std::string& count_field) {
  return {
      "",
      "     DADOS DE ENTRADA",
      "",
      "     5.000000000E-01 = N\xFAmero de Mach inicial (adimensional)",
      "     2.500000000E+00 = N\xFAmero de Mach final (adimensional)",
      count_field + "               = N\xFAmero de pontos a calcular",
      "     1.400000000E+00 = Raz\xE3o entre os calores espec\xED"
      "ficos (adim.)",
      "",
      "",
      " Mach      A / At    T / T*    p / p*    u / u*",
      "",
  };
}

const std::vector<std::string> example_rows = {
    " 5.000E-01 1.340E+00 1.143E+00 1.596E+00 5.345E-01",
    " 1.500E+00 1.176E+00 8.276E-01 5.156E-01 1.365E+00",
    " 2.500E+00 2.637E+00 5.333E-01 1.108E-01 1.826E+00",
};

class records_test : public testing::scratch_directory {
 protected:
  // One pass as the run makes it: echo, heading, each row to both files.
  void write_run(std::int32_t count, const std::vector<table_point>& points) {
    connection& listing = connect_file(6, "norvi.s");
    connection& plot = connect_file(7, "norvi.dat");
    write_input_echo(listing, 0.5, 2.5, count, 1.4);
    write_table_heading(listing);
    for (const table_point& point : points) {
      write_table_row(listing, point);
      write_table_row(plot, point);
    }
    disconnect_file(7);
    disconnect_file(6);
  }
};

TEST_F(records_test, the_example_listing_and_plot_data) {
  write_run(3, {std::begin(example_points), std::end(example_points)});
  std::vector<std::string> lines = echo_and_heading("     3");
  lines.insert(lines.end(), example_rows.begin(), example_rows.end());
  const std::string listing = content_of("norvi.s");
  EXPECT_EQ(listing.size(), 479u);
  EXPECT_EQ(listing, records(lines));
  EXPECT_EQ(content_of("norvi.dat"), records(example_rows));
}

TEST_F(records_test, point_counts_without_rows) {
  const struct {
    std::int32_t count;
    const char* field;
  } cases[] = {{0, "     0"}, {-5, "    -5"}, {-99999, "-99999"}, {1000000, "******"}};
  for (const auto& entry : cases) {
    write_content("norvi.dat", "old rows\r\n");
    write_run(entry.count, {});
    const std::string listing = content_of("norvi.s");
    EXPECT_EQ(listing.size(), 323u);
    EXPECT_EQ(listing, records(echo_and_heading(entry.field))) << entry.count;
    EXPECT_EQ(content_of("norvi.dat"), "old rows\r\n");
  }
}

TEST_F(records_test, negative_values_touch_the_field_on_their_left) {
  write_run(2, {{0.5, -1.34, 1.143, 1.596, 0.5345}, {-0.5, 1.34, 1.143, -1.596, 0.5345}});
  EXPECT_EQ(content_of("norvi.dat"), records({" 5.000E-01-1.340E+00 1.143E+00 1.596E+00 5.345E-01",
                                              "-5.000E-01 1.340E+00 1.143E+00-1.596E+00 5.345E-01"}));
}

TEST_F(records_test, every_row_is_written_to_each_file_in_order) {
  std::vector<table_point> points;
  for (int index = 0; index < 40; ++index)
    points.push_back({1.0 + index, 2.0, 2.0, 2.0, 2.0});  // rows differing in one value
  write_run(40, points);
  const std::string plot = content_of("norvi.dat");
  ASSERT_EQ(plot.size(), 52u * 40);
  EXPECT_EQ(plot.substr(0, 52), " 1.000E+00 2.000E+00 2.000E+00 2.000E+00 2.000E+00\r\n");
  EXPECT_EQ(plot.substr(52 * 39, 52), " 4.000E+01 2.000E+00 2.000E+00 2.000E+00 2.000E+00\r\n");
  EXPECT_EQ(content_of("norvi.s").substr(323), plot);
}

std::vector<std::size_t> write_sizes;
ssize_t recording_write(int descriptor, const void* bytes, size_t count) {
  write_sizes.push_back(count);
  return ::write(descriptor, bytes, count);
}
ssize_t disk_full_write(int, const void*, size_t) {
  errno = ENOSPC;
  return -1;
}

// Rows whose fields show their values exactly: 1.000, 1.125, 1.250, ...
double exact_value(int index) { return 1.0 + index * 0.125; }
std::string exact_row(int index) {
  char field[16];
  std::snprintf(field, sizeof field, " %.3fE+00", exact_value(index));
  return std::string(field) + "-2.000E+00" + " 3.000E-01" + " 4.000E+02" + " 5.000E-05";
}
void write_exact_row(connection& file, int index) {
  write_table_row(file, {.mach = exact_value(index),
                         .area_ratio = -2.0,
                         .temperature_ratio = 0.3,
                         .pressure_ratio = 400.0,
                         .speed_ratio = 5e-5});
}

// Rows are formed straight in the buffer: one that does not fit in what is
// left of it is split, the full buffer goes out with one write call of its
// whole size as soon as it is full, and the rest of the row starts the next.
TEST_F(records_test, rows_across_the_end_of_a_buffer_go_out_in_whole_buffers) {
  write_sizes.clear();
  posix_calls().write = recording_write;
  connection& listing = connect_file(6, "norvi.s");
  connection& plot = connect_file(7, "norvi.dat");
  write_input_echo(listing, 0.5, 2.5, 60, 1.4);
  write_table_heading(listing);
  std::vector<std::string> rows;
  for (int index = 0; index < 60; ++index) {
    write_exact_row(listing, index);
    write_exact_row(plot, index);
    rows.push_back(exact_row(index));
    // Only whole buffers have reached the files, and every one that filled.
    const std::size_t plot_bytes = 52 * rows.size();
    EXPECT_EQ(std::filesystem::file_size("norvi.dat"), plot_bytes / buffer_size * buffer_size) << index;
    EXPECT_EQ(std::filesystem::file_size("norvi.s"), (323 + plot_bytes) / buffer_size * buffer_size) << index;
  }
  const std::size_t full_buffers = write_sizes.size();
  EXPECT_EQ(full_buffers, (323 + 52 * 60) / buffer_size + 52 * 60 / buffer_size);
  for (std::size_t size : write_sizes) EXPECT_EQ(size, static_cast<std::size_t>(buffer_size));
  disconnect_file(7);
  disconnect_file(6);
  EXPECT_EQ(write_sizes.size(), full_buffers + 2);  // the rest of each file at closing
  EXPECT_EQ(content_of("norvi.dat"), records(rows));
  std::vector<std::string> lines = echo_and_heading("    60");
  lines.insert(lines.end(), rows.begin(), rows.end());
  EXPECT_EQ(content_of("norvi.s"), records(lines));
}

// A full buffer that cannot be written ends the run; neither it nor the rest
// of the row that filled it reaches the file when the files are closed.
TEST_F(records_test, a_buffer_that_cannot_be_written_is_given_up_with_the_rest_of_its_row) {
  connection& plot = connect_file(7, "norvi.dat");
  for (int index = 0; index < buffer_size / 52; ++index) write_exact_row(plot, index);
  posix_calls().write = disk_full_write;
  EXPECT_EQ(testing::report_of([&] { write_exact_row(plot, 99); }), "F6422: WRITE(norvi.dat) - disk full");
  restore_posix_file_calls();
  close_all_files();
  EXPECT_EQ(content_of("norvi.dat"), "");
}

// Once the exit path has closed a file, a row for it stops the worker, and the
// file holds every row before.
TEST_F(records_test, a_row_for_a_file_the_exit_path_closed_stops_the_worker) {
  connection& plot = connect_file(7, "norvi.dat");
  std::vector<std::string> rows;
  for (int index = 0; index < 3; ++index) {
    write_exact_row(plot, index);
    rows.push_back(exact_row(index));
  }
  close_all_files();
  EXPECT_THROW(write_exact_row(plot, 3), testing::run_ended);
  EXPECT_EQ(content_of("norvi.dat"), records(rows));
}

}  // namespace
}  // namespace norvi::files
