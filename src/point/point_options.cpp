#include "point/point_options.h"

#include <array>
#include <optional>
#include <string_view>

#include "norvi_version.h"

namespace norvi::point {
namespace {

enum class option_id {
  mach,
  area_ratio,
  subsonic,
  supersonic,
  temperature_ratio,
  pressure_ratio,
  density_ratio,
  speed_ratio,
  stagnation_temperature_ratio,
  stagnation_pressure_ratio,
  stagnation_density_ratio,
  mach_angle,
  prandtl_meyer_angle,
  gamma,
  radians,
  format,
  help,
  version,
};

struct option_entry {
  std::string_view name;
  option_id id;
  bool takes_value;
  const char* value_name;  // for --help
  const char* description;
};

// Every option, in the order --help lists them.
constexpr std::array<option_entry, 18> options = {{
    {"mach", option_id::mach, true, "M", "the Mach number"},
    {"area-ratio", option_id::area_ratio, true, "A", "the area ratio A/A* (with --subsonic or --supersonic)"},
    {"subsonic", option_id::subsonic, false, nullptr, "take the Mach number below 1 for --area-ratio"},
    {"supersonic", option_id::supersonic, false, nullptr, "take the Mach number above 1 for --area-ratio"},
    {"temperature-ratio", option_id::temperature_ratio, true, "R",
     "T/T*, the temperature over the sonic one"},
    {"pressure-ratio", option_id::pressure_ratio, true, "R", "p/p*"},
    {"density-ratio", option_id::density_ratio, true, "R", "rho/rho*"},
    {"speed-ratio", option_id::speed_ratio, true, "R", "u/u*"},
    {"stagnation-temperature-ratio", option_id::stagnation_temperature_ratio, true, "R",
     "T/T0, the temperature over the stagnation one"},
    {"stagnation-pressure-ratio", option_id::stagnation_pressure_ratio, true, "R", "p/p0"},
    {"stagnation-density-ratio", option_id::stagnation_density_ratio, true, "R", "rho/rho0"},
    {"mach-angle", option_id::mach_angle, true, "MU", "the Mach angle mu"},
    {"prandtl-meyer-angle", option_id::prandtl_meyer_angle, true, "NU", "the Prandtl-Meyer angle nu"},
    {"gamma", option_id::gamma, true, "G", "the ratio of specific heats, above 1 (default 1.4)"},
    {"radians", option_id::radians, false, nullptr, "angles in radians, in and out (default degrees)"},
    {"format", option_id::format, true, "FORMAT", "text (default), csv or json (one JSON object a line)"},
    {"help", option_id::help, false, nullptr, "show this help and exit"},
    {"version", option_id::version, false, nullptr, "show the version and exit"},
}};

// The options that give the known quantity, with what each knows.
struct quantity_option {
  option_id id;
  flow::known_quantity quantity;  // for --area-ratio, the branch decides
  std::string_view name;          // in the output and the messages
};

constexpr std::array<quantity_option, 12> quantity_options = {{
    {option_id::mach, flow::known_quantity::mach, "M"},
    {option_id::area_ratio, flow::known_quantity::supersonic_area_ratio, "A/A*"},
    {option_id::area_ratio, flow::known_quantity::subsonic_area_ratio, "A/A*"},
    {option_id::temperature_ratio, flow::known_quantity::temperature_ratio, "T/T*"},
    {option_id::pressure_ratio, flow::known_quantity::pressure_ratio, "p/p*"},
    {option_id::density_ratio, flow::known_quantity::density_ratio, "rho/rho*"},
    {option_id::speed_ratio, flow::known_quantity::speed_ratio, "u/u*"},
    {option_id::stagnation_temperature_ratio, flow::known_quantity::stagnation_temperature_ratio, "T/T0"},
    {option_id::stagnation_pressure_ratio, flow::known_quantity::stagnation_pressure_ratio, "p/p0"},
    {option_id::stagnation_density_ratio, flow::known_quantity::stagnation_density_ratio, "rho/rho0"},
    {option_id::mach_angle, flow::known_quantity::mach_angle, "mu"},
    {option_id::prandtl_meyer_angle, flow::known_quantity::prandtl_meyer_angle, "nu"},
}};

const quantity_option* quantity_option_of(option_id id) {
  for (const quantity_option& entry : quantity_options)
    if (entry.id == id) return &entry;
  return nullptr;
}

struct format_name {
  std::string_view name;
  output_format format;
};
constexpr std::array<format_name, 3> format_names = {{
    {"text", output_format::text},
    {"csv", output_format::csv},
    {"json", output_format::json},
}};

// The option a long name stands for: itself, or the one option it begins.
struct found_option {
  const option_entry* entry = nullptr;
  std::string error;
};

found_option find_option(std::string_view name, std::string_view written) {
  std::vector<const option_entry*> beginning;
  for (const option_entry& entry : options) {
    if (entry.name == name) return {&entry, {}};
    if (entry.name.substr(0, name.size()) == name) beginning.push_back(&entry);
  }
  if (beginning.size() == 1) return {beginning.front(), {}};
  if (beginning.empty()) return {nullptr, concatenated({"unrecognized option '", written, "'"})};
  std::string error = concatenated({"option '", written, "' is ambiguous; possibilities:"});
  for (const option_entry* entry : beginning) error += concatenated({" '--", entry->name, "'"});
  return {nullptr, error};
}

parsed_command usage_error(std::string message) {
  parsed_command command;
  command.kind = command_kind::usage_error;
  command.error = std::move(message);
  return command;
}

}  // namespace

std::string_view name_of(flow::known_quantity quantity) {
  for (const quantity_option& entry : quantity_options)
    if (entry.quantity == quantity) return entry.name;
  return "M";
}

parsed_command parse_command_line(const std::vector<std::string>& arguments) {
  parsed_command command;
  std::optional<option_id> known;
  std::optional<option_id> branch;
  bool help = false;
  bool version = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--") {
      if (i + 1 < arguments.size()) return usage_error("extra operand '" + arguments[i + 1] + "'");
      break;
    }
    if (argument.size() < 3 || argument.compare(0, 2, "--") != 0) {
      if (argument.size() > 1 && argument[0] == '-' && argument != "-")
        return usage_error("invalid option -- '" + argument.substr(1, 1) + "'");
      return usage_error("extra operand '" + argument + "'");
    }
    const std::size_t equals = argument.find('=');
    const std::string_view written = std::string_view(argument).substr(0, equals);
    const found_option found = find_option(written.substr(2), written);
    if (!found.entry) return usage_error(found.error);
    const option_entry& entry = *found.entry;
    std::string value;
    if (entry.takes_value) {
      if (equals != std::string::npos) {
        value = argument.substr(equals + 1);
      } else if (i + 1 < arguments.size()) {
        value = arguments[++i];
      } else {
        return usage_error(concatenated({"option '--", entry.name, "' requires an argument"}));
      }
    } else if (equals != std::string::npos) {
      return usage_error(concatenated({"option '--", entry.name, "' doesn't allow an argument"}));
    }
    if (const quantity_option* quantity = quantity_option_of(entry.id)) {
      if (known && *known != entry.id)
        return usage_error("give exactly one known quantity (--mach, --area-ratio, ...)");
      known = entry.id;
      command.request.value = value;
      command.request.quantity = quantity->quantity;
      continue;
    }
    switch (entry.id) {
      case option_id::subsonic:
      case option_id::supersonic:
        if (branch && *branch != entry.id) return usage_error("give only one of --subsonic and --supersonic");
        branch = entry.id;
        break;
      case option_id::gamma:
        command.request.gamma = value;
        break;
      case option_id::radians:
        command.request.unit = flow::angle_unit::radians;
        break;
      case option_id::format: {
        const format_name* chosen = nullptr;
        for (const format_name& f : format_names)
          if (f.name == value) chosen = &f;
        if (!chosen)
          return usage_error("invalid argument '" + value +
                             "' for '--format'\nValid arguments are: 'text', 'csv', 'json'");
        command.request.format = chosen->format;
        break;
      }
      case option_id::help:
        help = true;
        break;
      case option_id::version:
        version = true;
        break;
      default:
        break;
    }
  }
  if (help) {
    command.kind = command_kind::help;
    return command;
  }
  if (version) {
    command.kind = command_kind::version;
    return command;
  }
  if (!known) return usage_error("give one known quantity (--mach, --area-ratio, ...)");
  if (*known == option_id::area_ratio) {
    if (!branch) return usage_error("--area-ratio needs --subsonic or --supersonic");
    command.request.quantity = *branch == option_id::subsonic ? flow::known_quantity::subsonic_area_ratio
                                                              : flow::known_quantity::supersonic_area_ratio;
  } else if (branch) {
    return usage_error("--subsonic and --supersonic go with --area-ratio only");
  }
  return command;
}

std::string help_text() {
  std::string text =
      "Usage: norvi-point KNOWN VALUE [OPTION]...\n"
      "Solve one point of isentropic flow of a perfect gas from one known quantity:\n"
      "the Mach number M and A/A*, T/T*, p/p*, rho/rho*, u/u* (over the sonic state),\n"
      "T/T0, p/p0, rho/rho0 (over the stagnation state), the Mach angle mu and the\n"
      "Prandtl-Meyer angle nu, each the double nearest to its exact value (A/A*,\n"
      "T/T*, p/p* and u/u* as norvi's table computes them).\n"
      "\n"
      "Exactly one known quantity, its VALUE a decimal number, or - to read one\n"
      "value a line from standard input:\n";
  for (const option_entry& entry : options) {
    if (entry.id == option_id::gamma) text += "\nOptions:\n";
    std::string left = concatenated({"  --", entry.name});
    if (entry.value_name) left += concatenated({" ", entry.value_name});
    if (left.size() < 34) {
      left.append(34 - left.size(), ' ');
    } else {
      left += '\n';
      left.append(34, ' ');
    }
    text += left + entry.description + "\n";
  }
  text +=
      "\n"
      "The text output is one line a quantity, NAME = VALUE, with 17 significant\n"
      "digits (inf beyond the double range); csv writes a header line and one record\n"
      "an input, json one object an input (null where a value is not finite or not\n"
      "defined: mu and nu below M = 1). An input that cannot be solved gives a\n"
      "message on standard error, an empty csv record or a json object with its\n"
      "\"error\", and the others go on.\n"
      "\n"
      "Exit status: 0 when every input was solved, 1 when one was not, 2 for a\n"
      "mistake on the command line.\n";
  return text;
}

std::string version_text() { return std::string("norvi-point (norvi) ") + NORVI_VERSION + "\n"; }

}  // namespace norvi::point
