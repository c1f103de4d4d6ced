#include "quorl/quorl_run.h"

#include <cstddef>

#include "common/answer_line.h"
#include "common/check.h"
#include "common/data_channels.h"
#include "common/failure.h"
#include "quorl/integer_reader.h"
#include "quorl/integer_writer.h"
#include "quorl/limits.h"
#include "quorl/row_reader.h"

namespace quorl {

using runtime::Check;

namespace {

constexpr char InputFileName[] = "quorl.in";
constexpr char OutputFileName[] = "quorl.out";

// rowText: the first m characters of the row read last, where the row reader copies them; the rest
// of its line is never stored.
char rowText[MaxColumns];

}  // namespace

runtime::TextInput& OpenInput() {
  runtime::TextInput& input = runtime::InputChannel();
  input.Open(InputFileName);
  Check();
  return input;
}

Header ReadHeader(runtime::TextInput& input) {
  // The two integers and the skip share one check: all three take place even when one has failed.
  Header header;
  header.n = ReadInteger(input);
  header.m = ReadInteger(input);
  runtime::SkipLine(input);
  Check();
  // The width is judged only once the header has been read without failure: the first failure the
  // run meets is the one it reports, so a header whose text is not a number ends with that.
  if (header.m > MaxColumns) runtime::RecordFailure(runtime::ValueOutOfRange);
  Check();
  // Rows follow: the rest of the file is read in batches of blocks (a run that reads no row has
  // nothing more to read), ahead of the labelling by about a row's line (m cells and CR LF), where
  // the memory the labeller's tables and the row's text may still take leaves room for it.
  if (header.m > 0 && header.n > 0) {
    const auto m = static_cast<std::uint64_t>(header.m);
    input.ReadInBatches(
        {.lineBytes = m + 2, .programBytes = SegmentLabeller::BytesAtMostFor(header.m) + m});
  }
  return header;
}

std::string_view ReadRowLine(runtime::TextInput& input, const Header& header) {
  const std::size_t kept = header.m > 0 ? static_cast<std::size_t>(header.m) : 0;
  const std::string_view row = ReadRow(input, rowText, kept);
  runtime::SkipLine(input);
  Check();
  return row;
}

void CloseInput(runtime::TextInput& input) {
  input.Close();
  Check();
}

void WriteResult(std::int64_t regions, std::int64_t largest) {
  runtime::WriteAnswerLine(OutputFileName, [regions, largest](runtime::TextOutput& output) {
    char text[MaxIntegerTextLength];
    output.Write(text, FormatInteger(regions, text));
    output.Write(" ", 1);
    output.Write(text, FormatInteger(largest, text));
  });
}

}  // namespace quorl
