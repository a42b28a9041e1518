// The simulator's one source of chance: a 32-bit linear congruential
// generator whose every draw is part of the behaviour, so runs are
// reproducible draw for draw from a seed.
#pragma once

#include <cstdint>

#include "core/extended.h"
#include "core/generator_jumps.h"
#include "core/kernels/mutation_masks.h"

namespace allelon {

class RandomSource {
 public:
  // Sets the state, then discards one draw.
  void RandomSeed(uint32_t seed);
  // The next `count` draws (count <= 32) as a mask: bit l is set when draw l
  // mod 100 is below `below`. Exactly the draws RandomNext would give, made
  // side by side from jumps of the state so they do not wait on each other.
  uint32_t DrawMaskBelowPercent(int count, int below);
  // `rows` such masks one after another, into out[0 ... rows-1].
  void DrawMasksBelowPercent(int rows, int count, int below, uint32_t* out);

  // Leaves the state where `draws` calls of RandomNext would leave it, in a
  // time that grows with the logarithm of the count.
  void Skip(uint64_t draws);

  // 0 ... 32767: bits 16 to 30 of the next state.
  int RandomNext() {
    state_ = state_ * kGeneratorMul + kGeneratorAdd;
    return static_cast<int>((state_ >> 16) & 0x7fffu);
  }
  // RandomNext() mod n; the remainder keeps the dividend's sign, so a negative
  // n gives 0 ... |n|-1. n = 0 raises DivisionByZeroError.
  int RandomBelow(int n) {
    if (n == 0) ThrowDivisionByZero();
    return RandomNext() % n;
  }
  // An index below n that reaches every individual of large populations:
  // one draw for n <= 32768, two for n <= 2^30, three above.
  int RandomBelowWide(int n);
  // a + r (b - a) K in extended precision, K = 1/32767.
  Extended RandomUniform(float a, float b);
  // Marsaglia's polar method; the second deviate of a pair is kept and
  // survives a reseeding.
  Extended RandomNormal(float mean, float sd);

  uint32_t state() const { return state_; }
  void set_state(uint32_t s) { state_ = s; }
  bool spare_ready() const { return spare_ready_; }
  float spare() const { return spare_; }

 private:
  [[noreturn]] static void ThrowDivisionByZero();

  uint32_t state_ = 0;
  MaskKernel mask_kernel_ = ChosenMaskKernel().run;
  float spare_ = 0.0f;
  bool spare_ready_ = false;
};

// Pulls a real-coded gene back into [low, high]; both ends allowed.
inline void ClampToRange(float& g, float low, float high) {
  if (g < low) {
    g = low;
  } else if (g > high) {
    g = high;
  }
}

}  // namespace allelon
