// The input value reader, driven through a real input data file: each case
// gives the file's bytes and checks the values taken, the failure and the read
// it ended, and what a read leaves unread.
#include "files/value_reader.h"

#include <gtest/gtest.h>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <initializer_list>
#include <string>
#include <string_view>

#include "files/connection.h"
#include "host/failure.h"
#include "scratch_directory.h"
#include "test_window.h"

namespace norvi::files {
namespace {

using namespace std::string_literals;

constexpr double unchanged_real = 7.25;
constexpr std::int32_t unchanged_integer = 77;

// Each test runs in a fresh directory of its own, where the input data file
// is written and connected as unit 5.
class value_reader_test : public norvi::testing::scratch_directory {
 protected:
  static void write_input(const std::string& bytes) { write_content("norvi.d", bytes); }
};

bool same_real(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

std::string joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text += part;
  return text;
}

// ---- One read, and what it leaves ------------------------------------------

enum class kind { real, integer };

struct one_read_case {
  std::string bytes;
  kind read;
  double real = unchanged_real;
  std::int32_t integer = unchanged_integer;
  int failure = 0;
  std::string left = "next\n";  // what the read leaves unread
};

one_read_case real_case(std::string record, double value) {
  return {record + "\r\nnext\n", kind::real, value};
}
one_read_case integer_case(std::string record, std::int32_t value) {
  return {record + "\r\nnext\n", kind::integer, unchanged_real, value};
}
one_read_case real_null(std::string record) { return real_case(record, unchanged_real); }
one_read_case real_failure(std::string record, int failure) {
  return {record + "\r\nnext\n", kind::real, unchanged_real, unchanged_integer, failure};
}
one_read_case integer_failure(std::string record, int failure) {
  return {record + "\r\nnext\n", kind::integer, unchanged_real, unchanged_integer, failure};
}

std::string printable(const std::string& bytes) {
  std::string text;
  for (unsigned char byte : bytes) {
    if (byte >= 0x20 && byte < 0x7F) {
      text += static_cast<char>(byte);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      text += hex;
    }
  }
  return text;
}

TEST_F(value_reader_test, one_read_takes_its_value_and_passes_over_its_record) {
  const std::string long_digits = "1." + std::string(517, '0');  // 519 bytes
  const std::string tie_above_one = "1.00000000000000011102230246251565404236316680908203125";
  const one_read_case cases[] = {
      // Separators, blanks and null values.
      real_case("0.5      N\xFAmero de Mach inicial", 0.5),
      real_case(" \t 0.5", 0.5),
      {"\r\n  \t\r\n\n0.5\r\nnext\n", kind::real, 0.5},
      real_case("0.5,7", 0.5),
      real_case("0.5/7", 0.5),
      real_case("0,5", 0.0),
      real_null(","),
      real_null("/"),
      real_null(",0.5"),
      real_null("''"),
      real_null("\"\""),
      real_null("()"),
      real_null("  ( \t)"),
      // Repeat counts.
      real_case("2*1.4", 1.4),
      real_null("2* 1.4"),
      real_case("1* 1.4", 1.4),
      {"2*\r\nwhole record\r\nnext\n", kind::real},
      real_failure("0*1.4", failure::zero_repeat_count),
      real_failure("*1.4", failure::zero_repeat_count),
      real_failure("2*3*1.4", failure::second_repeat_count),
      real_failure("x*1.4", failure::invalid_integer),
      real_failure("2147483648*1", failure::integer_out_of_range),
      // Quotes and parentheses.
      real_failure("'0.5'", failure::quoted_or_parenthesised_value),
      real_failure("(0.5)", failure::quoted_or_parenthesised_value),
      real_failure("'it''s'", failure::quoted_or_parenthesised_value),
      {"(1,\r\n2)\r\nnext\n", kind::real, unchanged_real, unchanged_integer,
       failure::quoted_or_parenthesised_value},
      // A record end inside quotes passes over the next record's first byte.
      {"'\r\nX'\r\nnext\n", kind::real},
      {"'\r\n''\nnext\n", kind::real},
      real_failure(joined({"'", std::string(600, 'x'), "'"}), failure::quoted_or_parenthesised_value),
      // Real forms.
      real_case("1.4d0", 1.4),
      real_case("14E-1", 1.4),
      real_case("1.4+0", 1.4),
      real_case(".14e1", 1.4),
      real_case("+1.4", 1.4),
      real_case("1.4-1", 0.14),
      real_case("1.", 1.0),
      real_case("-0", -0.0),
      real_case("-0.0e5", -0.0),
      real_case("1e-400", 0.0),
      real_case("-1e-400", -0.0),
      real_case("4.9e-324", std::numeric_limits<double>::denorm_min()),
      real_case("2.2250738585072011e-308", 0x0.fffffffffffffp-1022),
      real_case("1.7976931348623158e308", DBL_MAX),
      real_case("0." + std::string(300, '0') + "1e301", 1.0),
      real_case("1e0000000000000000000000000001", 10.0),
      real_case("0e99999999999999999999", 0.0),
      real_case("1e-99999999999999999999", 0.0),
      real_case(long_digits, 1.0),
      real_case("9007199254740993", 9007199254740992.0),  // a tie: to even
      real_case(tie_above_one, 1.0),
      real_case(tie_above_one + "1", 1.0000000000000002),
      real_failure("0.5Mach", failure::invalid_real),
      real_failure("Mach 0.5", failure::invalid_real),
      real_failure("1.4e", failure::invalid_real),
      real_failure("1.4e+", failure::invalid_real),
      real_failure("1.4Q0", failure::invalid_real),
      real_failure(".", failure::invalid_real),
      real_failure("+", failure::invalid_real),
      real_failure("-.e5", failure::invalid_real),
      real_failure("NaN", failure::invalid_real),
      real_failure("1.2.3", failure::invalid_real),
      real_failure("1.5\0"s, failure::invalid_real),
      real_failure("1\x1A"
                   "5",
                   failure::invalid_real),
      real_failure("\xEF\xBB\xBF"
                   "0.5",
                   failure::invalid_real),
      real_failure("1e309", failure::real_overflow),
      real_failure("1e309x", failure::real_overflow),
      real_failure("-1.7976931348623159e308", failure::real_overflow),
      real_failure("1e99999999999999999999", failure::real_overflow),
      real_failure(long_digits + "0", failure::value_too_long),
      // Integers.
      integer_case("26       N\xFAmero de pontos a calcular", 26),
      integer_case("+26", 26),
      integer_case("-", 0),
      integer_case("2147483647", 2147483647),
      integer_case("-2147483648", INT32_MIN),
      integer_case("-2147483648\0"
                   "5"s,
                   INT32_MIN),
      integer_case("16#1A", 26),
      integer_case("+#1a", 26),
      integer_case("-0#10", -16),
      integer_case("2#101", 5),
      integer_case("36#zz", 1295),
      integer_case("16#FFFFFFFF", -1),
      integer_case("-16#FFFFFFFF", 1),
      integer_case("16#80000000", INT32_MIN),
      integer_case("16#", 0),
      integer_case("12\x1A"
                   "3",
                   12),
      integer_case("12\0"
                   "x"s,
                   12),
      integer_case("2*5", 5),
      integer_failure("26.0", failure::invalid_integer),
      integer_failure("2.6e1", failure::invalid_integer),
      integer_failure("2a", failure::invalid_integer),
      integer_failure("--2", failure::invalid_integer),
      integer_failure("2#2", failure::invalid_integer),
      integer_failure("16#1\x1A", failure::invalid_integer),
      integer_failure("2147483648", failure::integer_out_of_range),
      integer_failure("-2147483649", failure::integer_out_of_range),
      integer_failure("-2147483648\x1A", failure::integer_out_of_range),
      integer_failure("10#2147483648", failure::integer_out_of_range),
      integer_failure("16#100000000", failure::integer_out_of_range),
      integer_failure("1#1", failure::radix_out_of_range),
      integer_failure("37#1", failure::radix_out_of_range),
      integer_failure("16#1#", failure::second_radix_mark),
  };
  for (const one_read_case& test : cases) {
    SCOPED_TRACE(printable(test.bytes));
    write_input(test.bytes);
    connection& unit = connect_file(5, "norvi.d");
    double real = unchanged_real;
    std::int32_t integer = unchanged_integer;
    const std::string report = norvi::testing::report_of([&] {
      if (test.read == kind::real) {
        read_real_value(unit, real);
      } else {
        read_integer_value(unit, integer);
      }
    });
    EXPECT_EQ(norvi::testing::failure_number_of(report), test.failure) << report;
    if (test.failure == 0) {
      EXPECT_TRUE(same_real(real, test.real)) << real;
      EXPECT_EQ(integer, test.integer);
      EXPECT_EQ(printable(std::string(unit.buffer.get() + unit.place, unit.buffer.get() + unit.held)),
                printable(test.left));
    } else {
      EXPECT_EQ(report, build_report_text(test.failure, operation_kind::read, failure_message(test.failure),
                                          "norvi.d"));
    }
    disconnect_file(5);
  }
}

// Every way of writing the same seventeen digits, with the point moved and
// zeros added in front and behind, reads as the double they were made from.
TEST_F(value_reader_test, written_forms_of_one_number_read_as_the_same_double) {
  const double values[] = {1.4,
                           0.1,
                           2.0 / 3.0,
                           1e22,
                           1e23,
                           123456789012345678.0,
                           DBL_MAX,
                           DBL_MIN,
                           0x0.fffffffffffffp-1022,
                           std::numeric_limits<double>::denorm_min(),
                           5e-324 * 3,
                           9.5e-300};
  for (const double value : values) {
    char text[32];
    std::snprintf(text, sizeof text, "%.16e", value);  // d.dddddddddddddddde[+-]x
    const std::string digits = std::string(1, text[0]) + std::string(text + 2, 16);
    const int exponent = std::atoi(text + 19);
    const std::string forms[] = {
        joined({digits.substr(0, 1), ".", digits.substr(1), "E", std::to_string(exponent)}),
        joined({"0.", digits, "d", std::to_string(exponent + 1)}),
        joined({digits, ".D", std::to_string(exponent - 16)}),
        joined({"000", digits, "000", exponent < 19 ? "-" : "+", std::to_string(std::abs(exponent - 19))}),
        joined({"-.00000", digits, "e", exponent < -6 ? "-" : "+", std::to_string(std::abs(exponent + 6))}),
    };
    for (const std::string& form : forms) {
      SCOPED_TRACE(form);
      write_input(form + "\n");
      connection& unit = connect_file(5, "norvi.d");
      double real = 0.0;
      EXPECT_EQ(norvi::testing::report_of([&] { read_real_value(unit, real); }), "");
      EXPECT_TRUE(same_real(std::fabs(real), value)) << real;
      EXPECT_EQ(std::signbit(real), form[0] == '-');
      disconnect_file(5);
    }
  }
}

// ---- Whole files: the four reads of a run ----------------------------------

struct four_values {
  double initial_mach = 0.0;
  double final_mach = 0.0;
  std::int32_t point_count = 0;
  double heat_ratio = 0.0;
};

struct file_case {
  const char* what;
  std::string bytes;
  four_values values;
  int failure = 0;
  int failed_read = 0;  // 1 to 4, the read that ended the run
};

const std::string typical_records[] = {
    "0.5      N\xFAmero de Mach inicial",
    "3.0      N\xFAmero de Mach final",
    "26       N\xFAmero de pontos a calcular",
    "1.4      Raz\xE3o entre os calores espec\xED"
    "ficos",
};

std::string typical_file(const std::string& line_end) {
  std::string bytes;
  for (const std::string& record : typical_records) bytes += record + line_end;
  return bytes;
}

// Three value records, blank records and a last record "1.4" without a line
// end, padded so that the file has exactly the given length.
std::string file_of_length(std::size_t length) {
  const std::string head = "0.5\r\n3.0\r\n26\r\n";
  std::string bytes = head;
  while (bytes.size() + 3 + 3 <= length) bytes += " \r\n";
  bytes += std::string(length - bytes.size() - 3, ' ');
  return bytes + "1.4";
}

TEST_F(value_reader_test, four_reads_take_one_value_per_record) {
  const four_values typical{0.5, 3.0, 26, 1.4};
  const std::string typical_crlf = typical_file("\r\n");
  const file_case cases[] = {
      {"typical", typical_crlf, typical},
      {"line feeds alone", typical_file("\n"), typical},
      {"records after the fourth hold anything",
       typical_crlf + "\x1A\xFF"
                      "garbage",
       typical},
      {"blank records between values", "\r\n \r\n0.5\r\n\t\r\n3.0\r\n\r\n\r\n26\r\n  \r\n\t1.4\r\n", typical},
      {"last record without line end", "0.5\r\n3.0\r\n26\r\n1.4", typical},
      {"null values leave zero", ",\r\n/\r\n,26\r\n''\r\n", {}},
      {"empty file", "", {}, failure::end_of_file, 1},
      {"three records", "0.5\r\n3.0\r\n26\r\n", {0.5, 3.0, 26, 0.0}, failure::end_of_file, 4},
      {"four values on one record", "0.5 3.0 26 1.4\r\n", {0.5}, failure::end_of_file, 2},
      {"records ended by CR alone", "0.5\r3.0\r26\r1.4\r", {0.5}, failure::end_of_file, 2},
      {"end-of-text mark third from the end", typical_crlf + "\x1A\r\n", {}, failure::end_of_file, 1},
      {"UTF-16",
       "\xFF\xFE"
       "0\0.\0"
       "5\0\r\0\n\0"s,
       {},
       failure::invalid_real,
       1},
      {"a word for the Mach number", "Mach\r\n", {}, failure::invalid_real, 1},
      {"a word for the point count",
       "0.5\r\n3.0\r\nvinte\r\n1.4\r\n",
       {0.5, 3.0},
       failure::invalid_integer,
       3},
      // Blocks: a record longer than a block, a value split between two
      // blocks, and a last record that ends exactly at a block's end, which
      // gets no added line feed.
      {"record longer than a block", "0.5 " + std::string(2000, 'x') + "\r\n3.0\r\n26\r\n1.4\r\n", typical},
      {"value split between blocks", file_of_length(1025), typical},
      {"file of 1024 bytes without final line end",
       file_of_length(1024),
       {0.5, 3.0, 26, 0.0},
       failure::end_of_file,
       4},
      {"file of 2048 bytes without final line end",
       file_of_length(2048),
       {0.5, 3.0, 26, 0.0},
       failure::end_of_file,
       4},
      {"end-of-text mark in a later block",
       file_of_length(2040) + "\r\n\x1A\r\n",
       {0.5, 3.0, 26, 0.0},
       failure::end_of_file,
       4},
  };
  for (const file_case& test : cases) {
    SCOPED_TRACE(test.what);
    write_input(test.bytes);
    connection& unit = connect_file(5, "norvi.d");
    four_values values;
    int read = 0;
    const std::string report = norvi::testing::report_of([&] {
      ++read;
      read_real_value(unit, values.initial_mach);
      ++read;
      read_real_value(unit, values.final_mach);
      ++read;
      read_integer_value(unit, values.point_count);
      ++read;
      read_real_value(unit, values.heat_ratio);
      read = 0;
    });
    EXPECT_EQ(norvi::testing::failure_number_of(report), test.failure) << report;
    EXPECT_EQ(read, test.failed_read);
    EXPECT_TRUE(same_real(values.initial_mach, test.values.initial_mach)) << values.initial_mach;
    EXPECT_TRUE(same_real(values.final_mach, test.values.final_mach)) << values.final_mach;
    EXPECT_EQ(values.point_count, test.values.point_count);
    EXPECT_TRUE(same_real(values.heat_ratio, test.values.heat_ratio)) << values.heat_ratio;
    disconnect_file(5);
  }
}

}  // namespace
}  // namespace norvi::files
