// The table's point at one Mach number, as norvi's run computes it
// (isentropic_ratios), where its run would have it.
#pragma once

#include <optional>

#include "files/table_point.h"

namespace norvi::flow {

// Would isentropic_ratios store all four ratios at this point, for γ > 1
// and a finite M ≥ 0? It ends the run instead at M = 0 (the division of the
// area ratio by M), where the factor 1 + (γ - 1)/2 · M² leaves the double
// range, and where the area ratio leaves it while still finite in the wide
// range of unstored values.
bool is_in_table(double gamma, double mach);

// The point with its four ratios by isentropic_ratios itself, bit for bit,
// where the run has it; nothing where the run would end with a
// floating-point report.
std::optional<files::table_point> table_point_at(double gamma, double mach);

}  // namespace norvi::flow
