#include "flow/approximate_functions.h"

#include <bit>
#include <cstdint>
#include <limits>

#include "files/ieee_double.h"

namespace norvi::flow {
namespace {

using files::ieee_double;

constexpr double ln2_high = 0x1.62e42fefa3800p-1;  // ln 2 to 43 bits: k · ln2_high is exact
constexpr double ln2_low = 0x1.ef35793c76730p-45;
constexpr double infinity = std::numeric_limits<double>::infinity();

// x · 2^k for any k, through at most three exact scalings (and the one
// rounding of a subnormal result).
double scaled(double x, int k) {
  constexpr int highest = ieee_double::max_exponent;
  constexpr int lowest = ieee_double::min_normal_exponent;
  while (k > highest) {
    x *= ieee_double::power_of_two(highest);
    k -= highest;
    if (x == infinity) return x;
  }
  while (k < lowest) {
    x *= ieee_double::power_of_two(lowest);
    k -= lowest;
    if (x == 0) return x;
  }
  return x * ieee_double::power_of_two(k);
}

// x = m · 2^e with m in [1, 2), for a positive finite x.
struct split_double {
  double m;
  int e;
};

split_double split(double x) {
  int e = 0;
  if (x < ieee_double::power_of_two(ieee_double::min_normal_exponent)) {  // subnormal: made normal
    x *= 0x1p54;
    e = -54;
  }
  const ieee_double parts(x);
  e += parts.biased_exponent() - ieee_double::exponent_bias;
  return {std::bit_cast<double>(parts.fraction() | ieee_double::exponent_field(ieee_double::exponent_bias)),
          e};
}

// 2 atanh(s) = ln((1 + s) / (1 - s)) for |s| ≤ 0.172.
double twice_atanh(double s) {
  const double z = s * s;
  double sum = 1.0 / 25;
  for (int odd = 23; odd >= 1; odd -= 2) sum = 1.0 / odd + z * sum;
  return 2 * s * sum;
}

}  // namespace

double approximate_sqrt(double x) {
  if (x == 0 || x == infinity) return x;
  const split_double parts = split(x);
  double m = parts.m;  // x = m 2^e, made an even power: m in [1, 4)
  int e = parts.e;
  if (e % 2 != 0) {
    m *= 2;
    e -= 1;
  }
  // 1/√m from the quadratic through its values at 1, 2.5 and 4 (within 4.4%),
  // then Newton's steps, each squaring the error (times 1.5): below 2^-52 in four.
  double y = 1.0 + (m - 1) * (-0.3233926239550988 + (m - 1) * 0.05224198576281072);
  for (int i = 0; i < 4; ++i) y = y * (1.5 - 0.5 * m * y * y);
  double root = m * y;
  root = 0.5 * (root + m / root);
  return scaled(root, e / 2);
}

double approximate_log(double x) {
  const split_double parts = split(x);
  double m = parts.m;
  int e = parts.e;
  if (m > 1.4142135623730951) {
    m /= 2;
    e += 1;
  }
  const double f = m - 1;
  return e * ln2_high + (e * ln2_low + twice_atanh(f / (2 + f)));
}

double approximate_log1p(double x) {
  if (x > -0.29 && x < 0.41) return twice_atanh(x / (2 + x));
  return approximate_log(1 + x);
}

double approximate_exp(double x) {
  if (x > 709.8) return infinity;
  if (x < -745.2) return 0;
  const double quotient = x * 1.4426950408889634;
  const int k = static_cast<int>(quotient >= 0 ? quotient + 0.5 : quotient - 0.5);
  const double r = (x - k * ln2_high) - k * ln2_low;
  double sum = 1;
  for (int j = 14; j >= 1; --j) sum = 1 + r * sum / j;
  return scaled(sum, k);
}

double approximate_expm1(double x) {
  if (x > -0.35 && x < 0.35) {
    double sum = 1;
    for (int j = 18; j >= 2; --j) sum = 1 + x * sum / j;
    return x * sum;
  }
  return approximate_exp(x) - 1;
}

double approximate_atan(double x) {
  const bool negative = x < 0;
  double a = negative ? -x : x;
  double base = 0;
  double sign = 1;
  if (a > 1) {
    a = 1 / a;
    base = approximate_pi / 2;
    sign = -1;
  }
  // Above tan(π/12), atan a = π/6 + atan((a√3 - 1)/(a + √3)).
  double offset = 0;
  if (a > 0.2679491924311227) {
    constexpr double root_3 = 1.7320508075688772;
    a = (a * root_3 - 1) / (a + root_3);
    offset = approximate_pi / 6;
  }
  const double z = a * a;
  double sum = 1.0 / 27;
  for (int odd = 25; odd >= 1; odd -= 2) sum = 1.0 / odd - z * sum;
  const double angle = base + sign * (offset + a * sum);
  return negative ? -angle : angle;
}

double approximate_sin(double x) {
  const double z = x * x;
  double sum = 1;
  for (int j = 26; j >= 2; j -= 2) sum = 1 - z * sum / (j * (j + 1));
  return x * sum;
}

}  // namespace norvi::flow
