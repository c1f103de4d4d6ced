// The generated constants of kovra's arithmetic: the powers of ten in extended precision and the
// search's constants, each the nearest extended value to the exact one.
#include "kovra/extended_constants.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/extended_text.h"

namespace {

using kovra::Extended;
using testing_support::Hex;

TEST(PowersOfTen, EveryEntryIsTheCorrectlyRoundedPower) {
  const auto check = [](const Extended* table, int count, int stride) {
    for (int i = 0; i < count; ++i) {
      const std::string text = "1e" + std::to_string(i * stride);
      const Extended expected = std::strtold(text.c_str(), nullptr);
      EXPECT_EQ(table[i], expected) << text << ": " << Hex(table[i]) << " vs " << Hex(expected);
    }
  };
  check(kovra::PowersOfTenBy1, 32, 1);
  check(kovra::PowersOfTenBy32, 16, 32);
  check(kovra::PowersOfTenBy512, 10, 512);
}

TEST(PowersOfTen, SearchConstantsAreTheNearestExtendedValues) {
  EXPECT_EQ(kovra::Tolerance, std::strtold("1e-12", nullptr));
  const Extended piOverThree = std::strtold(
      "1.047197551196597746154214461093167628065723133125035273658314864102605468762069666209",
      nullptr);
  EXPECT_EQ(kovra::PiOverThree, piOverThree) << Hex(kovra::PiOverThree);
}

}  // namespace
