// The Mach step and the grid points at ordinary counts.
#include "flow/mach_grid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "test_window.h"

namespace norvi::flow {
namespace {

TEST(mach_grid, evenly_spaced_from_the_initial_mach_number) {
  const double step = mach_step(0.5, 2.5, 3);
  EXPECT_EQ(step, 1.0);
  EXPECT_EQ(grid_mach(1, step, 0.5), 0.5);
  EXPECT_EQ(grid_mach(2, step, 0.5), 1.5);
  EXPECT_EQ(grid_mach(3, step, 0.5), 2.5);
  // Decreasing when the final Mach number is the smaller one.
  const double down = mach_step(3.0, 1.0, 5);
  EXPECT_EQ(down, -0.5);
  EXPECT_EQ(grid_mach(5, down, 3.0), 1.0);
}

// With two points the last one is (final - initial) + initial, each rounded.
TEST(mach_grid, last_point_of_two_may_miss_the_final_mach_in_the_last_bit) {
  const double initial = 0.2, final_mach = 0.9;
  const double step = mach_step(initial, final_mach, 2);
  EXPECT_EQ(step, final_mach - initial);
  EXPECT_EQ(grid_mach(2, step, initial), (final_mach - initial) + initial);
  EXPECT_EQ(grid_mach(2, step, initial), 0.8999999999999999);
}

// A product beyond the double range that the sum brings back is no overflow.
TEST(mach_grid, grid_point_is_stored_once_after_the_sum) {
  const double huge = std::numeric_limits<double>::max();
  EXPECT_EQ(testing::report_of([&] { EXPECT_EQ(grid_mach(3, huge, -huge), huge); }), "");
  EXPECT_EQ(testing::report_of([&] { grid_mach(3, huge, 0.0); }),
            "M6104: MATH\r\n- floating-point error: overflow");
}

// Counts of zero and below divide by -1 or less; the step is not used, and
// the most negative count does not overflow N - 1.
TEST(mach_grid, counts_below_one_give_an_unused_step_without_report) {
  EXPECT_EQ(testing::report_of([] {
              EXPECT_EQ(mach_step(1.0, 2.0, 0), -1.0);
              EXPECT_EQ(mach_step(1.0, 2.0, -1), -0.5);
              EXPECT_EQ(mach_step(0.0, 2147483649.0, std::numeric_limits<std::int32_t>::min()), -1.0);
            }),
            "");
}

}  // namespace
}  // namespace norvi::flow
