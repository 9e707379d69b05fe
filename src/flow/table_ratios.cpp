#include "flow/table_ratios.h"

#include "flow/isentropic.h"
#include "flow/real_power.h"
#include "flow/wide_real.h"

namespace norvi::flow {
namespace {

// Would storing this unstored value overflow: is it finite and at least
// 2^1024 once rounded to 53 bits (to nearest, ties to even)? In the top
// binade, where the rounding carries the kept bits to 2^53.
bool overflows_when_stored(const wide_real& value) {
  const wide_parts parts = value.parts();
  if (parts.category != wide_category::finite) return false;
  const std::int64_t leading = parts.exponent + 63;
  if (leading != ieee_double::max_exponent) return leading > ieee_double::max_exponent;
  constexpr std::uint64_t half = std::uint64_t{1} << (ieee_double::bits_below_precision - 1);
  const std::uint64_t kept = parts.significand >> ieee_double::bits_below_precision;
  const std::uint64_t rest = parts.significand & ieee_double::below_precision_mask;
  constexpr std::uint64_t carried_out = std::uint64_t{1} << ieee_double::significand_width;
  return kept + rounds_up_to_even(rest, half, kept, false) == carried_out;
}

// The magnitude beyond which no quotient of the area ratio can be stored:
// past it either the division leaves the wide range (and traps there) or the
// store does.
constexpr std::int64_t beyond_every_store = 16000;

}  // namespace

// The steps of isentropic_ratios_in_wide_steps up to each point where a
// store or an operation could trap, taken without the trapping ones: the
// relations give the same bits on their native way, so the same points trap.
bool is_in_table(double gamma, double mach) {
  if (mach == 0) return false;
  const wide_real one = wide_real::from_double(1.0);
  const wide_real half = wide_real::from_double(0.5);
  const wide_real two = wide_real::from_double(2.0);
  const wide_real g = wide_real::from_double(gamma);
  const wide_real m = wide_real::from_double(mach);
  const wide_real g1 = g - one;
  const wide_real g2 = one + g;
  const double area_exponent = ((g2 / g1) * half).store();
  const wide_real factor = ((m * m) * g1) * half + one;
  if (overflows_when_stored(factor)) return false;
  const wide_real f = wide_real::from_double(factor.store());
  const wide_real power = real_power((f / g2) * two, area_exponent);
  const wide_parts power_parts = power.parts();
  if (power_parts.category != wide_category::finite)
    return true;  // an infinite area ratio is stored as it is
  if (power_parts.exponent - m.parts().exponent > beyond_every_store) return false;
  return !overflows_when_stored(power / m);
}

std::optional<files::table_point> table_point_at(double gamma, double mach) {
  if (!is_in_table(gamma, mach)) return std::nullopt;
  files::table_point point{};
  point.mach = mach;
  isentropic_ratios(gamma, point.mach, point.temperature_ratio, point.pressure_ratio, point.speed_ratio,
                    point.area_ratio);
  return point;
}

}  // namespace norvi::flow
