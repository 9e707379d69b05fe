// What norvi-point writes: one point as text lines, a CSV record or a JSON
// object, every value with 17 significant digits (as printf's "%.17g" gives
// them, from the exact value of the double).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "flow/point_quantities.h"

namespace norvi::point {

enum class output_format { text, csv, json };

// The parts one after another, into one string.
std::string concatenated(std::initializer_list<std::string_view> parts);

// "%.17g" of a finite double, ties to even on its exact decimal value; "inf"
// for an infinite one.
std::string seventeen_digits(double value);
void append_seventeen_digits(std::string& out, double value);

// The names of the quantities in the order they are written.
std::string_view quantity_name(int index);
int quantity_count();

// The CSV header line, with its line end.
std::string csv_header();

// One point: text lines "name = value", a CSV record, or a JSON object on
// one line; each with its line end.
std::string written_point(const flow::point_quantities& point, output_format format);
void append_point(std::string& out, const flow::point_quantities& point, output_format format);

// The record of an input that was not solved: an empty CSV record (its
// commas), or a JSON object with the message; nothing in text.
std::string written_failure(std::string_view message, output_format format);

}  // namespace norvi::point
