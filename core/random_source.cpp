#include "core/random_source.h"

#include <cmath>

#include "core/errors.h"

namespace allelon {

namespace {
// 1/32767 rounded to extended precision: 32767 * K rounds to exactly 1, so
// RandomUniform reaches both ends of its interval.
const Extended kUniformScale = Extended(1) / 32767;
}  // namespace

uint32_t RandomSource::DrawMaskBelowPercent(int count, int below) {
  uint32_t mask = 0;
  DrawMasksBelowPercent(1, count, below, &mask);
  return mask;
}

void RandomSource::DrawMasksBelowPercent(int rows, int count, int below, uint32_t* out) {
  if (rows <= 0) return;
  if (below <= 0 || below >= 100 || count == 0) {
    const uint32_t all = below <= 0 || count == 0 ? 0u : count >= 32 ? ~0u : (1u << count) - 1;
    for (int i = 0; i < rows; ++i) out[i] = all;
    Skip(static_cast<uint64_t>(rows) * static_cast<uint64_t>(count));
    return;
  }
  state_ = mask_kernel_(state_, below, count, rows, out);
}

void RandomSource::Skip(uint64_t draws) {
  // A run of steps s -> a s + c is itself one such step; factors and
  // increments compose by squaring.
  uint32_t mult = 1, plus = 0;
  uint32_t step_mult = kGeneratorMul, step_plus = kGeneratorAdd;
  for (; draws > 0; draws >>= 1) {
    if (draws & 1) {
      mult *= step_mult;
      plus = plus * step_mult + step_plus;
    }
    step_plus = (step_mult + 1) * step_plus;
    step_mult *= step_mult;
  }
  state_ = mult * state_ + plus;
}

void RandomSource::RandomSeed(uint32_t seed) {
  state_ = seed;
  RandomNext();
}

void RandomSource::ThrowDivisionByZero() { throw DivisionByZeroError(); }

int RandomSource::RandomBelowWide(int n) {
  if (n <= 32768) return RandomBelow(n);
  const uint64_t a = static_cast<uint64_t>(RandomNext());
  const uint64_t b = static_cast<uint64_t>(RandomNext());
  if (n <= (1 << 30)) return static_cast<int>((a * 32768u + b) % static_cast<uint64_t>(n));
  const uint64_t c = static_cast<uint64_t>(RandomNext());
  return static_cast<int>(((a * 32768u + b) * 32768u + c) % static_cast<uint64_t>(n));
}

Extended RandomSource::RandomUniform(float a, float b) {
  const Extended r = RandomNext();
  const Extended d = static_cast<Extended>(b) - static_cast<Extended>(a);
  Extended t = r * d;
  t = t * kUniformScale;
  return t + static_cast<Extended>(a);
}

Extended RandomSource::RandomNormal(float mean, float sd) {
  if (spare_ready_) {
    spare_ready_ = false;
    return static_cast<Extended>(spare_) * sd + mean;
  }
  float u, v, s;
  do {
    u = static_cast<float>(RandomUniform(0.0f, 1.0f) * 2 - 1);
    v = static_cast<float>(RandomUniform(0.0f, 1.0f) * 2 - 1);
    s = static_cast<float>(static_cast<Extended>(u) * u + static_cast<Extended>(v) * v);
  } while (s >= 1.0f || s == 0.0f);
  const double ln_s = std::log(static_cast<double>(s));
  const Extended q = Extended(-2) * static_cast<Extended>(ln_s) / static_cast<Extended>(s);
  const float f = static_cast<float>(std::sqrt(static_cast<double>(q)));
  spare_ = static_cast<float>(static_cast<Extended>(u) * f);
  spare_ready_ = true;
  return (static_cast<Extended>(v) * f) * sd + mean;
}

}  // namespace allelon
