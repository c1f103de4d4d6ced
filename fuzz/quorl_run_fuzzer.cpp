// The whole region counter, run in process on any quorl.in, with the width shrunk at build time
// (QUORL_FUZZ_LIMITS) so that small inputs reach it.
//
// Whatever the bytes, a run must end with the result line and 0, or with the report and one of the
// codes input alone can cause (InvalidNumber for the header, ValueOutOfRange for a width beyond the
// limit), with the quorl.out of before left as it was. The same input run with the scanning
// reference labeller and with the frontier labeller must give the same code and the same line. Any
// row count goes: a header asking for two billion rows of a short file must end as quickly as the
// file does.

#include <cstdint>
#include <cstdio>
#include <regex>
#include <string>

#include "common/failure_codes.h"
#include "fuzz/in_process_run.h"
#include "models/quorl_frontier_labeller.h"
#include "models/quorl_reference_labeller.h"
#include "quorl/limits.h"
#include "quorl/quorl_run.h"

namespace {

constexpr char EarlierOutput[] = "quorl.out of an earlier run\r\n";

struct Outcome {
  int code;
  std::string output;
};

template <typename Labeller>
Outcome Run() {
  const auto& files = fuzz_support::ScratchFilesFor("quorl");
  fuzz_support::WriteBytes(files.output, EarlierOutput, sizeof EarlierOutput - 1);
  const int code = fuzz_support::RunInProcess(files, [] { quorl::RunQuorlWith<Labeller>(); });
  return {code, fuzz_support::ReadBytes(files.output)};
}

template <typename Labeller>
void CompareWithReference(const char* name, const Outcome& labelled) {
  const Outcome reference = Run<Labeller>();
  if (reference.code != labelled.code || reference.output != labelled.output) {
    std::fprintf(stderr, "%s labeller: code %d, quorl.out \"%s\"\n", name, reference.code,
                 reference.output.c_str());
    fuzz_support::RunFinding("segment labeller differs from a reference", labelled.code,
                             labelled.output);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::PrepareInProcessRuns();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const auto& files = fuzz_support::ScratchFilesFor("quorl");
  fuzz_support::WriteBytes(files.input, bytes, size);

  const Outcome labelled = Run<quorl::SegmentLabeller>();
  if (labelled.code == 0) {
    static const std::regex resultLine("(0|[1-9][0-9]*) (0|[1-9][0-9]*)\r\n");
    if (!std::regex_match(labelled.output, resultLine))
      fuzz_support::RunFinding("malformed result", 0, labelled.output);
  } else if (labelled.code != runtime::InvalidNumber && labelled.code != runtime::ValueOutOfRange) {
    fuzz_support::RunFinding("failure no input can cause", labelled.code, labelled.output);
  } else if (labelled.output != EarlierOutput) {
    fuzz_support::RunFinding("failed run touched quorl.out", labelled.code, labelled.output);
  }

  CompareWithReference<quorl_reference::ScanningLabeller>("scanning", labelled);
  CompareWithReference<quorl_reference::FrontierLabeller>("frontier", labelled);
  return 0;
}
