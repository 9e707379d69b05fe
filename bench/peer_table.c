/* The plain peer of the whole-run benchmark: the same run as norvi (the three
   commands, the four input values, the listing and the plot data, the same
   bytes) in plain doubles with pow, every field written by
   snprintf("%10.3E") and every row put to both files through stdio. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

int main(void) {
  double initial = 0, final = 0, gamma = 0;
  long n = 0;
  if (system("notepad norvi.d") == -1) return 1;
  FILE* input = fopen("norvi.d", "rb");
  if (!input) return 1;
  char record[256];
  for (int index = 0; index < 4; ++index) {
    if (!fgets(record, sizeof record, input)) return 1;
    if (index == 0) initial = strtod(record, NULL);
    if (index == 1) final = strtod(record, NULL);
    if (index == 2) n = strtol(record, NULL, 10);
    if (index == 3) gamma = strtod(record, NULL);
  }
  fclose(input);
  if (n < 2) return 1;

  double* table = malloc(sizeof(double) * 5 * (size_t)n);
  if (!table) return 1;
  double step = (final - initial) / (double)(n - 1);
  double g1 = gamma - 1.0, e1 = gamma / g1, g2 = 1.0 + gamma, e2 = g2 / g1 * 0.5, h = g1 * 0.5 + 1.0;
  for (long i = 0; i < n; ++i) {
    double m = (double)i * step + initial;
    double f = m * m * g1 * 0.5 + 1.0;
    double t = h / f;
    double* row = table + 5 * i;
    row[0] = m;
    row[1] = pow(f / g2 * 2.0, e2) / m;
    row[2] = t;
    row[3] = pow(t, e1);
    row[4] = sqrt(t) * m;
  }

  FILE *listing = fopen("norvi.s", "wb"), *plot = fopen("norvi.dat", "wb");
  if (!listing || !plot) return 1;
  fprintf(listing, "\r\n     DADOS DE ENTRADA\r\n\r\n");
  fprintf(listing, "    %16.9E = N\xfamero de Mach inicial (adimensional)\r\n", initial);
  fprintf(listing, "    %16.9E = N\xfamero de Mach final (adimensional)\r\n", final);
  /* The count in six places, or six stars when it needs more. */
  if (n >= -99999 && n <= 999999)
    fprintf(listing, "%6ld               = N\xfamero de pontos a calcular\r\n", n);
  else
    fprintf(listing, "******               = N\xfamero de pontos a calcular\r\n");
  fprintf(listing,
          "    %16.9E = Raz\xe3o entre os calores espec\xed"
          "ficos (adim.)\r\n",
          gamma);
  fprintf(listing, "\r\n\r\n Mach      A / At    T / T*    p / p*    u / u*\r\n\r\n");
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
  if (system("notepad norvi.s") == -1) return 1;
  if (system("wgnuplot norvi.gnu") == -1) return 1;
  return 0;
}
