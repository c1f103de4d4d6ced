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

void ReadShape() {
  runtime::TextInput& input = runtime::InputChannel();
  input.Open(InputFileName);
  Check();
  // The two reals and the skip share one check: all three take place even when one has failed.
  L = ReadReal(input);
  d = ReadReal(input);
  runtime::SkipLine(input);
  Check();
  d = RoundToDouble(static_cast<Extended>(d) / 2);
  input.Close();
  Check();
}

double LargestVolume() {
  double lo = d;
  double hi = RoundToDouble(static_cast<Extended>(L) + d);
  while (!RefinePass(lo, hi)) {
  }
  return Volume(lo);
}

void WriteAnswer(double answer) {
  runtime::WriteAnswerLine(OutputFileName, [answer](runtime::TextOutput& output) {
    char text[MaxRealTextLength];
    output.Write(text, FormatWithTenDecimals(answer, text));
  });
}

}  // namespace

void RunKovra() {
  ReadShape();
  WriteAnswer(LargestVolume());
}

}  // namespace kovra
