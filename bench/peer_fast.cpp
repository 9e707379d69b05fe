// The fast peer of the whole-run benchmark: the same run as norvi (the three
// commands, the four input values, the listing and the plot data, the same
// bytes) in plain doubles with std::pow, without the exact power and the
// wide arithmetic. Each field is edited by a short formatter of its own that
// falls back to snprintf only where its rounding could be in doubt; each file
// is written with one write.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The value at the start of each of the first four records of norvi.d.
bool read_input(double& initial, double& final_mach, long& points, double& gamma) {
  std::FILE* input = std::fopen("norvi.d", "rb");
  if (!input) return false;
  char record[256];
  double reals[3] = {};
  int real = 0;
  for (int index = 0; index < 4; ++index) {
    if (!std::fgets(record, sizeof record, input)) return false;
    if (index == 2) {
      points = std::strtol(record, nullptr, 10);
    } else {
      reals[real++] = std::strtod(record, nullptr);
    }
  }
  std::fclose(input);
  initial = reals[0];
  final_mach = reals[1];
  gamma = reals[2];
  return true;
}

// 10^k for k = 0 ... 22, all exact doubles.
constexpr double powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// " d.dddE+xx", ten characters, as snprintf("%10.3E") writes it.
char* put_field(char* out, double value) {
  const double magnitude = std::fabs(value);
  if (magnitude >= 1e-22 && magnitude < 1e22) {
    // The decimal exponent from the binary one, at most one too small.
    int binary = 0;
    std::frexp(magnitude, &binary);
    int exponent = static_cast<int>(std::floor((binary - 1) * 0.30102999566398120));
    const auto scale = [magnitude](int e) {
      // One rounding: within half a unit of the last place of the exact quotient.
      return e >= 0 ? magnitude / powers_of_ten[e] : magnitude * powers_of_ten[-e];
    };
    double scaled = scale(exponent);
    if (scaled >= 10.0 && exponent < 22) scaled = scale(++exponent);
    const double thousands = scaled * 1000.0;
    const double whole = std::floor(thousands);
    // Far enough from a halfway point, the rounding of the scaled value is
    // the rounding of the exact one.
    if (scaled >= 1.0 && scaled < 10.0 && std::fabs(thousands - whole - 0.5) > 1e-9) {
      int digits = static_cast<int>(whole) + (thousands - whole > 0.5 ? 1 : 0);
      if (digits == 10000) {
        digits = 1000;
        ++exponent;
      }
      if (exponent < 100) {
        out[0] = value < 0 ? '-' : ' ';
        out[1] = static_cast<char>('0' + digits / 1000);
        out[2] = '.';
        out[3] = static_cast<char>('0' + digits / 100 % 10);
        out[4] = static_cast<char>('0' + digits / 10 % 10);
        out[5] = static_cast<char>('0' + digits % 10);
        out[6] = 'E';
        out[7] = exponent < 0 ? '-' : '+';
        const int shown = exponent < 0 ? -exponent : exponent;
        out[8] = static_cast<char>('0' + shown / 10);
        out[9] = static_cast<char>('0' + shown % 10);
        return out + 10;
      }
    }
  }
  char field[32];
  const int length = std::snprintf(field, sizeof field, "%10.3E", value);
  std::memcpy(out, field, static_cast<std::size_t>(length));
  return out + length;
}

bool write_file(const char* name, const char* data, std::size_t size) {
  std::FILE* file = std::fopen(name, "wb");
  if (!file) return false;
  const bool written = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main() {
  if (std::system("notepad norvi.d") == -1) return 1;
  double initial = 0, final_mach = 0, gamma = 0;
  long points = 0;
  if (!read_input(initial, final_mach, points, gamma) || points < 2) return 1;

  // The table, in the order of operations of norvi's relations.
  std::vector<double> table(static_cast<std::size_t>(points) * 5);
  const double step = (final_mach - initial) / static_cast<double>(points - 1);
  const double g1 = gamma - 1.0;
  const double e1 = gamma / g1;
  const double g2 = 1.0 + gamma;
  const double e2 = g2 / g1 * 0.5;
  const double h = g1 * 0.5 + 1.0;
  for (long i = 0; i < points; ++i) {
    const double mach = static_cast<double>(i) * step + initial;
    const double f = mach * mach * g1 * 0.5 + 1.0;
    const double t = h / f;
    double* row = &table[static_cast<std::size_t>(i) * 5];
    row[0] = mach;
    row[1] = std::pow(f / g2 * 2.0, e2) / mach;
    row[2] = t;
    row[3] = std::pow(t, e1);
    row[4] = std::sqrt(t) * mach;
  }

  // The listing: the input echo, the heading and the rows; the plot data is
  // the same rows, so both files are written from one buffer.
  std::string listing = "\r\n     DADOS DE ENTRADA\r\n\r\n";
  char line[160];
  std::snprintf(line, sizeof line, "    %16.9E = N\xfamero de Mach inicial (adimensional)\r\n", initial);
  listing += line;
  std::snprintf(line, sizeof line, "    %16.9E = N\xfamero de Mach final (adimensional)\r\n", final_mach);
  listing += line;
  // The count in six places, or six stars when it needs more.
  if (points >= -99999 && points <= 999999) {
    std::snprintf(line, sizeof line, "%6ld               = N\xfamero de pontos a calcular\r\n", points);
    listing += line;
  } else {
    listing += "******               = N\xfamero de pontos a calcular\r\n";
  }
  std::snprintf(line, sizeof line,
                "    %16.9E = Raz\xe3o entre os calores espec\xed"
                "ficos (adim.)\r\n",
                gamma);
  listing += line;
  listing += "\r\n\r\n Mach      A / At    T / T*    p / p*    u / u*\r\n\r\n";
  const std::size_t rows_start = listing.size();
  // 52 bytes a row, more where snprintf writes a field of three exponent digits.
  listing.resize(rows_start + static_cast<std::size_t>(points) * 62);
  char* out = listing.data() + rows_start;
  for (long i = 0; i < points; ++i) {
    const double* row = &table[static_cast<std::size_t>(i) * 5];
    for (int column = 0; column < 5; ++column) out = put_field(out, row[column]);
    *out++ = '\r';
    *out++ = '\n';
  }
  listing.resize(static_cast<std::size_t>(out - listing.data()));
  if (!write_file("norvi.s", listing.data(), listing.size())) return 1;
  if (!write_file("norvi.dat", listing.data() + rows_start, listing.size() - rows_start)) return 1;

  if (std::system("notepad norvi.s") == -1) return 1;
  if (std::system("wgnuplot norvi.gnu") == -1) return 1;
  return 0;
}
