// The whole volume program, run in process on any kovra.in.
//
// Whatever the bytes, the run must end as the exact model's run of the same kovra.in does: the same
// answer line, byte for byte, in kovra.out and code 0, or the same code (InvalidNumber,
// FloatingPointOverflow, and InvalidOperation for an infinite input) with the kovra.out of before
// left byte for byte as it was. A file error, a division by zero or a fault is a finding; a search
// that never ends shows as a timeout.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>

#include "fuzz/in_process_run.h"
#include "kovra/kovra_run.h"
#include "models/kovra_model.h"

namespace {

constexpr char EarlierOutput[] = "kovra.out of an earlier run\r\n";

// The model's search costs far more than the program's, and most inputs the fuzzer makes read as
// an L and D it has met before: the model's answer for them is kept, up to a bound.
constexpr std::size_t KeptAnswers = 1 << 16;

std::string Key(const kovra_model::Input& input) {
  char key[128];
  mpfr_snprintf(key, sizeof key, "%Ra %Ra", input.L.get(), input.D.get());
  return key;
}

const kovra_model::RunResult& ModelRun(std::string_view bytes) {
  static std::unordered_map<std::string, kovra_model::RunResult> kept;
  const kovra_model::Input input = kovra_model::ReadInput(bytes);
  static kovra_model::RunResult failed;
  if (input.code != 0) return failed = kovra_model::RunFrom(input);
  const std::string key = Key(input);
  if (const auto found = kept.find(key); found != kept.end()) return found->second;
  if (kept.size() == KeptAnswers) kept.clear();
  return kept.emplace(key, kovra_model::RunFrom(input)).first->second;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::PrepareInProcessRuns();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const auto& files = fuzz_support::ScratchFilesFor("kovra");
  fuzz_support::WriteBytes(files.input, bytes, size);
  fuzz_support::WriteBytes(files.output, EarlierOutput, sizeof EarlierOutput - 1);

  const int code = fuzz_support::RunInProcess(files, kovra::RunKovra);
  const std::string output = fuzz_support::ReadBytes(files.output);
  const kovra_model::RunResult& model = ModelRun({reinterpret_cast<const char*>(bytes), size});
  if (code != model.code) {
    fuzz_support::RunFinding(
        ("exit code differs from the model's " + std::to_string(model.code)).c_str(), code, output);
  }
  if (code == 0 && output != model.line + "\r\n") {
    fuzz_support::RunFinding(("answer differs from the model's \"" + model.line + "\"").c_str(),
                             code, output);
  }
  if (code != 0 && output != EarlierOutput)
    fuzz_support::RunFinding("failed run touched kovra.out", code, output);
  return 0;
}
