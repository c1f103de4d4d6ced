// Reading a real: any bytes, any block boundaries.
//
// ParseReal must accept exactly the texts of the real grammar, and its extended value must be the
// exact model's to the last bit, sign included; so must the double it is stored as. Where the model
// traps (the scaling or the store leaves its range), the program's own overflow flag must be up.
// ReadReal, fed the same bytes in blocks of any size, must give what ParseReal gives on each token
// of non-blank bytes, whatever the block boundaries.
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

#include "common/failure.h"
#include "fuzz/channel_feed.h"
#include "kovra/real_reader.h"
#include "models/kovra_model.h"

namespace {

using runtime::Extended;

bool IsRealText(const std::string& text) {
  static const std::regex grammar("[+-]?[0-9]*(\\.[0-9]*)?([Ee][+-]?[0-9]+)?");
  if (text == "+" || text == "-") return false;
  return std::regex_match(text, grammar);
}

kovra_model::Real Of(Extended value) {
  kovra_model::Real real;
  mpfr_set_ld(real.get(), value, MPFR_RNDN);  // exact
  return real;
}

[[noreturn]] void RealFinding(const char* what, const std::string& text, const std::string& got,
                              const std::string& expected) {
  std::fprintf(stderr, "%s: text \"%s\" gave %s, expected %s\n", what, text.c_str(), got.c_str(),
               expected.c_str());
  std::abort();
}

// The program's value against the model's: the same bits, or the model's trap with the program's
// overflow flag up. Returns false when the model trapped.
bool CheckAgainstModel(const char* what, const std::string& text, Extended value, bool overflowed,
                       int modelTrap, const kovra_model::Real& model) {
  if (modelTrap != 0) {
    if (modelTrap != runtime::FloatingPointOverflow || !overflowed) {
      RealFinding(what, text, kovra_model::Describe(Of(value)),
                  "trap " + std::to_string(modelTrap));
    }
    return false;
  }
  if (overflowed || !kovra_model::SameValue(Of(value), model)) {
    RealFinding(what, text, kovra_model::Describe(Of(value)) + (overflowed ? " with overflow" : ""),
                kovra_model::Describe(model));
  }
  return true;
}

[[gnu::noinline]] double Store(Extended value) { return runtime::RoundToDouble(value); }

void CheckParse(const std::string& text) {
  Extended value = 12345;
  std::feclearexcept(FE_ALL_EXCEPT);
  const bool valid = kovra::ParseReal(text, value);
  const bool overflowed = std::fetestexcept(FE_OVERFLOW) != 0;
  kovra_model::Real model;
  bool modelValid = false;
  int modelTrap = 0;
  try {
    modelValid = kovra_model::ReadRealText(text, model);
  } catch (const kovra_model::Trap& trap) {
    modelValid = true;
    modelTrap = trap.code;
  }
  if (valid != IsRealText(text) || valid != modelValid) {
    RealFinding(valid ? "accepted" : "refused", text, "", IsRealText(text) ? "valid" : "invalid");
  }
  if (!valid || !CheckAgainstModel("value differs", text, value, overflowed, modelTrap, model))
    return;

  std::feclearexcept(FE_ALL_EXCEPT);
  const double stored = Store(value);
  const bool storeOverflowed = std::fetestexcept(FE_OVERFLOW) != 0;
  kovra_model::Real modelStored;
  int storeTrap = 0;
  try {
    modelStored = kovra_model::StoreAsDouble(model);
  } catch (const kovra_model::Trap& trap) {
    storeTrap = trap.code;
  }
  CheckAgainstModel("stored double differs", text, stored, storeOverflowed, storeTrap, modelStored);
  std::feclearexcept(FE_ALL_EXCEPT);
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A read must give the parsed value rounded to double, or 0 at the end of the data; an invalid run
// reads as 0 and records InvalidNumber.
void CheckRead(const std::string& run, double got, int recorded) {
  double expected = 0;
  int expectedFailure = 0;
  Extended value = 0;
  if (run.empty()) {
    expected = 0;
  } else if (kovra::ParseReal(run, value)) {
    expected = static_cast<double>(value);
  } else {
    expectedFailure = runtime::InvalidNumber;
  }
  if (!SameBits(got, expected) || recorded != expectedFailure) {
    RealFinding("channel read differs", run, kovra_model::Describe(Of(got)),
                kovra_model::Describe(Of(expected)));
  }
  if (!run.empty()) CheckParse(run);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const auto layout = fuzz_support::TakeBlockLayout({reinterpret_cast<const char*>(bytes), size});
  fuzz_support::ForEachNumberRead(layout.rest, layout.sizes, kovra::MaxRealLength, kovra::ReadReal,
                                  CheckRead);
  if (layout.rest.size() <= 2 * kovra::MaxRealLength) CheckParse(std::string(layout.rest));
  return 0;
}
