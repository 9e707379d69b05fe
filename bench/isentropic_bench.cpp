// The isentropic relations per grid point at typical inputs.
#include <benchmark/benchmark.h>

#include <cmath>

#include "flow/isentropic.h"
#include "flow/fp_control.h"
#include "flow/mach_grid.h"
#include "flow/real_power.h"

namespace {

// A grid of 1000 points from Mach 0.1 to 5 at γ = 1.4, as a run fills it.
void isentropic_ratios_per_point(benchmark::State& state) {
  norvi::flow::set_worker_floating_point_regime();
  const double gamma = 1.4;
  const double step = norvi::flow::mach_step(0.1, 5.0, 1000);
  std::int64_t point = 1;
  double temperature = 0, pressure = 0, speed = 0, area = 0;
  for (auto _ : state) {
    const double mach = norvi::flow::grid_mach(point, step, 0.1);
    norvi::flow::isentropic_ratios(gamma, mach, temperature, pressure, speed, area);
    benchmark::DoNotOptimize(area);
    benchmark::DoNotOptimize(pressure);
    point = point == 1000 ? 1 : point + 1;
  }
}
BENCHMARK(isentropic_ratios_per_point);

// The same at one Mach number, without the grid arithmetic.
void isentropic_ratios_at_mach_2(benchmark::State& state) {
  norvi::flow::set_worker_floating_point_regime();
  const double gamma = 1.4;
  double mach = 2.0;
  double temperature = 0, pressure = 0, speed = 0, area = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(mach);
    norvi::flow::isentropic_ratios(gamma, mach, temperature, pressure, speed, area);
    benchmark::DoNotOptimize(area);
  }
}
BENCHMARK(isentropic_ratios_at_mach_2);

// One power as the pressure ratio takes it, with its store: the two powers
// make up most of a call of the relations.
void real_power_of_the_pressure_ratio(benchmark::State& state) {
  norvi::flow::set_worker_floating_point_regime();
  const norvi::flow::wide_real t = norvi::flow::wide_real::from_double(0.6666666666666666);
  double exponent = 3.5000000000000004;
  for (auto _ : state) {
    benchmark::DoNotOptimize(exponent);
    const double pressure = norvi::flow::real_power(t, exponent).store();
    benchmark::DoNotOptimize(pressure);
  }
}
BENCHMARK(real_power_of_the_pressure_ratio);

// Powers over a spread of bases at the exponents of three ratios of specific
// heats: 1.4 (y = 3.5, the shortest way), 1.01 (y = 101, the short way) and
// 1.0001 (y = 10001, the long way); the bases are chosen so that the powers
// are those of the temperature ratios 0.05 to 1.2 at 1.4.
void real_power_over_the_ratios(benchmark::State& state) {
  norvi::flow::set_worker_floating_point_regime();
  const double gamma = static_cast<double>(state.range(0)) / 10000.0;
  double exponent = gamma / (gamma - 1.0);
  double bases[256];
  for (int i = 0; i < 256; ++i) bases[i] = std::pow(0.05 + i * (1.15 / 256), 3.5 / exponent);
  int index = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(exponent);
    const double power =
        norvi::flow::real_power(norvi::flow::wide_real::from_double(bases[index]), exponent).store();
    benchmark::DoNotOptimize(power);
    index = (index + 1) & 255;
  }
}
BENCHMARK(real_power_over_the_ratios)->Arg(14000)->Arg(10100)->Arg(10001);

}  // namespace
