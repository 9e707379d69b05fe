// A tiny test runner for the test programs that run where GoogleTest is not
// at hand (under Windows or Wine, and in the browser build under node): named
// cases, checks that count, and a summary line "N passed, N failed".
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace norvi::small_test {

struct test_case {
  const char* name;
  std::function<void()> body;
};

inline int& passed_checks() {
  static int count = 0;
  return count;
}

inline int& failed_checks() {
  static int count = 0;
  return count;
}

inline void record_check(bool ok, const char* what, const char* file, int line) {
  if (ok) {
    ++passed_checks();
    return;
  }
  ++failed_checks();
  std::printf("  FAILED %s:%d: %s\n", file, line, what);
  std::fflush(stdout);
}

template <typename Left, typename Right>
void check_equal(const Left& left, const Right& right, const char* what, const char* file, int line) {
  const bool ok = left == right;
  record_check(ok, what, file, line);
  if constexpr (std::is_arithmetic_v<Left> && std::is_arithmetic_v<Right>)
    if (!ok)
      std::printf("    got %lld, expected %lld\n", static_cast<long long>(left),
                  static_cast<long long>(right));
}

// Runs the cases in order and prints the summary; the exit code is 1 when any
// check failed.
inline int run_cases(const std::vector<test_case>& cases) {
  for (const auto& each : cases) {
    const int failed_before = failed_checks();
    each.body();
    std::printf("%s %s\n", failed_checks() == failed_before ? "[ ok ]" : "[FAIL]", each.name);
    std::fflush(stdout);
  }
  std::printf("%d passed, %d failed\n", passed_checks(), failed_checks());
  return failed_checks() == 0 ? 0 : 1;
}

}  // namespace norvi::small_test

#define CHECK(condition) \
  ::norvi::small_test::record_check(static_cast<bool>(condition), #condition, __FILE__, __LINE__)
#define CHECK_EQ(left, right) \
  ::norvi::small_test::check_equal((left), (right), #left " == " #right, __FILE__, __LINE__)
