/*
 * Flips chromosome bits at the mutation rate, counted in whole percent, and in real coding may
 * also move each gene. The bit codings draw every row's mask in one call. Real coding draws, row
 * by row, a mask, then a coin, then the gene's new value, so each row's draws come in that fixed
 * order.
 */
#include "ga/mutation.h"

#include <bit>

namespace allelon {

int Mutation::FlipsPerHundred(Extended rate) {
  const Extended threshold = rate * 100;
  // For example, a rate of 0.256 gives 25.6, so 25 flips. A rate of 0.005 gives 0, and any rate of
  // 1 or more gives 100.
  return threshold >= 100 ? 100 : threshold < 1 ? 0 : static_cast<int>(threshold);
}

void Mutation::MutatePopulation() {
  PopulationStore& store = state_.store;
  RandomSource& rng = state_.rng;
  const ProblemSettings& problem = state_.settings.problem;
  const RealCodingSettings& settings = state_.settings.real;
  const int32_t pop = problem.population_size, len = problem.bit_length;
  const int flips = FlipsPerHundred(state_.settings.ga.mutation_rate);
  const bool real = problem.coding == Coding::Real;
  auto flip = [&](int32_t i, uint32_t mask) {
    Bit* row = store.BitsRow(i);
    // Each pass clears the lowest set bit, so every set bit k flips bit k of the row exactly once.
    for (; mask != 0; mask &= mask - 1) {
      Bit& b = row[std::countr_zero(mask)];
      b = b == 0 ? 1 : 0;
    }
  };
  if (!real) {
    // The bit codings draw nothing else, so every row's coins come in one go.
    masks_.resize(static_cast<std::size_t>(pop));
    rng.DrawMasksBelowPercent(pop, len, flips, masks_.data());
    for (int32_t i = 0; i < pop; ++i) flip(i, masks_[i]);
    return;
  }
  for (int32_t i = 0; i < pop; ++i) {
    flip(i, rng.DrawMaskBelowPercent(len, flips));
    const float g = store.RealGene[i];
    // The gene moves on the same whole-percent odds as a bit.
    if (!(rng.RandomNext() % 100 < flips)) continue;
    if (settings.uniform_mutation) {
      const float s = settings.uniform_mutation_size;
      // A draw below 1 steps up and any other draw steps down. Each side stops at the range bound
      // when a step of s would reach it.
      const Extended u = rng.RandomUniform(0.0f, 2.0f);
      float result;
      if (u < 1) {
        if (static_cast<Extended>(g) + s >= problem.range_high) {
          result = static_cast<float>(rng.RandomUniform(g, problem.range_high));
        } else {
          result = static_cast<float>(rng.RandomUniform(g, static_cast<float>(static_cast<Extended>(g) + s)));
        }
      } else {
        if (static_cast<Extended>(g) - s <= problem.range_low) {
          result = static_cast<float>(rng.RandomUniform(problem.range_low, g));
        } else {
          result = static_cast<float>(rng.RandomUniform(static_cast<float>(static_cast<Extended>(g) - s), g));
        }
      }
      store.RealGene[i] = result;
    } else {
      store.RealGene[i] = static_cast<float>(rng.RandomNormal(g, settings.normal_mutation_sd));
      // A normal deviate can fall outside the range, so it is clamped back into it.
      ClampToRange(store.RealGene[i], problem.range_low, problem.range_high);
    }
  }
}

}  // namespace allelon
