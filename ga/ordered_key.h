// Fitness values as unsigned integers of the same order, for selection and
// elitism to compare without branching on NaN.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace allelon {

// Every NaN is 0, below every number, and both zeros are one value. Made
// with selects rather than branches: fitness signs come as they come.
inline uint32_t OrderedKey(float f) {
  uint32_t u = std::bit_cast<uint32_t>(f);
  u = f == 0 ? 0u : u;
  // A negative number has every bit flipped, a positive one its sign set.
  const uint32_t flip = static_cast<uint32_t>(static_cast<int32_t>(u) >> 31) | 0x80000000u;
  return std::isnan(f) ? 0u : u ^ flip;
}

}  // namespace allelon
