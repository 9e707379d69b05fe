/* The peer of the whole-run benchmark: the same rows in plain doubles,
   written with snprintf("%10.3E") to a listing and a plot data file. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  double initial = 0.5, final = 3.0, gamma = 1.4;
  long n = argc > 1 ? atol(argv[1]) : 1004;
  double* table = malloc(sizeof(double) * 5 * (size_t)n);
  if (!table) return 1;
  double step = (final - initial) / (double)(n - 1);
  for (long i = 0; i < n; ++i) {
    double m = (double)i * step + initial;
    double f = 1.0 + 0.5 * (gamma - 1.0) * m * m;
    double t = 0.5 * (gamma + 1.0) / f;
    double* row = table + 5 * i;
    row[0] = m;
    row[1] = pow(2.0 * f / (gamma + 1.0), 0.5 * (gamma + 1.0) / (gamma - 1.0)) / m;
    row[2] = t;
    row[3] = pow(t, gamma / (gamma - 1.0));
    row[4] = m * sqrt(t);
  }
  FILE *listing = fopen("norvi.s", "wb"), *plot = fopen("norvi.dat", "wb");
  if (!listing || !plot) return 1;
  char line[80];
  for (long i = 0; i < n; ++i) {
    const double* row = table + 5 * i;
    int length = 0;
    for (int c = 0; c < 5; ++c) length += snprintf(line + length, sizeof line - length, "%10.3E", row[c]);
    line[length++] = '\r';
    line[length++] = '\n';
    fwrite(line, 1, length, listing);
    fwrite(line, 1, length, plot);
  }
  fclose(listing);
  fclose(plot);
  free(table);
  return 0;
}
