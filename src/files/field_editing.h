// Numeric field editing: a double or an integer as a fixed-width text field.
#pragma once

#include <cstdint>
#include <string_view>

namespace norvi::files {

inline constexpr int max_field_width = 64;

// Exactly width characters (1 to max_field_width).
struct edited_field {
  char chars[max_field_width];
  int width;
  std::string_view text() const { return {chars, static_cast<std::size_t>(width)}; }
};

// "  5.000000000E-01", " 1.000+100", "1#INF.....": d digits after the point,
// right-justified in width characters, asterisks when it does not fit.
edited_field edit_exponent_field(double value, int width, int digits_after_point);

// "     3", "    -5", "******".
edited_field edit_integer_field(std::int32_t value, int width);

// The same fields written straight where a record is being formed: exactly
// width characters at out. The exponent fields of a fixed shape are built for
// the two shapes the files use, so the table rows pay for no choice of shape.
template <int width, int digits_after_point>
void edit_exponent_field_into(char* out, double value);
extern template void edit_exponent_field_into<10, 3>(char* out, double value);
extern template void edit_exponent_field_into<17, 9>(char* out, double value);

// The fields of the table rows, width 10 with 3 digits after the point.
inline constexpr int row_field_width = 10;
inline constexpr int row_field_digits = 3;

// What the editing of a row field leaves for the next value of its column:
// an interval of doubles, by their bits (sign included), every one of which
// shows the same text. Empty until a field of the common range is edited.
// Its ends are those of the doubles that show the text, as worked out in
// doubles, moved inward by remembered_field_margin steps from one double to
// the next (field_editing.cpp derives the margin).
inline constexpr std::uint64_t remembered_field_margin = 4096;
struct remembered_row_field {
  std::uint64_t above_bits = ~std::uint64_t{0};
  std::uint64_t below_bits = 0;
  char text[row_field_width] = {};
};

// count row fields side by side from out on, one for each value in turn,
// with memory[i] for the column of values[i]: a value strictly inside its
// column's interval takes the remembered text (neighbouring grid points
// mostly show the same four digits); any other is edited and remembered.
void edit_row_fields_into(char* out, const double* values, int count, remembered_row_field* memory);

void edit_integer_field_into(char* out, std::int32_t value, int width);

}  // namespace norvi::files
