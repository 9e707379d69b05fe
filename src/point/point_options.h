// norvi-point's command line, GNU style: long options (any unambiguous
// beginning of one), each value after "=" or as the next argument, "--"
// ending the options.
#pragma once

#include <string>
#include <vector>

#include "flow/mach_solver.h"
#include "point/point_output.h"

namespace norvi::point {

struct point_request {
  flow::known_quantity quantity = flow::known_quantity::mach;
  std::string value;          // the known value as written; "-" reads standard input
  std::string gamma = "1.4";  // as written
  flow::angle_unit unit = flow::angle_unit::degrees;
  output_format format = output_format::text;
};

enum class command_kind { solve, help, version, usage_error };

struct parsed_command {
  command_kind kind = command_kind::solve;
  point_request request;
  std::string error;  // a usage error's first line
};

parsed_command parse_command_line(const std::vector<std::string>& arguments);

// The texts of --help and --version, and the line after a usage error.
std::string help_text();
std::string version_text();
inline constexpr const char* usage_hint = "Try 'norvi-point --help' for more information.";
inline constexpr const char* program_name = "norvi-point";

// The name of a known quantity in the output and the messages ("A/A*").
std::string_view name_of(flow::known_quantity quantity);

}  // namespace norvi::point
