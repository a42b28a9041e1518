// The mutation's coin per bit, 32 bits at a time: draw l of the generator,
// taken mod 100, against a whole-percent rate. Every draw depends only on
// the state before the first one (a jump of l steps is one multiply-add), so
// the lanes are computed side by side, with the widest instructions the
// processor has; every version gives the same mask.
#pragma once

#include <cstdint>

namespace allelon {

// Bit l (l = 0 ... 31) is set when ((s_l >> 16) & 0x7fff) mod 100 < below,
// where s_l is the state l + 1 steps after `state`. 0 < below < 100.
using MaskKernel = uint32_t (*)(uint32_t state, int below);

// The version chosen for this processor, and its name ("avx512", "avx2" or
// "portable").
MaskKernel ChosenMaskKernel();
const char* MaskKernelName();

// Every version this processor can run, for tests that hold them to each other.
struct NamedMaskKernel {
  const char* name;
  MaskKernel kernel;
};
int AvailableMaskKernels(NamedMaskKernel out[3]);

// state_{n+j} = kJumps.mul[j] * state_n + kJumps.add[j] (mod 2^32), j = 0 ... 32.
struct Jumps {
  uint32_t mul[33];
  uint32_t add[33];
  constexpr Jumps() : mul(), add() {
    mul[0] = 1;
    add[0] = 0;
    for (int j = 1; j <= 32; ++j) {
      mul[j] = mul[j - 1] * 22695477u;
      add[j] = add[j - 1] * 22695477u + 1u;
    }
  }
};
inline constexpr Jumps kJumps;

}  // namespace allelon
