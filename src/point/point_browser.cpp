// norvi-point in the browser: one exported C function that the page calls
// from JavaScript, solving one point with the command line's own parsing
// and writing the point as norvi-point's JSON object.

#include <string>
#include <vector>

#include "point/point_options.h"
#include "point/point_output.h"
#include "point/point_solve.h"

namespace {

std::string last_answer;

}  // namespace

// known: an option name without its dashes ("mach", "area-ratio", ...);
// value and gamma as typed; branch "subsonic" or "supersonic" for the area
// ratio (else ignored); radians nonzero for angles in radians. Returns one
// JSON object without a line end, the point or {"error": "..."}, valid
// until the next call.
extern "C" const char* norvi_point_solve(const char* known, const char* value, const char* gamma,
                                         const char* branch, int radians) {
  using namespace norvi::point;
  std::vector<std::string> arguments = {
      std::string("--") + known, value, "--gamma", gamma, "--format", "json"};
  if (std::string(known) == "area-ratio") arguments.push_back(std::string("--") + branch);
  if (radians != 0) arguments.emplace_back("--radians");
  const parsed_command command = parse_command_line(arguments);
  if (command.kind != command_kind::solve || command.request.value == "-") {
    last_answer =
        written_failure(command.error.empty() ? "not a point to solve" : command.error, output_format::json);
  } else {
    const checked_gamma checked = check_gamma(command.request.gamma);
    if (!checked.problem.empty()) {
      last_answer = written_failure(checked.problem, output_format::json);
    } else {
      const solve_outcome outcome = solve_value(command.request, checked.value, command.request.value);
      last_answer = outcome.solved ? written_point(outcome.point, output_format::json)
                                   : written_failure(outcome.problem, output_format::json);
    }
  }
  if (!last_answer.empty() && last_answer.back() == '\n') last_answer.pop_back();
  return last_answer.c_str();
}
