// The generated constants of kovra's arithmetic: the powers of ten in extended precision and the
// search's constants, each the nearest extended value to the exact one.
#include "kovra/extended_constants.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/extended_host.h"
#include "tests/support/extended_text.h"

namespace {

using kovra::Extended;
using testing_support::ExtendedOf;
using testing_support::Hex;

// The host's strtold rounds to extended precision only where long double is the x87 format: the
// constants are checked in the x86 builds, of either Extended.
#define SKIP_UNLESS_STRTOLD_ROUNDS_TO_EXTENDED()  \
  if (!testing_support::HostLongDoubleIsExtended) \
  GTEST_SKIP() << "long double is not the x87 format"

TEST(PowersOfTen, EveryEntryIsTheCorrectlyRoundedPower) {
  SKIP_UNLESS_STRTOLD_ROUNDS_TO_EXTENDED();
  const auto check = [](const Extended* table, int count, int stride) {
    for (int i = 0; i < count; ++i) {
      const std::string text = "1e" + std::to_string(i * stride);
      const Extended expected = ExtendedOf(std::strtold(text.c_str(), nullptr));
      EXPECT_EQ(table[i], expected) << text << ": " << Hex(table[i]) << " vs " << Hex(expected);
    }
  };
  check(kovra::PowersOfTenBy1, 32, 1);
  check(kovra::PowersOfTenBy32, 16, 32);
  check(kovra::PowersOfTenBy512, 10, 512);
}

TEST(PowersOfTen, SearchConstantsAreTheNearestExtendedValues) {
  SKIP_UNLESS_STRTOLD_ROUNDS_TO_EXTENDED();
  EXPECT_EQ(kovra::Tolerance, ExtendedOf(std::strtold("1e-12", nullptr)));
  const Extended piOverThree = ExtendedOf(std::strtold(
      "1.047197551196597746154214461093167628065723133125035273658314864102605468762069666209",
      nullptr));
  EXPECT_EQ(kovra::PiOverThree, piOverThree) << Hex(kovra::PiOverThree);
}

}  // namespace
