// The table's four ratios at one point, as norvi's run computes them
// (isentropic_ratios), where its run would have them.
#pragma once

namespace norvi::flow {

struct table_ratios {
  bool in_table = false;  // false where the run would end with a floating-point report
  double area_ratio = 0;
  double temperature_ratio = 0;
  double pressure_ratio = 0;
  double speed_ratio = 0;
};

// Would isentropic_ratios store all four ratios at this point, for γ > 1
// and a finite M ≥ 0? It ends the run instead at M = 0 (the division of the
// area ratio by M), where the factor 1 + (γ - 1)/2 · M² leaves the double
// range, and where the area ratio leaves it while still finite in the wide
// range of unstored values.
bool is_in_table(double gamma, double mach);

// The four ratios by isentropic_ratios itself, bit for bit, where the run
// has them.
table_ratios table_ratios_at(double gamma, double mach);

}  // namespace norvi::flow
