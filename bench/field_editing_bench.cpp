// Exponent fields against the C library's "%.3E" and "%.9E" on the same values.
#include "files/field_editing.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// A power of two, so that stepping through the values costs a mask, not a division.
constexpr std::size_t value_count = 4096;

// Flow-table ratios: magnitudes spread evenly over the decades 1e-4 to 1e3,
// with a few negative values and the exact values 1 and 0.5 of sonic points.
const std::vector<double>& table_values() {
  static const std::vector<double> values = [] {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> decades(-4.0, 3.0);
    std::vector<double> v;
    for (std::size_t i = 0; i < value_count; ++i) {
      double x = std::pow(10.0, decades(random));
      if (i % 16 == 0) x = -x;
      if (i % 64 == 1) x = 1.0;
      if (i % 64 == 2) x = 0.5;
      v.push_back(x);
    }
    return v;
  }();
  return values;
}

template <int width, int digits>
void edit_exponent_field_bench(benchmark::State& state) {
  const std::vector<double>& values = table_values();
  std::size_t i = 0;
  for (auto _ : state) {
    auto field = norvi::files::edit_exponent_field(values[i], width, digits);
    benchmark::DoNotOptimize(field);
    i = (i + 1) & (value_count - 1);
  }
}

// The fixed-shape editor the records use, writing straight where the record is formed.
template <int width, int digits>
void edit_exponent_field_into_bench(benchmark::State& state) {
  const std::vector<double>& values = table_values();
  std::size_t i = 0;
  char field[width];
  for (auto _ : state) {
    norvi::files::edit_exponent_field_into<width, digits>(field, values[i]);
    benchmark::DoNotOptimize(field);
    i = (i + 1) & (value_count - 1);
  }
}

template <int digits>
void snprintf_bench(benchmark::State& state) {
  const std::vector<double>& values = table_values();
  const char* format = digits == 3 ? "%.3E" : "%.9E";
  std::size_t i = 0;
  char buffer[32];
  for (auto _ : state) {
    int length = std::snprintf(buffer, sizeof buffer, format, values[i]);
    benchmark::DoNotOptimize(length);
    benchmark::DoNotOptimize(buffer);
    i = (i + 1) & (value_count - 1);
  }
}

BENCHMARK(edit_exponent_field_bench<10, 3>)->Name("field_editing/edit_exponent_field_10_3");
BENCHMARK(edit_exponent_field_into_bench<10, 3>)->Name("field_editing/edit_exponent_field_into_10_3");
BENCHMARK(snprintf_bench<3>)->Name("field_editing/snprintf_.3E");
BENCHMARK(edit_exponent_field_bench<17, 9>)->Name("field_editing/edit_exponent_field_17_9");
BENCHMARK(edit_exponent_field_into_bench<17, 9>)->Name("field_editing/edit_exponent_field_into_17_9");
BENCHMARK(snprintf_bench<9>)->Name("field_editing/snprintf_.9E");

}  // namespace
