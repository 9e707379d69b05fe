// The listing and plot data files, byte for byte, written through real
// connections in a fresh directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/connection.h"
#include "files/records.h"
#include "scratch_directory.h"

namespace norvi::files {
namespace {

struct grid_point {
  double mach, area, temperature, pressure, speed;
};

// The flow table of 0.5 to 2.5 in 3 points with a ratio of 1.4.
constexpr grid_point example_points[] = {
    {0.5, 1.33984, 1.14286, 1.59577, 0.534522},
    {1.5, 1.17617, 0.827586, 0.515604, 1.36458},
    {2.5, 2.63672, 0.533333, 0.110823, 1.82574},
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
  void write_run(std::int32_t count, const std::vector<grid_point>& points) {
    connection& listing = connect_file(6, "norvi.s");
    connection& plot = connect_file(7, "norvi.dat");
    write_input_echo(listing, 0.5, 2.5, count, 1.4);
    write_table_heading(listing);
    for (const grid_point& point : points) {
      write_table_row(listing, point.mach, point.area, point.temperature, point.pressure, point.speed);
      write_table_row(plot, point.mach, point.area, point.temperature, point.pressure, point.speed);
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
  std::vector<grid_point> points;
  for (int index = 0; index < 40; ++index)
    points.push_back({1.0 + index, 2.0, 2.0, 2.0, 2.0});  // rows differing in one value
  write_run(40, points);
  const std::string plot = content_of("norvi.dat");
  ASSERT_EQ(plot.size(), 52u * 40);
  EXPECT_EQ(plot.substr(0, 52), " 1.000E+00 2.000E+00 2.000E+00 2.000E+00 2.000E+00\r\n");
  EXPECT_EQ(plot.substr(52 * 39, 52), " 4.000E+01 2.000E+00 2.000E+00 2.000E+00 2.000E+00\r\n");
  EXPECT_EQ(content_of("norvi.s").substr(323), plot);
}

}  // namespace
}  // namespace norvi::files
