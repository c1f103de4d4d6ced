/* The yardstick for a whole run of kovra: a C program that does only kovra's file work, through
 * stdio. It reads the two reals of kovra.in and writes a line with ten decimals and CR LF to
 * kovra.out, with no search in between. Linked dynamically, as C programs usually are. */
#include <stdio.h>

int main(void) {
  double slant = 0.0;
  double diameter = 0.0;
  FILE* in = fopen("kovra.in", "r");
  if (in == NULL) return 2;
  if (fscanf(in, "%lf %lf", &slant, &diameter) != 2) return 106;
  fclose(in);
  FILE* out = fopen("kovra.out", "w");
  if (out == NULL) return 3;
  fprintf(out, "%.10f\r\n", slant * diameter);
  return fclose(out) == 0 ? 0 : 31;
}
