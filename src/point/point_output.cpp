#include "point/point_output.h"

#include <array>
#include <bit>
#include <cstdint>
#include <optional>

#include "files/decimal_form.h"

namespace norvi::point {
namespace {

// Every quantity written, in order: its name and how to find its value.
enum class value_kind { always, table, angle };

struct quantity_column {
  std::string_view name;
  value_kind kind;
  double flow::point_quantities::*member;
  double flow::table_ratios::*table_member;
};

constexpr std::array<quantity_column, 11> columns = {{
    {"M", value_kind::always, &flow::point_quantities::mach, nullptr},
    {"A/A*", value_kind::table, nullptr, &flow::table_ratios::area_ratio},
    {"T/T*", value_kind::table, nullptr, &flow::table_ratios::temperature_ratio},
    {"p/p*", value_kind::table, nullptr, &flow::table_ratios::pressure_ratio},
    {"rho/rho*", value_kind::always, &flow::point_quantities::density_ratio, nullptr},
    {"u/u*", value_kind::table, nullptr, &flow::table_ratios::speed_ratio},
    {"T/T0", value_kind::always, &flow::point_quantities::stagnation_temperature_ratio, nullptr},
    {"p/p0", value_kind::always, &flow::point_quantities::stagnation_pressure_ratio, nullptr},
    {"rho/rho0", value_kind::always, &flow::point_quantities::stagnation_density_ratio, nullptr},
    {"mu", value_kind::angle, &flow::point_quantities::mach_angle, nullptr},
    {"nu", value_kind::angle, &flow::point_quantities::prandtl_meyer_angle, nullptr},
}};

// What the text says where a quantity has no value.
constexpr std::string_view no_angle_text = "undefined for M < 1";
constexpr std::string_view no_table_text = "not in norvi's table at this M";

// The value of a column, or nothing (an angle below M = 1, a table ratio
// where norvi's run has none).
std::optional<double> value_of(const quantity_column& column, const flow::point_quantities& point) {
  switch (column.kind) {
    case value_kind::always:
      return point.*column.member;
    case value_kind::table:
      if (!point.table.in_table) return std::nullopt;
      return point.table.*column.table_member;
    case value_kind::angle:
      if (!point.has_angles) return std::nullopt;
      return point.*column.member;
  }
  return std::nullopt;
}

// The exact decimal value of m · 2^e (m odd, e < 0) has exactly 18
// significant digits, the last a 5, when m · 5^-e lies in [10^17, 10^18):
// the one case where rounding to 17 digits is a tie.
bool is_seventeen_digit_tie(std::uint64_t magnitude_bits) {
  const auto biased = static_cast<int>(magnitude_bits >> 52);
  std::uint64_t m = magnitude_bits & files::significand_bits;
  int e = -1074;
  if (biased != 0) {
    m |= files::significand_bits + 1;
    e = biased - 1075;
  }
  const int zeros = std::countr_zero(m);
  m >>= zeros;
  e += zeros;
  if (e >= 0 || e < -25) return false;
  unsigned __int128 digits = m;
  for (int i = 0; i < -e; ++i) digits *= 5;
  const unsigned __int128 low = files::power_of_ten(17);
  return digits >= low && digits < low * 10;
}

void append_exponent(std::string& out, int exponent) {
  out += 'e';
  out += exponent < 0 ? '-' : '+';
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude >= 100) out += static_cast<char>('0' + magnitude / 100);
  out += static_cast<char>('0' + magnitude / 10 % 10);
  out += static_cast<char>('0' + magnitude % 10);
}

}  // namespace

void append_seventeen_digits(std::string& out, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const std::uint64_t magnitude = bits & ~files::sign_bit;
  if ((bits & files::sign_bit) != 0) out += '-';
  if ((magnitude & files::exponent_bits) == files::exponent_bits) {
    out += "inf";
    return;
  }
  if (magnitude == 0) {
    out += '0';
    return;
  }
  files::seventeen_digits form = files::seventeen_digit_form(magnitude);
  // The form rounds the 18th digit up; a tie goes to the even 17th digit.
  if (is_seventeen_digit_tie(magnitude) && form.digits % 2 == 1) --form.digits;
  if (form.digits == files::power_of_ten(17)) {
    form.digits = files::power_of_ten(16);
    ++form.exponent;
  }
  char digits[17];
  std::uint64_t rest = form.digits;
  for (int i = 16; i >= 0; --i, rest /= 10) digits[i] = static_cast<char>('0' + rest % 10);
  int count = 17;  // without the trailing zeros
  while (count > 1 && digits[count - 1] == '0') --count;
  const int exponent = form.exponent;
  if (exponent < -4 || exponent >= 17) {
    out += digits[0];
    if (count > 1) {
      out += '.';
      out.append(digits + 1, static_cast<std::size_t>(count - 1));
    }
    append_exponent(out, exponent);
    return;
  }
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(digits, static_cast<std::size_t>(count));
    return;
  }
  const int integer_digits = exponent + 1;
  if (count <= integer_digits) {
    out.append(digits, static_cast<std::size_t>(count));
    out.append(static_cast<std::size_t>(integer_digits - count), '0');
    return;
  }
  out.append(digits, static_cast<std::size_t>(integer_digits));
  out += '.';
  out.append(digits + integer_digits, static_cast<std::size_t>(count - integer_digits));
}

std::string concatenated(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const std::string_view part : parts) out += part;
  return out;
}

std::string seventeen_digits(double value) {
  std::string out;
  append_seventeen_digits(out, value);
  return out;
}

std::string_view quantity_name(int index) { return columns[static_cast<std::size_t>(index)].name; }
int quantity_count() { return static_cast<int>(columns.size()); }

std::string csv_header() {
  std::string out;
  for (const quantity_column& column : columns) {
    if (!out.empty()) out += ',';
    out += column.name;
  }
  return out + '\n';
}

namespace {

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      constexpr char hex[] = "0123456789abcdef";
      out += "\\u00";
      out += hex[(c >> 4) & 0xf];
      out += hex[c & 0xf];
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace

std::string written_point(const flow::point_quantities& point, output_format format) {
  std::string out;
  append_point(out, point, format);
  return out;
}

void append_point(std::string& out, const flow::point_quantities& point, output_format format) {
  if (format == output_format::json) out += '{';
  bool first = true;
  for (const quantity_column& column : columns) {
    const std::optional<double> value = value_of(column, point);
    const bool finite =
        value && (std::bit_cast<std::uint64_t>(*value) & files::exponent_bits) != files::exponent_bits;
    switch (format) {
      case output_format::text:
        out += column.name;
        out += " = ";
        if (value) {
          append_seventeen_digits(out, *value);
        } else {
          out += column.kind == value_kind::angle ? no_angle_text : no_table_text;
        }
        out += '\n';
        break;
      case output_format::csv:
        if (!first) out += ',';
        if (value) append_seventeen_digits(out, *value);
        break;
      case output_format::json:
        if (!first) out += ", ";
        append_json_string(out, column.name);
        out += ": ";
        if (finite) {
          append_seventeen_digits(out, *value);
        } else {
          out += "null";
        }
        break;
    }
    first = false;
  }
  if (format == output_format::csv) out += '\n';
  if (format == output_format::json) out += "}\n";
}

std::string written_failure(std::string_view message, output_format format) {
  switch (format) {
    case output_format::text:
      return {};
    case output_format::csv:
      return std::string(columns.size() - 1, ',') + '\n';
    case output_format::json: {
      std::string out = "{\"error\": ";
      append_json_string(out, message);
      return out + "}\n";
    }
  }
  return {};
}

}  // namespace norvi::point
