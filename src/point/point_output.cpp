#include "point/point_output.h"

#include <array>
#include <bit>
#include <cstdint>
#include <optional>

#include "files/decimal_form.h"
#include "files/ieee_double.h"
#include "flow/word_arithmetic.h"

namespace norvi::point {
namespace {

using files::ieee_double;

// Every quantity written, in order: its name and how to find its value.
enum class value_kind { always, table, angle };

struct quantity_column {
  std::string_view name;
  value_kind kind;
  double flow::point_quantities::*member;
  double files::table_point::*table_member;
};

constexpr std::array<quantity_column, 11> columns = {{
    {"M", value_kind::always, &flow::point_quantities::mach, nullptr},
    {"A/A*", value_kind::table, nullptr, &files::table_point::area_ratio},
    {"T/T*", value_kind::table, nullptr, &files::table_point::temperature_ratio},
    {"p/p*", value_kind::table, nullptr, &files::table_point::pressure_ratio},
    {"rho/rho*", value_kind::always, &flow::point_quantities::density_ratio, nullptr},
    {"u/u*", value_kind::table, nullptr, &files::table_point::speed_ratio},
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
      if (!point.table) return std::nullopt;
      return *point.table.*column.table_member;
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
  const ieee_double magnitude = ieee_double::of_bits(magnitude_bits);
  std::uint64_t m = magnitude.significand();
  int e = magnitude.exponent();
  const int zeros = std::countr_zero(m);
  m >>= zeros;
  e += zeros;
  if (e >= 0 || e < -25) return false;
  unsigned __int128 digits = m;
  for (int i = 0; i < -e; ++i) digits *= 5;
  const unsigned __int128 low = files::power_of_ten(17);
  return digits >= low && digits < low * 10;
}

// The files' 18 leading digits rounded to 17, to nearest with ties to even:
// the 18th digit is the rest, and something lies below it but where the
// exact value has just those 18 digits.
files::seventeen_digits rounded_leading_digits(std::uint64_t magnitude_bits) {
  const files::leading_digits leading = files::leading_digit_form(magnitude_bits);
  constexpr std::uint64_t half = 5;
  const std::uint64_t kept = leading.digits / 10;
  const std::uint64_t rest = leading.digits % 10;
  const bool sticky = !is_seventeen_digit_tie(magnitude_bits);
  return {kept + files::rounds_up_to_even(rest, half, kept, sticky), leading.exponent};
}

// Below the common range of the files' digit generation (about 10^-5), down
// to 10^-38, the 17 digits come from exact integers: v · 10^k = m 5^k 2^(e+k)
// with 5^k below 2^128, so m 5^k (three words) and its cut below the point
// give the digits and the rounding (ties to even) exactly.
constexpr int largest_exact_power = 55;
struct powers_of_five {
  unsigned __int128 values[largest_exact_power + 1];
  constexpr powers_of_five() : values() {
    unsigned __int128 p = 1;
    for (int k = 0; k <= largest_exact_power; ++k, p *= 5) values[k] = p;
  }
};
constexpr powers_of_five fives;

std::optional<files::seventeen_digits> small_value_digits(std::uint64_t magnitude_bits) {
  const ieee_double magnitude = ieee_double::of_bits(magnitude_bits);
  if (magnitude.is_subnormal_or_zero()) return std::nullopt;
  const std::uint64_t m = magnitude.significand();
  const int e = magnitude.exponent();
  // floor(log10 v) is this or one more.
  int estimate = files::floor_log10_of_power_of_two(magnitude.biased_exponent() - ieee_double::exponent_bias);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int k = 16 - estimate;
    if (k < 0 || k > largest_exact_power || e + k >= 0) return std::nullopt;
    const unsigned __int128 five = fives.values[k];
    const unsigned __int128 low = static_cast<unsigned __int128>(m) * static_cast<std::uint64_t>(five);
    const unsigned __int128 high = static_cast<unsigned __int128>(m) * static_cast<std::uint64_t>(five >> 64);
    const unsigned __int128 middle = (low >> 64) + static_cast<std::uint64_t>(high);
    const std::uint64_t product[3] = {static_cast<std::uint64_t>(low), static_cast<std::uint64_t>(middle),
                                      static_cast<std::uint64_t>((high >> 64) + (middle >> 64))};
    const int shift = -(e + k);  // v · 10^k = product / 2^shift
    if (shift >= 192) return std::nullopt;
    std::uint64_t whole[3];
    flow::words::shift_right(whole, 3, product, 3, shift);
    if (whole[1] != 0 || whole[2] != 0) return std::nullopt;
    std::uint64_t digits = whole[0];
    if (digits >= files::power_of_ten(17)) return std::nullopt;
    if (digits < files::power_of_ten(16)) {  // the estimate was one below
      ++estimate;
      continue;
    }
    // The first bit cut off is the rest, the bits below it the sticky ones.
    const int half = shift - 1;
    const std::uint64_t rest = (product[half / 64] >> (half % 64)) & 1;
    const bool sticky = flow::words::any_low_bits(product, 3, half);
    digits += files::rounds_up_to_even(rest, std::uint64_t{1}, digits, sticky);
    return files::seventeen_digits{digits, estimate};
  }
  return std::nullopt;
}

// Below 2^-17 the common range of the files' digit generation ends soon.
constexpr std::uint64_t small_value_bits = ieee_double(0x1p-17).bits();

// The text is formed in a buffer of its own and appended once.
struct number_text {
  char chars[32];
  int length = 0;
  void put(char c) { chars[length++] = c; }
  void put(const char* text, int count) {
    for (int i = 0; i < count; ++i) chars[length++] = text[i];
  }
};

void put_exponent(number_text& out, int exponent) {
  out.put('e');
  out.put(exponent < 0 ? '-' : '+');
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude >= 100) out.put(static_cast<char>('0' + magnitude / 100));
  out.put(static_cast<char>('0' + magnitude / 10 % 10));
  out.put(static_cast<char>('0' + magnitude % 10));
}

// The 17 digits of 10^16 ≤ digits < 10^17: the first nine and the last
// eight, each two at a time in 32 bits, the two chains side by side.
void spell_digits(std::uint64_t digits, char* out) {
  static constexpr char pairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  auto high = static_cast<std::uint32_t>(digits / 100'000'000);
  auto low = static_cast<std::uint32_t>(digits % 100'000'000);
  for (int i = 7; i >= 1; i -= 2) {
    const std::uint32_t high_pair = high % 100;
    const std::uint32_t low_pair = low % 100;
    high /= 100;
    low /= 100;
    out[i] = pairs[2 * high_pair];
    out[i + 1] = pairs[2 * high_pair + 1];
    out[i + 8] = pairs[2 * low_pair];
    out[i + 9] = pairs[2 * low_pair + 1];
  }
  out[0] = static_cast<char>('0' + high);
}

}  // namespace

void append_seventeen_digits(std::string& text, double value) {
  const ieee_double parts(value);
  const std::uint64_t magnitude = parts.magnitude_bits();
  number_text out;
  if (parts.negative()) out.put('-');
  if (parts.biased_exponent() == ieee_double::special_biased_exponent) {
    out.put("inf", 3);
  } else if (magnitude == 0) {
    out.put('0');
  } else {
    files::seventeen_digits form{};
    const bool small = magnitude < small_value_bits;
    if (const std::optional<files::seventeen_digits> exact =
            small ? small_value_digits(magnitude) : std::nullopt) {
      form = *exact;
    } else {
      form = rounded_leading_digits(magnitude);
    }
    if (form.digits == files::power_of_ten(17)) {
      form.digits = files::power_of_ten(16);
      ++form.exponent;
    }
    char digits[17];
    spell_digits(form.digits, digits);
    int count = 17;  // without the trailing zeros
    while (count > 1 && digits[count - 1] == '0') --count;
    const int exponent = form.exponent;
    if (exponent < -4 || exponent >= 17) {
      out.put(digits[0]);
      if (count > 1) {
        out.put('.');
        out.put(digits + 1, count - 1);
      }
      put_exponent(out, exponent);
    } else if (exponent < 0) {
      out.put("0.0000", 1 - exponent);
      out.put(digits, count);
    } else if (count <= exponent + 1) {
      out.put(digits, count);
      for (int i = count; i <= exponent; ++i) out.put('0');
    } else {
      out.put(digits, exponent + 1);
      out.put('.');
      out.put(digits + exponent + 1, count - exponent - 1);
    }
  }
  text.append(out.chars, static_cast<std::size_t>(out.length));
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
        value && ieee_double(*value).biased_exponent() != ieee_double::special_biased_exponent;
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
