// Estimates in double arithmetic, within a few units in the last place: the
// starting points of the Mach number's search from a known quantity. Plain
// IEEE operations only, so they are the same bits everywhere; the results
// of the search do not depend on them, only the number of steps it takes.
#pragma once

namespace norvi::flow {

double approximate_sqrt(double x);   // x ≥ 0
double approximate_log(double x);    // x > 0
double approximate_log1p(double x);  // x > -1
double approximate_exp(double x);
double approximate_expm1(double x);
double approximate_atan(double x);
double approximate_sin(double x);  // |x| ≤ π/2

inline constexpr double approximate_pi = 3.141592653589793;

}  // namespace norvi::flow
