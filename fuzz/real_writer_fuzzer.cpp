// Writing a real with ten decimals: any finite double of 0 or more.
//
// The text must be the exact model's, byte for byte: its digit string comes from the same scaling
// by powers of ten and the same roundings (to 64 bits, to a whole number with ties to even, half up
// at one position), so a rounding moved anywhere shows as another digit. It must also fit the
// promised room. The floating-point environment traps as in a run, so an overflow or invalid
// operation inside the writer ends the fuzzer with a finding too.
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/arithmetic/extended.h"
#include "kovra/real_writer.h"
#include "models/kovra_model.h"

namespace {

[[noreturn]] void WrittenTextFinding(const char* what, double value, const std::string& text,
                                     const std::string& expected) {
  std::fprintf(stderr, "%s: %a (%.21g) written as \"%s\", expected \"%s\"\n", what, value, value,
               text.c_str(), expected.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size != sizeof(double)) return -1;
  double value;
  std::memcpy(&value, bytes, sizeof value);
  value = std::fabs(value);
  if (!std::isfinite(value)) return -1;

  // Exactly the promised room: the address sanitizer catches a write past it.
  char text[kovra::MaxRealTextLength];
  runtime::SetFloatingPointEnvironment();
  const std::size_t length = kovra::FormatWithTenDecimals(value, text);
  std::fesetenv(FE_DFL_ENV);
  if (length > kovra::MaxRealTextLength) WrittenTextFinding("text too long", value, "", "");
  kovra_model::Real exact;
  mpfr_set_d(exact.get(), value, MPFR_RNDN);
  const std::string expected = kovra_model::WriteWithTenDecimals(exact);
  const std::string written(text, length);
  if (written != expected)
    WrittenTextFinding("text differs from the model's", value, written, expected);
  return 0;
}
