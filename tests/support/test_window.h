// A stand-in window host for unit tests: boxes are recorded, and the end of a
// run becomes a run_ended exception that the test catches.
#pragma once

#include <string>
#include <vector>

namespace norvi::testing {

struct run_ended {
  int exit_code;
};

// Every report box shown since the last reset, in order.
std::vector<std::string>& shown_reports();

// Clears the boxes and the state that a report leaves behind.
void reset_test_window();

// Runs body, which must end the run with a report; returns the report text
// (empty when the run did not end).
template <typename Body>
std::string report_of(Body&& body) {
  reset_test_window();
  try {
    body();
  } catch (const run_ended&) {
    return shown_reports().empty() ? std::string() : shown_reports().front();
  }
  return {};
}

// The four digits of a report text ("F6501: READ(..." gives 6501), 0 if none.
int failure_number_of(const std::string& report);

}  // namespace norvi::testing
