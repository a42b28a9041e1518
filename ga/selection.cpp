// Breeding one pair: parent selection, the crossover coin, one-point
// crossover of the bit rows and, in real coding, BLX-alpha or UNDX.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/simulator.h"

namespace allelon {

// Roulette weights a * fitness + b and their single-precision partial sums.
// Only weights above 0 take part: a zero, negative or NaN weight can never
// be chosen and must not shift the others' intervals. Computed once per
// generation, since no fitness changes while the pairs are bred.
void Simulator::ComputeRouletteWeights() {
  const int32_t pop = params.PopSize;
  const long double a = rates.roulette_factor;
  const long double b = params.RouletteOffset;
  positive_.clear();
  roulette_starts_.clear();
  roulette_end_max_.clear();
  float total = 0;
  long double end_max = -std::numeric_limits<long double>::infinity();
  for (int32_t i = 0; i < pop; ++i) {
    const float w = static_cast<float>(a * store.Fitness[i] + b);
    if (!(w > 0)) continue;
    positive_.push_back(i);
    roulette_starts_.push_back(total);
    // The walk compares r with c + w unrounded; a running maximum of those
    // ends rises exactly where the walk would first stop.
    end_max = std::max(end_max, static_cast<long double>(total) + w);
    roulette_end_max_.push_back(end_max);
    total = static_cast<float>(static_cast<long double>(total) + w);
  }
  roulette_total_ = total;
}

int32_t Simulator::RoulettePick() {
  const float total = roulette_total_;
  if (!(total >= 1.0f) || std::isinf(total)) return rng.RandomBelowWide(params.PopSize);
  const long double capped = std::min<long double>(std::trunc(static_cast<long double>(total)), 2147483647.0L);
  const int32_t r = rng.RandomBelowWide(static_cast<int32_t>(capped));
  // The walk takes the first positive individual j with c_j <= r < c_j + w_j.
  // The starts c_j never decrease, so the candidates are a prefix of them.
  const auto prefix_end = std::upper_bound(roulette_starts_.begin(), roulette_starts_.end(), r,
                                           [](int32_t v, float c) { return static_cast<long double>(v) < c; });
  const std::size_t n = static_cast<std::size_t>(prefix_end - roulette_starts_.begin());
  const auto hit = std::upper_bound(roulette_end_max_.begin(), roulette_end_max_.begin() + n, r,
                                    [](int32_t v, long double e) { return static_cast<long double>(v) < e; });
  const std::size_t j = static_cast<std::size_t>(hit - roulette_end_max_.begin());
  if (j < n) return positive_[j];
  // Past 2^24 single precision drops units and the walk can pass every
  // individual; the last positive one is the parent then.
  return positive_.back();
}

int32_t Simulator::TournamentPick() {
  const int32_t size = rates.tournament, pop = params.PopSize;
  if (size <= 0) return rng.RandomBelowWide(pop);
  // A tournament larger than the population (a size of two billion can be
  // typed) would draw for minutes without a chance to pump events. Once the
  // winner holds the population's best fitness no later entrant can displace
  // it, so the remaining draws are skipped in one jump that leaves the
  // generator exactly where drawing them would: the run is unchanged.
  const bool may_skip = size > pop;
  float best = 0;
  bool any_number = false;
  if (may_skip) {
    for (int32_t i = 0; i < pop; ++i) {
      const float f = store.Fitness[i];
      if (std::isnan(f)) continue;
      if (!any_number || f > best) best = f;
      any_number = true;
    }
  }
  int32_t winner = -1;
  for (int32_t k = 0; k < size; ++k) {
    const int32_t j = rng.RandomBelowWide(pop);
    if (winner < 0) {
      winner = j;
    } else {
      const float fj = store.Fitness[j], fw = store.Fitness[winner];
      if (fj > fw || (std::isnan(fw) && !std::isnan(fj))) winner = j;
    }
    if (may_skip) {
      const float fw = store.Fitness[winner];
      // Only a number beats NaN, and nothing beats the best number.
      if (!any_number || (!std::isnan(fw) && fw == best)) {
        // Each skipped entrant would have cost one, two or three draws (RandomBelowWide).
        const uint64_t per_entrant = pop <= 32768 ? 1 : pop <= (1 << 30) ? 2 : 3;
        rng.Skip(per_entrant * (static_cast<uint64_t>(size) - 1 - k));
        break;
      }
    }
  }
  return winner;
}

void Simulator::MakeOffspringPair(int32_t a) {
  const int32_t len = params.BitLength;
  const int32_t cut = rng.RandomBelow(len);
  const int32_t coin = rng.RandomBelow(10);

  int32_t p1 = 0, p2 = 0;
  switch (live_.selection) {
    case SelectionMethod::Roulette:
      if (a == 0) ComputeRouletteWeights();  // the fitness is fixed for the generation's pairs
      p1 = RoulettePick();
      p2 = RoulettePick();
      break;
    case SelectionMethod::Tournament:
      p1 = TournamentPick();
      p2 = TournamentPick();
      break;
    case SelectionMethod::Random:
      p1 = rng.RandomBelowWide(params.PopSize);
      p2 = rng.RandomBelowWide(params.PopSize);
      break;
  }

  const int32_t c1 = 2 * a, c2 = 2 * a + 1;
  const Bit* b1 = store.BitsRow(p1);
  const Bit* b2 = store.BitsRow(p2);
  Bit* k1 = store.ChildRow(c1);
  Bit* k2 = store.ChildRow(c2);
  const bool crossed = static_cast<long double>(coin) < rates.crossover * 10;
  if (!crossed) {
    std::memcpy(k1, b1, len);
    std::memcpy(k2, b2, len);
    store.ChildReal[c1] = store.RealGene[p1];
    store.ChildReal[c2] = store.RealGene[p2];
    return;
  }

  if (live_.coding == Coding::Real) {
    const float v1 = store.RealGene[p1], v2 = store.RealGene[p2];
    if (live_.blx) {
      const long double d = std::fabs(static_cast<long double>(v1) - v2);
      const float lo = static_cast<float>(std::min(v1, v2) - params.BlxAlpha * d);
      const float hi = static_cast<float>(std::max(v1, v2) + params.BlxAlpha * d);
      store.ChildReal[c1] = static_cast<float>(rng.RandomUniform(lo, hi));
      store.ChildReal[c2] = static_cast<float>(rng.RandomUniform(lo, hi));
    } else {
      const float m = static_cast<float>((static_cast<long double>(v1) + v2) * 0.5L);
      const float delta = static_cast<float>(static_cast<long double>(v1) - v2);
      store.ChildReal[c1] = static_cast<float>(rng.RandomNormal(0.0f, params.UndxSd) * delta + m);
      store.ChildReal[c2] = static_cast<float>(rng.RandomNormal(0.0f, params.UndxSd) * delta + m);
    }
    ClampToRange(store.ChildReal[c1], params.RangeLow, params.RangeHigh);
    ClampToRange(store.ChildReal[c2], params.RangeLow, params.RangeHigh);
  }

  std::memcpy(k1, b1, cut);
  std::memcpy(k1 + cut, b2 + cut, len - cut);
  std::memcpy(k2, b2, cut);
  std::memcpy(k2 + cut, b1 + cut, len - cut);
}

}  // namespace allelon
