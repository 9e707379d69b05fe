// The two conversions that take exact big integers: the digits of a double
// far from the common range (base 10^9), and a decimal number to a double
// (base 2^32).
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "files/decimal_conversion.h"
#include "files/field_editing.h"

namespace {

constexpr std::size_t value_count = 1024;  // a power of two: the index wraps by a mask

// Doubles below 1e-5 or above 1e18, whose digits take the big number.
const std::vector<double>& far_values() {
  static const std::vector<double> values = [] {
    std::mt19937_64 random(11);
    std::vector<double> v;
    while (v.size() < value_count) {
      const double x = std::bit_cast<double>(random() & 0x7FEF'FFFF'FFFF'FFFFu);
      if (x < 1e-5 || x > 1e18) v.push_back(v.size() % 8 == 0 ? -x : x);
    }
    return v;
  }();
  return values;
}

void digits_of_far_doubles(benchmark::State& state) {
  const std::vector<double>& values = far_values();
  std::size_t i = 0;
  for (auto _ : state) {
    auto field = norvi::files::edit_exponent_field(values[i], 17, 9);
    benchmark::DoNotOptimize(field);
    i = (i + 1) & (value_count - 1);
  }
}
BENCHMARK(digits_of_far_doubles)->Name("decimal_conversion/digits_of_far_doubles");

// 17 significant digits at decimal exponents spread over the whole double range.
struct decimal_number {
  std::string digits;
  int exponent;
};

const std::vector<decimal_number>& seventeen_digit_numbers() {
  static const std::vector<decimal_number> numbers = [] {
    std::mt19937_64 random(13);
    std::vector<decimal_number> v;
    for (std::size_t k = 0; k < value_count; ++k) {
      char digits[24];
      std::snprintf(
          digits, sizeof digits, "%017llu",
          static_cast<unsigned long long>(random() % 90'000'000'000'000'000u + 10'000'000'000'000'000u));
      v.push_back({digits, static_cast<int>(random() % 628) - 320});
    }
    return v;
  }();
  return numbers;
}

void double_of_17_digits(benchmark::State& state) {
  const std::vector<decimal_number>& numbers = seventeen_digit_numbers();
  std::size_t i = 0;
  for (auto _ : state) {
    const auto converted = norvi::files::decimal_to_double(false, numbers[i].digits, numbers[i].exponent);
    benchmark::DoNotOptimize(converted);
    i = (i + 1) & (value_count - 1);
  }
}
BENCHMARK(double_of_17_digits)->Name("decimal_conversion/double_of_17_digits");

}  // namespace
