// norvi-point in the browser: exported C functions that the page calls from
// JavaScript, solving one point with the command line's own parsing and
// writing it as norvi-point writes it (its JSON object, or its text).

#include <string>
#include <vector>

#include "point/point_options.h"
#include "point/point_output.h"
#include "point/point_solve.h"

namespace {

std::string last_answer;

// The point of the inputs as norvi-point's command line has them, written
// in the given format, or the message of why it cannot be solved.
struct answer {
  bool solved;
  std::string text;
};

answer solved_point(const char* known, const char* value, const char* gamma, const char* branch, int radians,
                    norvi::point::output_format format) {
  using namespace norvi::point;
  std::vector<std::string> arguments = {std::string("--") + known, value, "--gamma", gamma};
  if (std::string(known) == "area-ratio") arguments.push_back(std::string("--") + branch);
  if (radians != 0) arguments.emplace_back("--radians");
  const parsed_command command = parse_command_line(arguments);
  if (command.kind != command_kind::solve || command.request.value == "-")
    return {false, command.error.empty() ? "not a point to solve" : command.error};
  const checked_gamma checked = check_gamma(command.request.gamma);
  if (!checked.problem.empty()) return {false, checked.problem};
  const solve_outcome outcome = solve_value(command.request, checked.value, command.request.value);
  if (!outcome.solved) return {false, outcome.problem};
  return {true, written_point(outcome.point, format)};
}

const char* kept(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  last_answer = std::move(text);
  return last_answer.c_str();
}

}  // namespace

// known: an option name without its dashes ("mach", "area-ratio", ...);
// value and gamma as typed; branch "subsonic" or "supersonic" for the area
// ratio (else ignored); radians nonzero for angles in radians. Returns one
// JSON object without a line end, the point or {"error": "..."}, valid
// until the next call.
extern "C" const char* norvi_point_solve(const char* known, const char* value, const char* gamma,
                                         const char* branch, int radians) {
  using norvi::point::output_format;
  const answer found = solved_point(known, value, gamma, branch, radians, output_format::json);
  return kept(found.solved ? found.text : norvi::point::written_failure(found.text, output_format::json));
}

// The same inputs; the point as norvi-point's text output (NAME = VALUE, a
// line a quantity), or "error: " and the message. Valid until the next call.
extern "C" const char* norvi_point_text(const char* known, const char* value, const char* gamma,
                                        const char* branch, int radians) {
  const answer found = solved_point(known, value, gamma, branch, radians, norvi::point::output_format::text);
  return kept(found.solved ? found.text : "error: " + found.text);
}
