/*
 * Runs the volume program in three steps: ReadShape reads L and D and stops the run on any
 * recorded failure, LargestVolume repeats refining passes over an interval, and WriteAnswer writes
 * the result with ten decimals to kovra.out.
 */
#include "kovra/kovra_run.h"

#include "common/answer_line.h"
#include "common/check.h"
#include "common/data_channels.h"
#include "kovra/real_reader.h"
#include "kovra/real_writer.h"
#include "kovra/volume_search.h"

namespace kovra {

using runtime::Check;
using runtime::Extended;
using runtime::RoundToDouble;

namespace {

constexpr char InputFileName[] = "kovra.in";
constexpr char OutputFileName[] = "kovra.out";

Shape ReadShape() {
  runtime::TextInput& input = runtime::InputChannel();
  input.Open(InputFileName);
  Check();
  // The two reals and the skip share one check: all three take place even when one has failed.
  const double L = ReadReal(input);
  const double D = ReadReal(input);
  runtime::SkipLine(input);
  Check();
  // D / 2 is computed in extended precision and rounded to double only once, when stored in the
  // shape.
  const Shape shape{L, RoundToDouble(static_cast<Extended>(D) / 2)};
  input.Close();
  Check();
  return shape;
}

double LargestVolume(Shape shape) {
  double lo = shape.d;
  // The search interval starts as [d, L + d], with the sum rounded once to double.
  double hi = RoundToDouble(static_cast<Extended>(shape.L) + shape.d);
  Samples samples;
  // RefinePass updates lo, hi and samples in place and returns true when done; the answer is then
  // the volume at lo.
  while (!RefinePass(shape, lo, hi, samples)) {
  }
  return Volume(shape, lo);
}

void WriteAnswer(double answer) {
  runtime::WriteAnswerLine(OutputFileName, [answer](runtime::TextOutput& output) {
    // The buffer is exactly the room FormatWithTenDecimals is allowed to fill.
    char text[MaxRealTextLength];
    output.Write(text, FormatWithTenDecimals(answer, text));
  });
}

}  // namespace

void RunKovra() { WriteAnswer(LargestVolume(ReadShape())); }

}  // namespace kovra
