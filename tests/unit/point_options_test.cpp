// norvi-point's command line: what each form of it asks for, and the usage
// errors, GNU style.
#include "point/point_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvi::point {
namespace {

using flow::known_quantity;

TEST(point_options, reads_every_form_of_an_option) {
  struct row {
    std::vector<std::string> arguments;
    known_quantity quantity;
    std::string value, gamma;
    flow::angle_unit unit;
    output_format format;
  };
  const auto degrees = flow::angle_unit::degrees;
  const row rows[] = {
      {{"--mach", "2"}, known_quantity::mach, "2", "1.4", degrees, output_format::text},
      {{"--mach=2", "--gamma=1.3"}, known_quantity::mach, "2", "1.3", degrees, output_format::text},
      {{"--area-ratio", "2", "--supersonic"},
       known_quantity::supersonic_area_ratio,
       "2",
       "1.4",
       degrees,
       output_format::text},
      {{"--subsonic", "--area-ratio", "-"},
       known_quantity::subsonic_area_ratio,
       "-",
       "1.4",
       degrees,
       output_format::text},
      {{"--mach-angle", "30", "--radians", "--format", "json"},
       known_quantity::mach_angle,
       "30",
       "1.4",
       flow::angle_unit::radians,
       output_format::json},
      // A beginning that names one option only.
      {{"--prandtl", "10", "--form=csv", "--gam", "1.1"},
       known_quantity::prandtl_meyer_angle,
       "10",
       "1.1",
       degrees,
       output_format::csv},
      {{"--stagnation-density-ratio", "-0.5"},
       known_quantity::stagnation_density_ratio,
       "-0.5",
       "1.4",
       degrees,
       output_format::text},
      {{"--mach", "1", "--mach", "3"}, known_quantity::mach, "3", "1.4", degrees, output_format::text},
      {{"--mach", "1", "--"}, known_quantity::mach, "1", "1.4", degrees, output_format::text},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.arguments.front());
    const parsed_command command = parse_command_line(r.arguments);
    ASSERT_EQ(command.kind, command_kind::solve) << command.error;
    EXPECT_EQ(command.request.quantity, r.quantity);
    EXPECT_EQ(command.request.value, r.value);
    EXPECT_EQ(command.request.gamma, r.gamma);
    EXPECT_EQ(command.request.unit, r.unit);
    EXPECT_EQ(command.request.format, r.format);
  }
  EXPECT_EQ(parse_command_line({"--mach", "2", "--help"}).kind, command_kind::help);
  EXPECT_EQ(parse_command_line({"--vers"}).kind, command_kind::version);
}

TEST(point_options, refuses_a_wrong_command_line) {
  struct row {
    std::vector<std::string> arguments;
    std::string error;
  };
  const row rows[] = {
      {{}, "give one known quantity (--mach, --area-ratio, ...)"},
      {{"--mach", "2", "--speed-ratio", "1"}, "give exactly one known quantity (--mach, --area-ratio, ...)"},
      {{"--area-ratio", "2"}, "--area-ratio needs --subsonic or --supersonic"},
      {{"--area-ratio", "2", "--subsonic", "--supersonic"}, "give only one of --subsonic and --supersonic"},
      {{"--mach", "2", "--subsonic"}, "--subsonic and --supersonic go with --area-ratio only"},
      {{"--mach"}, "option '--mach' requires an argument"},
      {{"--radians=yes", "--mach", "1"}, "option '--radians' doesn't allow an argument"},
      {{"--frobnicate"}, "unrecognized option '--frobnicate'"},
      {{"--s", "1"},
       "option '--s' is ambiguous; possibilities: '--subsonic' '--supersonic' '--speed-ratio' "
       "'--stagnation-temperature-ratio' '--stagnation-pressure-ratio' '--stagnation-density-ratio'"},
      {{"--format", "xml", "--mach", "1"},
       "invalid argument 'xml' for '--format'\nValid arguments are: 'text', "
       "'csv', 'json'"},
      {{"-m", "1"}, "invalid option -- 'm'"},
      {{"--mach", "1", "2"}, "extra operand '2'"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.error);
    const parsed_command command = parse_command_line(r.arguments);
    EXPECT_EQ(command.kind, command_kind::usage_error);
    EXPECT_EQ(command.error, r.error);
  }
}

}  // namespace
}  // namespace norvi::point
