// Fitness values as unsigned integers of the same order, for selection and
// elitism to compare without branching on NaN.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace allelon {

// Every NaN is 0, below every number, and both zeros are one value.
inline uint32_t OrderedKey(float f) {
  if (std::isnan(f)) return 0;
  if (f == 0) f = 0.0f;
  const uint32_t u = std::bit_cast<uint32_t>(f);
  return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

}  // namespace allelon
