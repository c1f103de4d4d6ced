// An extended value as a failure message shows it: its exact bits in hexadecimal, then in decimal.
#pragma once

#include <cstdio>
#include <string>

namespace testing_support {

inline std::string Hex(long double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%La (%.21Lg)", value, value);
  return text;
}

}  // namespace testing_support
