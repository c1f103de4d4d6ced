// How a run that did not fail ends: its answer, one line, in an output file created for it.
#pragma once

#include "common/check.h"
#include "common/data_channels.h"

namespace runtime {

// Creates the output file fileName, lets writeText write the answer's text to it, ends the line and
// closes the file, each step followed by its check. The text is made only once the file exists: a
// failure while making it is one that comes after the creation.
template <typename WriteText>
void WriteAnswerLine(const char* fileName, WriteText writeText) {
  TextOutput& output = OutputChannel();
  output.Create(fileName);
  Check();
  writeText(output);
  output.WriteLineEnd();
  Check();
  output.Close();
  Check();
}

}  // namespace runtime
