#include "flow/table_point.h"

#include "flow/isentropic.h"
#include "flow/real_power.h"
#include "flow/wide_real.h"

namespace norvi::flow {
namespace {

// Would storing this unstored value overflow: is it finite and at least
// 2^1024 once rounded to 53 bits (to nearest, ties to even)?
bool overflows_when_stored(const wide_real& value) {
  const wide_parts parts = value.parts();
  if (parts.category != wide_category::finite) return false;
  const std::int64_t leading = parts.exponent + 63;
  if (leading != 1023) return leading > 1023;
  const std::uint64_t kept = parts.significand >> 11;
  const std::uint64_t rest = parts.significand & 0x7ff;
  const bool round_up = rest > 0x400 || (rest == 0x400 && (kept & 1) != 0);
  return round_up && kept + 1 == (std::uint64_t{1} << 53);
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

table_ratios table_ratios_at(double gamma, double mach) {
  table_ratios ratios;
  if (!is_in_table(gamma, mach)) return ratios;
  ratios.in_table = true;
  isentropic_ratios(gamma, mach, ratios.temperature_ratio, ratios.pressure_ratio, ratios.speed_ratio,
                    ratios.area_ratio);
  return ratios;
}

}  // namespace norvi::flow
