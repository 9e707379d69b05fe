// Feeds arbitrary bytes to the conversions of a value, as the reader hands
// them over (at most the longest value). A crash, a stray memory access or a
// failure number the conversion cannot raise is a finding; so is a real that
// differs from the C library's correctly rounded reading of the same number.
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/value_conversion.h"
#include "host/failure.h"

namespace {

using namespace norvi;

bool is_integer_failure(int number) {
  return number == failure::integer_out_of_range || number == failure::invalid_integer ||
         number == failure::second_radix_mark || number == failure::radix_out_of_range;
}

// The C library's reading of a plain decimal number (sign, digits, point,
// exponent with E or e), which it rounds correctly; empty for other forms.
bool library_reading(const std::string& text, double& value) {
  if (text.empty() || text.find_first_not_of("+-.0123456789Ee") != std::string::npos) return false;
  if (text.find_first_of("0123456789") == std::string::npos) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && !std::isinf(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > static_cast<std::size_t>(files::longest_value)) return -1;
  const int count = static_cast<int>(size);
  const files::integer_result integer = files::convert_integer(data, count);
  if (integer.failure != 0 && !is_integer_failure(integer.failure)) std::abort();

  const files::real_result real = files::convert_real(data, count);
  if (real.failure != 0 && real.failure != failure::real_overflow && real.failure != failure::invalid_real)
    std::abort();
  double expected = 0.0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (real.failure == 0 && library_reading(text, expected) &&
      std::memcmp(&expected, &real.value, sizeof expected) != 0)
    std::abort();
  return 0;
}
