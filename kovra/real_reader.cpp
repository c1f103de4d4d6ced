/*
 * Parses a real's text in one pass over its sign, digits, fraction and exponent. The digits
 * accumulate in extended precision, and the result is then scaled by ten to the exponent minus the
 * number of fraction digits. ReadReal hands ParseReal to the runtime's token reader and rounds the
 * result to double.
 */
#include "kovra/real_reader.h"

#include <limits>

#include "kovra/powers_of_ten.h"

namespace kovra {

namespace {

// Beyond this the exponent's value no longer matters (t is already past +-5120); capping it keeps
// an exponent of 60 digits from overflowing the count.
constexpr int ExponentCap = 1'000'000;
constexpr int InfinityExponent = 5120;
static_assert(InfinityExponent == MaxScaleExponent + 1,
              "every exponent below the cap must be one the scaling tables reach");

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool ParseReal(std::string_view text, Extended& value) {
  std::size_t at = 0;
  const auto next = [&] { return at < text.size() ? text[at] : '\0'; };
  bool negative = false;
  if (next() == '+' || next() == '-') {
    negative = next() == '-';
    ++at;
    // A lone sign is refused; a sign followed by just "." is still valid.
    if (at == text.size()) return false;
  }
  Extended accumulated = 0;
  for (; IsDigit(next()); ++at) accumulated = accumulated * 10 + (next() - '0');
  int digitsAfterPoint = 0;
  if (next() == '.') {
    // Fraction digits join the same accumulator, and their count lowers t later.
    for (++at; IsDigit(next()); ++at, ++digitsAfterPoint) {
      accumulated = accumulated * 10 + (next() - '0');
    }
  }
  int exponent = 0;
  if (next() == 'E' || next() == 'e') {
    ++at;
    bool negativeExponent = false;
    if (next() == '+' || next() == '-') {
      negativeExponent = next() == '-';
      ++at;
    }
    // An E must be followed by at least one digit after its optional sign.
    if (!IsDigit(next())) return false;
    for (; IsDigit(next()); ++at) {
      // Digits past the cap are still consumed, but they no longer change the exponent.
      if (exponent < ExponentCap) exponent = exponent * 10 + (next() - '0');
    }
    if (negativeExponent) exponent = -exponent;
  }
  if (at != text.size()) return false;

  // For "1.5e3": accumulated is 15, with one digit after the point and an exponent of 3, so t = 2
  // and the value is 1500.
  const int t = exponent - digitsAfterPoint;
  if (t >= InfinityExponent) {
    accumulated = std::numeric_limits<Extended>::infinity();
  } else if (t <= -InfinityExponent) {
    accumulated = 0;
  } else if (t > 0) {
    accumulated = MultiplyByPowerOfTen(accumulated, t);
  } else if (t < 0) {
    accumulated = DivideByPowerOfTen(accumulated, -t);
  }
  // The sign is applied last, so "-0" and "-." both give a negative zero.
  value = negative ? -accumulated : accumulated;
  return true;
}

double ReadReal(runtime::TextInput& input) {
  // The extended value is rounded to double only here, when the real is stored.
  return runtime::RoundToDouble(runtime::ReadNumber<MaxRealLength, Extended>(input, ParseReal));
}

}  // namespace kovra
