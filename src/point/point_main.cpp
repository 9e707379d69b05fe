// norvi-point: one point of isentropic flow solved from any one known
// quantity, for each value given (on the command line, or a line each on
// standard input).

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "point/point_options.h"
#include "point/point_output.h"
#include "point/point_solve.h"

namespace {

using norvi::point::program_name;

// Standard output through one buffer, written out in large pieces; a failed
// write is remembered and reported at the end.
class output_buffer {
 public:
  void append(std::string_view text) {
    text_ += text;
    if (text_.size() >= 1 << 16) flush();
  }
  // The buffer itself, for a writer that appends to it; then settle().
  std::string& text() { return text_; }
  void settle() {
    if (text_.size() >= 1 << 16) flush();
  }
  void flush() {
    if (!text_.empty() && std::fwrite(text_.data(), 1, text_.size(), stdout) != text_.size()) failed_ = true;
    text_.clear();
    if (std::fflush(stdout) != 0) failed_ = true;
  }
  bool failed() const { return failed_ || std::ferror(stdout) != 0; }

 private:
  std::string text_;
  bool failed_ = false;
};

void report(output_buffer& out, const std::string& message) {
  out.flush();  // a message follows the records before it
  std::fprintf(stderr, "%s: %s\n", program_name, message.c_str());
}

// Standard input a line at a time, with or without a carriage return before
// each line feed; the last line needs no line end.
class line_reader {
 public:
  bool next(std::string& line) {
    line.clear();
    bool partial = false;  // bytes of a line read, its line end not yet
    for (;;) {
      if (position_ == filled_) {
        if (!ended_) {
          filled_ = std::fread(buffer_, 1, sizeof buffer_, stdin);
          position_ = 0;
          if (filled_ == 0) {
            ended_ = true;
            failed_ = std::ferror(stdin) != 0;
          }
        }
        if (ended_) return partial && ended_line(line);
      }
      const char* start = buffer_ + position_;
      const std::size_t available = filled_ - position_;
      const auto* line_feed = static_cast<const char*>(std::memchr(start, '\n', available));
      if (line_feed == nullptr) {
        line.append(start, available);
        position_ = filled_;
        partial = true;
        continue;
      }
      const auto length = static_cast<std::size_t>(line_feed - start);
      line.append(start, length);
      position_ += length + 1;
      return ended_line(line);
    }
  }
  bool failed() const { return failed_; }

 private:
  static bool ended_line(std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }

  char buffer_[1 << 16];
  std::size_t filled_ = 0;
  std::size_t position_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};

int finish(output_buffer& out, int status) {
  out.flush();
  if (out.failed()) {
    std::fprintf(stderr, "%s: write error: %s\n", program_name, std::strerror(errno));
    return 1;
  }
  return status;
}

int solve(const norvi::point::point_request& request) {
  using namespace norvi::point;
  output_buffer out;
  const checked_gamma gamma = check_gamma(request.gamma);
  if (!gamma.problem.empty()) {
    report(out, gamma.problem);
    return finish(out, 1);
  }
  if (request.format == output_format::csv) out.append(csv_header());
  int status = 0;
  std::size_t solved = 0;
  // The line number of an input from standard input (0 for the command line's).
  auto one_value = [&](std::string_view text, long line_number) {
    const solve_outcome outcome = solve_value(request, gamma.value, text);
    if (!outcome.solved) {
      report(out, line_number > 0
                      ? concatenated({"line ", std::to_string(line_number), ": ", outcome.problem})
                      : outcome.problem);
      out.append(written_failure(outcome.problem, request.format));
      status = 1;
      return;
    }
    if (request.format == output_format::text && solved > 0) out.append("\n");
    append_point(out.text(), outcome.point, request.format);
    out.settle();
    ++solved;
  };
  if (request.value != "-") {
    one_value(request.value, 0);
    return finish(out, status);
  }
  line_reader input;
  std::string line;
  for (long number = 1; input.next(line); ++number) one_value(line, number);
  if (input.failed()) {
    report(out, std::string("cannot read standard input: ") + std::strerror(errno));
    status = 1;
  }
  return finish(out, status);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace norvi::point;
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const parsed_command command = parse_command_line(arguments);
  output_buffer out;
  switch (command.kind) {
    case command_kind::help:
      out.append(help_text());
      return finish(out, 0);
    case command_kind::version:
      out.append(version_text());
      return finish(out, 0);
    case command_kind::usage_error:
      std::fprintf(stderr, "%s: %s\n%s\n", program_name, command.error.c_str(), usage_hint);
      return 2;
    case command_kind::solve:
      break;
  }
  return solve(command.request);
}
