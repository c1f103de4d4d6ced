// Scaling an extended value by a power of ten, the way both reading and writing a real do it: in up
// to three steps, by 10^(u mod 32), then by 10^(32 * ((u div 32) mod 16)) unless that factor is 1,
// then by 10^(512 * (u div 512)) unless that factor is 1. Each factor is the power of ten rounded
// to extended precision and each step is rounded to extended precision, so the result is not always
// the correctly rounded one: the digits written and read depend on exactly these roundings.
#pragma once

#include <iterator>

#include "kovra/extended_constants.h"

namespace kovra {

// Largest exponent the tables reach: 5119 = 31 + 32 * 15 + 512 * 9.
constexpr int MaxScaleExponent = 5119;

// Each step takes over where the one before ends, and the last table reaches MaxScaleExponent
// exactly: a table entry more or less would scale some exponent wrongly or read past a table.
static_assert(std::size(PowersOfTenBy1) == 32, "the first step scales by 10^(u mod 32)");
static_assert(std::size(PowersOfTenBy32) == 512 / 32,
              "the second by 10^(32 * ((u div 32) mod 16))");
static_assert(MaxScaleExponent == 512 * std::ssize(PowersOfTenBy512) - 1,
              "the third by 10^(512 * (u div 512)), for every u up to MaxScaleExponent");

// 0 <= u <= MaxScaleExponent.
Extended MultiplyByPowerOfTen(Extended value, int u);
Extended DivideByPowerOfTen(Extended value, int u);

}  // namespace kovra
