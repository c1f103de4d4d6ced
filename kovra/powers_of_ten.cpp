/*
 * Scales in up to three table steps, either multiplying or dividing.
 */
#include "kovra/powers_of_ten.h"

#include <cassert>

namespace kovra {

Extended MultiplyByPowerOfTen(Extended value, int u) {
  assert(u >= 0 && u <= MaxScaleExponent);
  // For example, u = 1100 takes 10^12, then 10^64 (34 mod 16 = 2), then 10^1024, since 12 + 64 +
  // 1024 = 1100.
  value *= PowersOfTenBy1[u % 32];
  if ((u / 32) % 16 != 0) value *= PowersOfTenBy32[(u / 32) % 16];
  if (u / 512 != 0) value *= PowersOfTenBy512[u / 512];
  return value;
}

Extended DivideByPowerOfTen(Extended value, int u) {
  assert(u >= 0 && u <= MaxScaleExponent);
  value /= PowersOfTenBy1[u % 32];
  if ((u / 32) % 16 != 0) value /= PowersOfTenBy32[(u / 32) % 16];
  if (u / 512 != 0) value /= PowersOfTenBy512[u / 512];
  return value;
}

}  // namespace kovra
