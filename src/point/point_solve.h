// One input of norvi-point: its text read as a number, checked against the
// known quantity's range, and the point solved from it; or the message that
// says why it cannot be.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "flow/point_quantities.h"
#include "point/point_options.h"

namespace norvi::point {

// A decimal number (sign, digits with or without a point, exponent), with
// blanks around it allowed, as the nearest double; nothing for any other
// text, or one beyond the double range.
std::optional<double> finite_number(std::string_view text);

struct checked_gamma {
  double value = 0;
  std::string problem;  // empty when γ is a finite number above 1
};
checked_gamma check_gamma(std::string_view text);

struct solve_outcome {
  bool solved = false;
  flow::point_quantities point;
  std::string problem;  // why it was not
};

solve_outcome solve_value(const point_request& request, double gamma, std::string_view value_text);

}  // namespace norvi::point
