// The records of the listing file and the plot data file. Each kind of record
// has a writer of its own; the labels and columns they place are all in the
// table at the top.
#include "files/records.h"

#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

#include "files/field_editing.h"

namespace norvi::files {
namespace {

// ---------------------------------------------------------------------------
// Every label and column of both files. Columns count from 1. The accented
// letters are the single Windows-1252 bytes the files have always held.

constexpr std::string_view line_end = "\r\n";

// Records 1-3, the title of the input echo: record 2 holds the title.
constexpr int title_column = 6;
constexpr std::string_view title_text = "DADOS DE ENTRADA";

// Records 4-7, the input values: each value in columns 1-20, its label from
// column 21. The reals are exponent fields, the point count an integer field
// followed by blanks up to the label.
constexpr int echo_label_column = 21;
constexpr int echo_real_column = 4;
constexpr int echo_real_width = 17;
constexpr int echo_real_digits = 9;
constexpr int echo_count_column = 1;
constexpr int echo_count_width = 6;
constexpr std::string_view initial_mach_label = " = N\xFAmero de Mach inicial (adimensional)";
constexpr std::string_view final_mach_label = " = N\xFAmero de Mach final (adimensional)";
constexpr std::string_view point_count_label = " = N\xFAmero de pontos a calcular";
constexpr std::string_view specific_heat_ratio_label =
    " = Raz\xE3o entre os calores espec\xED"
    "ficos (adim.)";

// The columns of the table, left to right: the text over each in record 10,
// the table heading, and the value of the point it shows in records 12 on
// and in all of the plot data file. Each value is an exponent field of the
// row field's shape (field_editing.h), width 10 with 3 digits after the
// point, side by side; each heading text starts one column after the start
// of the field it labels, where the first digit of a positive value stands.
// The heading, the number of columns and the lengths of the records follow
// from this table.
struct table_column {
  std::string_view heading;
  double table_point::*value;
};
constexpr table_column columns[] = {
    {"Mach", &table_point::mach},
    {"A / At", &table_point::area_ratio},
    {"T / T*", &table_point::temperature_ratio},
    {"p / p*", &table_point::pressure_ratio},
    {"u / u*", &table_point::speed_ratio},
};
constexpr int column_count = static_cast<int>(std::size(columns));
static_assert(row_field_width == 10 && row_field_digits == 3);

constexpr int heading_column(int column) { return column * row_field_width + 2; }

// ---------------------------------------------------------------------------
// The lengths these give the records, without their line ends. No record
// ends in blanks: each ends with a label, a heading text or a field, and no
// field ends in a blank.

constexpr int title_length = title_column - 1 + static_cast<int>(title_text.size());
constexpr int echo_length(std::string_view label) {
  return echo_label_column - 1 + static_cast<int>(label.size());
}
constexpr int heading_length =
    heading_column(column_count - 1) - 1 + static_cast<int>(columns[column_count - 1].heading.size());
constexpr int row_length = column_count * row_field_width;

static_assert(title_length == 21);
static_assert(echo_length(initial_mach_label) == 60);
static_assert(echo_length(final_mach_label) == 58);
static_assert(echo_length(point_count_label) == 50);
static_assert(echo_length(specific_heat_ratio_label) == 65);
static_assert(heading_length == 47);
static_assert(row_length == 50);

// The values fill columns 1-20 and every label puts its "=" in column 22.
static_assert(echo_real_column - 1 + echo_real_width == echo_label_column - 1);
static_assert(echo_count_column - 1 + echo_count_width <= echo_label_column - 1);
constexpr bool equals_sign_in_column_22(std::string_view label) {
  return echo_label_column + static_cast<int>(label.find('=')) == 22 && label.back() != ' ';
}
static_assert(equals_sign_in_column_22(initial_mach_label) && equals_sign_in_column_22(final_mach_label) &&
              equals_sign_in_column_22(point_count_label) &&
              equals_sign_in_column_22(specific_heat_ratio_label));

// Each heading text fits its field, after the blank a positive value leaves.
constexpr bool heading_texts_in_their_fields() {
  for (const table_column& column : columns)
    if (static_cast<int>(column.heading.size()) > row_field_width - 1) return false;
  return true;
}
static_assert(heading_texts_in_their_fields());

// A record and its line end are formed whole in the buffer's room.
static_assert(echo_length(specific_heat_ratio_label) + static_cast<int>(line_end.size()) <= record_room);
static_assert(row_length + static_cast<int>(line_end.size()) <= record_room);

constexpr int row_record_bytes = row_length + static_cast<int>(line_end.size());

// The heading record, laid out once when the program is built.
constexpr std::array<char, heading_length> heading_record = [] {
  std::array<char, heading_length> record{};
  for (char& place : record) place = ' ';
  for (int c = 0; c < column_count; ++c)
    for (std::size_t i = 0; i < columns[c].heading.size(); ++i)
      record[static_cast<std::size_t>(heading_column(c) - 1) + i] = columns[c].heading[i];
  return record;
}();

// ---------------------------------------------------------------------------
// The writers. Each forms one record with its line end at out (the buffer's
// room, or the remembered row) and returns the end of it.

char* put_text(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

char* put_blanks(char* out, int count) {
  std::memset(out, ' ', static_cast<std::size_t>(count));
  return out + count;
}

char* form_empty_record(char* out) { return put_text(out, line_end); }

char* form_title_record(char* out) {
  out = put_blanks(out, title_column - 1);
  out = put_text(out, title_text);
  return put_text(out, line_end);
}

char* form_real_echo_record(char* out, double value, std::string_view label) {
  out = put_blanks(out, echo_real_column - 1);
  edit_exponent_field_into<echo_real_width, echo_real_digits>(out, value);
  out += echo_real_width;
  out = put_text(out, label);
  return put_text(out, line_end);
}

char* form_count_echo_record(char* out, std::int32_t count) {
  out = put_blanks(out, echo_count_column - 1);
  edit_integer_field_into(out, count, echo_count_width);
  out += echo_count_width;
  out = put_blanks(out, echo_label_column - echo_count_column - echo_count_width);
  out = put_text(out, point_count_label);
  return put_text(out, line_end);
}

char* form_heading_record(char* out) {
  out = put_text(out, {heading_record.data(), heading_record.size()});
  return put_text(out, line_end);
}

char* form_row_record(char* out, const double (&values)[column_count],
                      remembered_row_field (&fields)[column_count]) {
  edit_row_fields_into(out, values, column_count, fields);
  return put_text(out + row_length, line_end);
}

// Forms one record in the buffer's room and counts it as put.
template <typename Form>
void put_record(direct_put& put, Form form) {
  char* const start = put.room();
  put.advance(static_cast<int>(form(start) - start));
}

// Each row goes to the listing and then, with the same point, to the plot
// data file: it is formed once, in a record of its own, and each write copies
// its 52 bytes into the buffer's room before counting them as put (one
// release store of the count), so the exit path sees every row whole or not
// at all. A point whose values repeat the last one's is not formed again.
struct remembered_row {
  std::uint64_t bits[column_count] = {};
  bool held = false;
  char bytes[row_record_bytes];
  remembered_row_field fields[column_count];  // what each column's last field showed
};

bool same_values(const remembered_row& last, const double (&values)[column_count]) {
  if (!last.held) return false;
  for (int c = 0; c < column_count; ++c)
    if (std::bit_cast<std::uint64_t>(values[c]) != last.bits[c]) return false;
  return true;
}

void remember_row(remembered_row& last, const double (&values)[column_count]) {
  form_row_record(last.bytes, values, last.fields);
  for (int c = 0; c < column_count; ++c) last.bits[c] = std::bit_cast<std::uint64_t>(values[c]);
  last.held = true;
}

// The point's values in the order of the columns.
template <std::size_t... c>
void take_row_values(const table_point& point, double (&values)[column_count], std::index_sequence<c...>) {
  ((values[c] = point.*columns[c].value), ...);
}

}  // namespace

// Two writes: the title, then the values.
void write_input_echo(connection& listing, double initial, double final_value, std::int32_t point_count,
                      double ratio) {
  {
    direct_put title(listing);
    put_record(title, form_empty_record);
    put_record(title, form_title_record);
    put_record(title, form_empty_record);
  }
  direct_put values(listing);
  put_record(values, [&](char* out) { return form_real_echo_record(out, initial, initial_mach_label); });
  put_record(values, [&](char* out) { return form_real_echo_record(out, final_value, final_mach_label); });
  put_record(values, [&](char* out) { return form_count_echo_record(out, point_count); });
  put_record(values, [&](char* out) { return form_real_echo_record(out, ratio, specific_heat_ratio_label); });
}

void write_table_heading(connection& listing) {
  direct_put heading(listing);
  put_record(heading, form_empty_record);
  put_record(heading, form_empty_record);
  put_record(heading, form_heading_record);
  put_record(heading, form_empty_record);
}

void write_table_row(connection& file, const table_point& point) {
  static thread_local remembered_row last;
  double values[column_count];
  take_row_values(point, values, std::make_index_sequence<column_count>());
  if (!same_values(last, values)) remember_row(last, values);
  direct_put row(file);
  std::memcpy(row.room(), last.bytes, row_record_bytes);
  row.advance(row_record_bytes);
}

}  // namespace norvi::files
