// The records of the listing file and the plot data file, assembled from one
// table of steps: texts, skipped columns, edited fields and record ends.
#include "files/records.h"

#include <bit>
#include <cstring>
#include <string_view>

#include "files/field_editing.h"

namespace norvi::files {
namespace {

// The four writes; each starts a fresh record and ends every record it began.
enum class write_part { echo_title, echo_values, table_heading, table_row };

enum class step_kind { text, skip, move_to, real_field, count_field, end_record, end_of_write };

struct record_step {
  write_part part;
  step_kind kind;
  std::string_view text = {};
  int columns = 0;  // columns skipped, column moved to, or the field width
  int digits = 0;   // digits after the point of a real field
  int value = 0;    // which real a real field shows
};

// Where the reals of a write are found.
enum real_value { initial_mach, final_mach, specific_heat_ratio };
enum row_value { mach, area_ratio, temperature_ratio, pressure_ratio, speed_ratio };

constexpr record_step text(write_part part, std::string_view text) { return {part, step_kind::text, text}; }
constexpr record_step skip(write_part part, int columns) { return {part, step_kind::skip, {}, columns}; }
constexpr record_step move_to(write_part part, int column) { return {part, step_kind::move_to, {}, column}; }
constexpr record_step real_field(write_part part, int value, int width, int digits) {
  return {part, step_kind::real_field, {}, width, digits, value};
}
constexpr record_step count_field(write_part part, int width) {
  return {part, step_kind::count_field, {}, width};
}
constexpr record_step end_record(write_part part) { return {part, step_kind::end_record}; }
constexpr record_step end_of_write(write_part part) { return {part, step_kind::end_of_write}; }

constexpr write_part title = write_part::echo_title;
constexpr write_part values = write_part::echo_values;
constexpr write_part heading = write_part::table_heading;
constexpr write_part row = write_part::table_row;

// Every label and column of both files. The accented letters are the single
// Windows-1252 bytes the files have always held.
constexpr record_step layout[] = {
    end_record(title),
    skip(title, 5),
    text(title, "DADOS DE ENTRADA"),
    end_record(title),
    end_of_write(title),

    skip(values, 3),
    real_field(values, initial_mach, 17, 9),
    text(values, " = N\xFAmero de Mach inicial (adimensional)"),
    end_record(values),
    skip(values, 3),
    real_field(values, final_mach, 17, 9),
    text(values, " = N\xFAmero de Mach final (adimensional)"),
    end_record(values),
    count_field(values, 6),
    skip(values, 14),
    text(values, " = N\xFAmero de pontos a calcular"),
    end_record(values),
    skip(values, 3),
    real_field(values, specific_heat_ratio, 17, 9),
    text(values,
         " = Raz\xE3o entre os calores espec\xED"
         "ficos (adim.)"),
    end_of_write(values),

    end_record(heading),
    end_record(heading),
    move_to(heading, 2),
    text(heading, "Mach"),
    move_to(heading, 12),
    text(heading, "A / At"),
    move_to(heading, 22),
    text(heading, "T / T*"),
    move_to(heading, 32),
    text(heading, "p / p*"),
    move_to(heading, 42),
    text(heading, "u / u*"),
    end_record(heading),
    end_of_write(heading),

    real_field(row, mach, 10, 3),
    real_field(row, area_ratio, 10, 3),
    real_field(row, temperature_ratio, 10, 3),
    real_field(row, pressure_ratio, 10, 3),
    real_field(row, speed_ratio, 10, 3),
    end_of_write(row),
};

constexpr int write_capacity = 512;

// The most bytes a write can produce, blanks and record ends included.
constexpr int longest_write(write_part part) {
  int bytes = 0;
  for (const record_step& step : layout) {
    if (step.part != part) continue;
    if (step.kind == step_kind::text)
      bytes += static_cast<int>(step.text.size());
    else if (step.kind == step_kind::end_record || step.kind == step_kind::end_of_write)
      bytes += 2;
    else  // skipped columns, a field's width, or a column moved to (no fewer than the blanks)
      bytes += step.columns;
  }
  return bytes;
}
static_assert(longest_write(title) <= write_capacity);
static_assert(longest_write(values) <= write_capacity);
static_assert(longest_write(heading) <= write_capacity);
static_assert(longest_write(row) <= write_capacity);

struct field_values {
  double reals[5] = {};
  std::int32_t count = 0;
};

// One write's bytes. Skipped columns and the leading blanks of fields wait
// as pending blanks; only text that follows them writes them out, so no
// record ends in blanks.
class record_assembler {
 public:
  void append(std::string_view text) {
    std::memset(bytes_ + length_, ' ', static_cast<std::size_t>(pending_));
    length_ += pending_;
    pending_ = 0;
    std::memcpy(bytes_ + length_, text.data(), text.size());
    length_ += static_cast<int>(text.size());
  }
  void append_field(std::string_view field) {
    std::size_t first = field.find_first_not_of(' ');
    if (first == std::string_view::npos) first = field.size();
    pending_ += static_cast<int>(first);
    append(field.substr(first));
  }
  void skip(int columns) { pending_ += columns; }
  void move_to(int column) { pending_ = column - 1 - (length_ - record_start_); }
  void end_record() {
    pending_ = 0;
    bytes_[length_++] = '\r';
    bytes_[length_++] = '\n';
    record_start_ = length_;
  }
  std::string_view bytes() const { return {bytes_, static_cast<std::size_t>(length_)}; }

 private:
  char bytes_[write_capacity];
  int length_ = 0;
  int record_start_ = 0;
  int pending_ = 0;
};

// Where each write's steps begin in the layout.
constexpr int first_step_of(write_part part) {
  int index = 0;
  while (layout[index].part != part) ++index;
  return index;
}
constexpr int first_steps[] = {first_step_of(title), first_step_of(values), first_step_of(heading),
                               first_step_of(row)};

// assemble() runs a write from its first step to its end of write.
constexpr bool writes_are_whole() {
  for (int part = 0; part < 4; ++part) {
    int index = first_steps[part];
    while (layout[index].kind != step_kind::end_of_write)
      if (layout[++index].part != layout[first_steps[part]].part) return false;
  }
  return true;
}
static_assert(writes_are_whole());

void assemble(write_part part, const field_values& fields, record_assembler& record) {
  for (int index = first_steps[static_cast<int>(part)];; ++index) {
    const record_step& step = layout[index];
    switch (step.kind) {
      case step_kind::text:
        record.append(step.text);
        break;
      case step_kind::skip:
        record.skip(step.columns);
        break;
      case step_kind::move_to:
        record.move_to(step.columns);
        break;
      case step_kind::real_field:
        record.append_field(edit_exponent_field(fields.reals[step.value], step.columns, step.digits).text());
        break;
      case step_kind::count_field:
        record.append_field(edit_integer_field(fields.count, step.columns).text());
        break;
      case step_kind::end_record:
        record.end_record();
        break;
      case step_kind::end_of_write:
        record.end_record();
        return;
    }
  }
}

void write_part_to(connection& file, write_part part, const field_values& fields) {
  record_assembler record;
  assemble(part, fields, record);
  begin_write(file);
  put_bytes(file, record.bytes());
}

// Each row goes to the listing and then, with the same values, to the plot
// data file: the second write reuses the first one's bytes.
struct remembered_row {
  std::uint64_t bits[5] = {};
  bool held = false;
  int length = 0;
  char bytes[longest_write(row)];
};

bool same_values(const remembered_row& last, const double (&reals)[5]) {
  if (!last.held) return false;
  for (int index = 0; index < 5; ++index)
    if (std::bit_cast<std::uint64_t>(reals[index]) != last.bits[index]) return false;
  return true;
}

}  // namespace

void write_input_echo(connection& listing, double initial, double final_value, std::int32_t point_count,
                      double ratio) {
  field_values echo;
  echo.reals[initial_mach] = initial;
  echo.reals[final_mach] = final_value;
  echo.reals[specific_heat_ratio] = ratio;
  echo.count = point_count;
  write_part_to(listing, write_part::echo_title, echo);
  write_part_to(listing, write_part::echo_values, echo);
}

void write_table_heading(connection& listing) {
  write_part_to(listing, write_part::table_heading, field_values{});
}

void write_table_row(connection& file, double mach_number, double area, double temperature, double pressure,
                     double speed) {
  static thread_local remembered_row last;
  const double reals[5] = {mach_number, area, temperature, pressure, speed};
  if (!same_values(last, reals)) {
    field_values row_values;
    for (int index = 0; index < 5; ++index) {
      row_values.reals[index] = reals[index];
      last.bits[index] = std::bit_cast<std::uint64_t>(reals[index]);
    }
    record_assembler record;
    assemble(write_part::table_row, row_values, record);
    last.length = static_cast<int>(record.bytes().size());
    std::memcpy(last.bytes, record.bytes().data(), record.bytes().size());
    last.held = true;
  }
  begin_write(file);
  put_bytes(file, std::string_view(last.bytes, static_cast<std::size_t>(last.length)));
}

}  // namespace norvi::files
