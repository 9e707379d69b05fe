// Correct rounding against references worked out independently (tools/
// point_reference.py): every quantity of a point and every Mach number
// solved from a known quantity is the double nearest to its exact value.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "flow/mach_solver.h"
#include "flow/point_relations.h"
#include "doubles.h"
#include "point_reference_cases.h"

namespace norvi::flow {
namespace {

using reference::forward_quantity;
using testing::bits;

angle_unit unit_of(bool degrees) { return degrees ? angle_unit::degrees : angle_unit::radians; }

double forward_value(const reference::forward_case& c) {
  switch (c.quantity) {
    case forward_quantity::stagnation_temperature_ratio:
      return stagnation_temperature_ratio(c.gamma, c.mach);
    case forward_quantity::stagnation_pressure_ratio:
      return stagnation_pressure_ratio(c.gamma, c.mach);
    case forward_quantity::stagnation_density_ratio:
      return stagnation_density_ratio(c.gamma, c.mach);
    case forward_quantity::density_ratio:
      return sonic_density_ratio(c.gamma, c.mach);
    case forward_quantity::mach_angle:
      return mach_angle(c.gamma, c.mach, unit_of(c.degrees));
    case forward_quantity::prandtl_meyer_angle:
      return prandtl_meyer_angle(c.gamma, c.mach, unit_of(c.degrees));
  }
  return 0;
}

std::string hex(double x) {
  char text[40];
  std::snprintf(text, sizeof text, "%a", x);
  return text;
}

TEST(point_references, every_quantity_is_the_nearest_double) {
  int misrounded = 0;
  for (const reference::forward_case& c : reference::forward_cases) {
    const double value = forward_value(c);
    if (bits(value) != bits(c.expected)) {
      ++misrounded;
      ADD_FAILURE() << "quantity " << static_cast<int>(c.quantity) << " at gamma " << hex(c.gamma) << ", M "
                    << hex(c.mach) << ": " << hex(value) << ", the nearest to " << c.exact << " is "
                    << hex(c.expected);
    }
  }
  EXPECT_EQ(misrounded, 0) << "of " << std::size(reference::forward_cases);
}

TEST(point_references, every_mach_number_is_the_nearest_double) {
  int misrounded = 0;
  for (const reference::inverse_case& c : reference::inverse_cases) {
    const angle_unit unit = unit_of(c.degrees);
    ASSERT_TRUE(is_in_range(c.known, c.value, c.gamma, unit))
        << "known " << static_cast<int>(c.known) << " " << hex(c.value) << " at gamma " << hex(c.gamma);
    const double mach = solve_mach(c.known, c.value, c.gamma, unit);
    if (bits(mach) != bits(c.expected_mach)) {
      ++misrounded;
      ADD_FAILURE() << "known " << static_cast<int>(c.known) << " = " << hex(c.value) << " at gamma "
                    << hex(c.gamma) << ": M " << hex(mach) << ", the nearest is " << hex(c.expected_mach);
    }
  }
  EXPECT_EQ(misrounded, 0) << "of " << std::size(reference::inverse_cases);
}

}  // namespace
}  // namespace norvi::flow
