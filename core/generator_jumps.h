// The generator's step s -> 22695477 s + 1 (mod 2^32), and the jumps of up
// to 32 steps: any draw within the next 32 is one multiply-add away from the
// current state, which lets draws be made side by side.
#pragma once

#include <cstdint>

namespace allelon {

inline constexpr uint32_t kGeneratorMul = 22695477u;
inline constexpr uint32_t kGeneratorAdd = 1u;

// state_{n+j} = kJumps.mul[j] * state_n + kJumps.add[j] (mod 2^32), j = 0 ... 32.
struct Jumps {
  uint32_t mul[33];
  uint32_t add[33];
  constexpr Jumps() : mul(), add() {
    mul[0] = 1;
    add[0] = 0;
    for (int j = 1; j <= 32; ++j) {
      mul[j] = mul[j - 1] * kGeneratorMul;
      add[j] = add[j - 1] * kGeneratorMul + kGeneratorAdd;
    }
  }
};
inline constexpr Jumps kJumps;

}  // namespace allelon
