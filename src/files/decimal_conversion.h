// The exact conversion of a decimal number to the nearest double, in integer
// arithmetic only, so that every build (whatever its C++ library offers and
// whatever its floating-point unit does) takes the same double from the same
// digits.
#pragma once

#include <string_view>

namespace norvi::files {

struct converted_decimal {
  bool overflow = false;  // the magnitude rounds to 2^1024 or more
  double value = 0.0;     // the nearest double, with the sign; 0 on overflow
};

// The number d1.d2d3... x 10^exponent, with the sign applied (also to zero),
// rounded to the nearest double, ties to even. digits holds only the bytes '0'
// to '9', any number of them (leading and trailing zeros allowed; none means
// zero). Numbers too small for a double become subnormal or zero, keeping the
// sign.
converted_decimal decimal_to_double(bool negative, std::string_view digits, int exponent);

}  // namespace norvi::files
