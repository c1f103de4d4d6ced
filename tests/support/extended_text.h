// An extended value as a failure message shows it: its exact bits in hexadecimal, then in decimal,
// through the host's long double (extended_host.h), whichever Extended the build carries.
#pragma once

#include <cstdio>
#include <string>

#include "common/arithmetic/extended.h"
#include "tests/support/extended_host.h"

namespace testing_support {

inline std::string Hex(runtime::Extended value) {
  char text[64];
  std::snprintf(text, sizeof text, "%La (%.21Lg)", HostOf(value), HostOf(value));
  return text;
}

}  // namespace testing_support
