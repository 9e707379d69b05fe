// The quantities of one point of isentropic flow beside the table's four,
// each the double nearest to its exact value (to nearest, ties to even) for
// the exact γ and M the doubles stand for, the same bits on every platform.
// γ > 1 and M ≥ 0 finite throughout; the angles need M ≥ 1.
#pragma once

#include "flow/double_grid.h"
#include "flow/point_terms.h"

namespace norvi::flow {

// T/T0 = 1 / (1 + (γ - 1)/2 · M²).
double stagnation_temperature_ratio(double gamma, double mach);
// p/p0 = (T/T0)^(γ/(γ - 1)).
double stagnation_pressure_ratio(double gamma, double mach);
// ρ/ρ0 = (T/T0)^(1/(γ - 1)).
double stagnation_density_ratio(double gamma, double mach);
// ρ/ρ* = (T/T*)^(1/(γ - 1)).
double sonic_density_ratio(double gamma, double mach);
// μ = asin(1/M).
double mach_angle(double gamma, double mach, angle_unit unit);
// ν = √((γ + 1)/(γ - 1)) atan √((γ - 1)/(γ + 1) (M² - 1)) - atan √(M² - 1).
double prandtl_meyer_angle(double gamma, double mach, angle_unit unit);
// ν's limit as M grows, (√((γ + 1)/(γ - 1)) - 1) π/2.
double prandtl_meyer_limit(double gamma, angle_unit unit);

}  // namespace norvi::flow
