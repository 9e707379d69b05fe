#include "point/point_solve.h"

#include <cctype>
#include <cstdint>

#include "files/decimal_conversion.h"
#include "flow/correct_rounding.h"
#include "flow/mach_solver.h"
#include "flow/precise_ball.h"

namespace norvi::point {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// An exponent beyond this gives zero or infinity whatever the digits (a
// line holds far fewer digits than it would take to make up for it).
constexpr long exponent_limit = 1'000'000'000;

// The messages, in one place.
std::string not_a_finite_number(std::string_view text) {
  return concatenated({"'", text, "' is not a finite number"});
}

std::string range_text(const flow::quantity_range& range) {
  return concatenated({range.lower_included ? "[" : "(", seventeen_digits(range.lower), ", ",
                       seventeen_digits(range.upper), range.upper_included ? "]" : ")"});
}

// Does the range depend on γ (and so the message name it)?
bool range_depends_on_gamma(flow::known_quantity quantity) {
  switch (quantity) {
    case flow::known_quantity::temperature_ratio:
    case flow::known_quantity::pressure_ratio:
    case flow::known_quantity::density_ratio:
    case flow::known_quantity::speed_ratio:
    case flow::known_quantity::prandtl_meyer_angle:
      return true;
    default:
      return false;
  }
}

bool is_angle(flow::known_quantity quantity) {
  return quantity == flow::known_quantity::mach_angle ||
         quantity == flow::known_quantity::prandtl_meyer_angle;
}

// The value and γ as the user wrote them; the ends as the doubles they are.
std::string outside_range(const point_request& request, double gamma, std::string_view value_text) {
  std::string message = concatenated({name_of(request.quantity), " = ", value_text, " is outside its range ",
                                      range_text(flow::range_of(request.quantity, gamma, request.unit))});
  if (is_angle(request.quantity))
    message += request.unit == flow::angle_unit::degrees ? " degrees" : " radians";
  if (range_depends_on_gamma(request.quantity))
    message += concatenated({" for gamma = ", trimmed(request.gamma)});
  return message;
}

// The common number of up to 19 digits and a power of ten within 10^±27:
// the integer of its digits over or times that power (exact in two words),
// one multiplication or division within a proven bound, and the rounding
// test; the exact conversion takes what that does not decide.
std::optional<double> quick_decimal(bool negative, const std::string& digits, long power) {
  if (digits.size() > 19 || power < -27 || power > 27) return std::nullopt;
  std::uint64_t integer = 0;
  for (const char c : digits) integer = integer * 10 + static_cast<std::uint64_t>(c - '0');
  if (integer == 0) return 0.0;
  std::uint64_t power_of_five = 1;  // 5^27 < 2^63
  for (long i = 0; i < (power < 0 ? -power : power); ++i) power_of_five *= 5;
  const flow::ball<2> whole = flow::ball<2>::exact(flow::from_integer<2>(integer));
  const flow::ball<2> scale =
      flow::ball<2>::exact(flow::from_integer<2>(power_of_five, power < 0 ? -power : power));
  const flow::ball<2> value = power < 0 ? whole / scale : whole * scale;
  const std::optional<double> rounded = flow::decided_double(value);
  if (!rounded) return std::nullopt;
  return negative ? -*rounded : *rounded;
}

}  // namespace

std::optional<double> finite_number(std::string_view text) {
  text = trimmed(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  thread_local std::string digits;  // kept from line to line, so that no line allocates
  digits.clear();
  long integer_digits = 0;
  bool any_digit = false;
  while (i < text.size() && is_digit(text[i])) {
    digits += text[i++];
    ++integer_digits;
    any_digit = true;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) {
      digits += text[i++];
      any_digit = true;
    }
  }
  if (!any_digit) return std::nullopt;
  long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponent_negative = text[i++] == '-';
    if (i >= text.size() || !is_digit(text[i])) return std::nullopt;
    while (i < text.size() && is_digit(text[i])) {
      if (exponent < exponent_limit) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (exponent_negative) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;
  if (const std::optional<double> quick =
          quick_decimal(negative, digits, integer_digits - static_cast<long>(digits.size()) + exponent))
    return *quick;
  // d1.d2d3... × 10^e: the first digit is in the place of 10^(integer digits - 1).
  const long first_place = integer_digits - 1 + exponent;
  const long held = first_place > exponent_limit    ? exponent_limit
                    : first_place < -exponent_limit ? -exponent_limit
                                                    : first_place;
  const files::converted_decimal converted =
      files::decimal_to_double(negative, digits, static_cast<int>(held));
  if (converted.overflow) return std::nullopt;
  return converted.value == 0 ? 0.0 : converted.value;
}

checked_gamma check_gamma(std::string_view text) {
  const std::optional<double> gamma = finite_number(text);
  if (!gamma) return {0, not_a_finite_number(trimmed(text)) + " (gamma)"};
  if (!(*gamma > 1))
    return {*gamma, concatenated({"gamma = ", trimmed(text), " is outside its range (1, inf)"})};
  return {*gamma, {}};
}

solve_outcome solve_value(const point_request& request, double gamma, std::string_view value_text) {
  solve_outcome outcome;
  const std::optional<double> value = finite_number(value_text);
  if (!value) {
    outcome.problem = trimmed(value_text).empty() ? "no value" : not_a_finite_number(trimmed(value_text));
    return outcome;
  }
  if (!flow::is_in_range(request.quantity, *value, gamma, request.unit)) {
    outcome.problem = outside_range(request, gamma, trimmed(value_text));
    return outcome;
  }
  const double mach = flow::solve_mach(request.quantity, *value, gamma, request.unit);
  outcome.point = flow::quantities_at(gamma, mach, request.unit);
  outcome.solved = true;
  return outcome;
}

}  // namespace norvi::point
