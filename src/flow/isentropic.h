// The isentropic flow relations at one Mach number.
#pragma once

namespace norvi::flow {

// Stores T/T*, p/p*, u/u* and A/A* for ratio of specific heats gamma at
// Mach number mach, in one fixed order of operations. A trapped
// floating-point exception ends the run.
void isentropic_ratios(const double& gamma, const double& mach, double& temperature_ratio,
                       double& pressure_ratio, double& speed_ratio, double& area_ratio);

// The same with every step in the wide arithmetic of unstored values.
// isentropic_ratios takes native double steps where they give the same bits.
void isentropic_ratios_in_wide_steps(const double& gamma, const double& mach, double& temperature_ratio,
                                     double& pressure_ratio, double& speed_ratio, double& area_ratio);

}  // namespace norvi::flow
