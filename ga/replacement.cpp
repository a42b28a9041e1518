// Elites set aside, offspring in place, every individual mutated and rated.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/simulator.h"
#include "ga/ordered_key.h"

namespace allelon {

void Simulator::QuickSortAscending(std::vector<float>& values, int lo, int hi) {
  // Hoare partitioning around the middle value. NaN is ordered below every
  // number so that it cannot stall or unbalance the partitioning.
  auto less = [](float a, float b) { return std::isnan(a) ? !std::isnan(b) : a < b; };
  while (lo < hi) {
    const float pivot = values[lo + (hi - lo) / 2];
    int i = lo, j = hi;
    while (i <= j) {
      while (less(values[i], pivot)) ++i;
      while (less(pivot, values[j])) --j;
      if (i <= j) std::swap(values[i++], values[j--]);
    }
    // Recurse into the smaller side, loop on the larger: bounded stack depth.
    if (j - lo < hi - i) {
      if (lo < j) QuickSortAscending(values, lo, j);
      lo = i;
    } else {
      if (i < hi) QuickSortAscending(values, i, hi);
      hi = j;
    }
  }
}

// Slot i (from the top down to elite_start) receives the individual whose
// fitness equals the i-th smallest fitness; among equal values the highest
// index wins, so tied individuals fill several slots with the same chromosome.
// NaN ranks below every number and matches NaN.
void Simulator::SelectElites(int32_t elite_start) {
  const int32_t pop = params.PopSize, len = params.BitLength;
  if (elite_start >= pop) return;
  // Each individual becomes one integer key that sorts as (value, index):
  // NaN lowest, -0 equal to +0, then the index in the low half.
  auto& keys = elite_keys_;
  keys.resize(static_cast<std::size_t>(pop));
  const auto& fit = store.Fitness;
  for (int32_t i = 0; i < pop; ++i) keys[i] = uint64_t{OrderedKey(fit[i])} << 32 | static_cast<uint32_t>(i);
  // Only the elite slots and the group reaching below the lowest of them
  // matter, so the rest is only partitioned. The last member of a group of
  // equal values is then its highest index.
  std::nth_element(keys.begin(), keys.begin() + elite_start, keys.end());
  std::sort(keys.begin() + elite_start, keys.end());
  auto& order = order_scratch_;
  order.resize(pop);
  for (int32_t i = elite_start; i < pop; ++i) order[i] = static_cast<int32_t>(keys[i] & 0xffffffffu);
  auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  int32_t group_end = pop - 1;  // position of the current group's last member
  for (int32_t i = pop - 1; i >= elite_start; --i) {
    if (!same(fit[order[i]], fit[order[group_end]])) group_end = i;
    const int32_t j = order[group_end];
    std::memcpy(store.EliteRow(i), store.BitsRow(j), len);
    store.EliteReal[i] = store.RealGene[j];
  }
}

void Simulator::ReplacePopulation(int32_t elite_start) {
  const int32_t pop = params.PopSize, len = params.BitLength;
  // The children become the population by exchanging the arrays; the old
  // population is the next generation's scratch for children. With an odd
  // population no child is bred for the last slot: that individual keeps
  // its own chromosome.
  const int32_t bred = 2 * (pop / 2);
  if (bred < pop) {
    std::memcpy(store.ChildRow(pop - 1), store.BitsRow(pop - 1), len);
    store.ChildReal[pop - 1] = store.RealGene[pop - 1];
  }
  store.Bits.swap(store.ChildBits);
  store.RealGene.swap(store.ChildReal);
  if (live_.elite) {
    for (int32_t i = std::max(elite_start, 0); i < pop; ++i) {
      std::memcpy(store.BitsRow(i), store.EliteRow(i), len);
      store.RealGene[i] = store.EliteReal[i];
    }
  }
}

void Simulator::MutatePopulation() {
  const int32_t pop = params.PopSize, len = params.BitLength;
  // The rate works in whole percent: a draw r of 1 ... 100 flips when
  // r <= rate x 100 (extended precision), that is for the first `flips`
  // values of r.
  const long double threshold = rates.mutation * 100;
  const int flips = threshold >= 100 ? 100 : threshold < 1 ? 0 : static_cast<int>(threshold);
  const bool real = live_.coding == Coding::Real;
  auto flip = [&](int32_t i, uint32_t mask) {
    Bit* row = store.BitsRow(i);
    for (; mask != 0; mask &= mask - 1) {
      Bit& b = row[std::countr_zero(mask)];
      b = b == 0 ? 1 : 0;
    }
  };
  if (!real) {
    // The bit codings draw nothing else, so every row's coins come in one go.
    mask_scratch_.resize(static_cast<std::size_t>(pop));
    rng.DrawMasksBelowPercent(pop, len, flips, mask_scratch_.data());
    for (int32_t i = 0; i < pop; ++i) flip(i, mask_scratch_[i]);
  }
  for (int32_t i = 0; real && i < pop; ++i) {
    flip(i, rng.DrawMaskBelowPercent(len, flips));
    const float g = store.RealGene[i];
    if (!(rng.RandomNext() % 100 < flips)) continue;
    if (live_.uniform) {
      const float s = params.UniformSize;
      const long double u = rng.RandomUniform(0.0f, 2.0f);
      float result;
      if (u < 1) {
        if (static_cast<long double>(g) + s >= params.RangeHigh) {
          result = static_cast<float>(rng.RandomUniform(g, params.RangeHigh));
        } else {
          result = static_cast<float>(rng.RandomUniform(g, static_cast<float>(static_cast<long double>(g) + s)));
        }
      } else {
        if (static_cast<long double>(g) - s <= params.RangeLow) {
          result = static_cast<float>(rng.RandomUniform(params.RangeLow, g));
        } else {
          result = static_cast<float>(rng.RandomUniform(static_cast<float>(static_cast<long double>(g) - s), g));
        }
      }
      store.RealGene[i] = result;
    } else {
      store.RealGene[i] = static_cast<float>(rng.RandomNormal(g, params.NormalSd));
      ClampToRange(store.RealGene[i], params.RangeLow, params.RangeHigh);
    }
  }

  // Every mutation is done before the first rating, so each niche count sees
  // the final population. f is a pure function of x: one evaluation serves
  // both FValue and the fitness.
  if (live_.sharing) PrepareSharing();
  for (int32_t j = 0; j < pop; ++j) {
    store.XValue[j] = DecodeX(j);
    const float f = objective.Evaluate(store.XValue[j]);
    store.FValue[j] = f;
    SetFitness(j, f, true);
  }
}

}  // namespace allelon
