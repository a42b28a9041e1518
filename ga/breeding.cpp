// Breeding a generation: parent selection (roulette on integer bounds,
// tournaments drawn a generation at a time where they can be, random picks)
// and crossover, in one place so that a generation's pairs are made in one
// loop with nothing between them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/generator_jumps.h"
#include "core/kernels/roulette_count.h"
#include "core/kernels/row_blocks.h"
#include "core/kernels/tournament_draws.h"
#include "ga/crossover.h"
#include "ga/ordered_key.h"
#include "ga/parent_selection.h"

namespace allelon {

namespace {

// Past every draw, which is below 2^31.
const Extended kBeyondDraws = 4294967296.0;

// min(ceil(v), 2^32) for v >= 0. An x87 ceiling or truncation switches the
// rounding mode twice, at tens of cycles each, and the roulette asks for two
// ceilings per individual; so v goes to double (rounded, within 1 of v) and
// is truncated there, and one comparison in extended settles the last unit.
int64_t CeilingForDraws(Extended v) {
  if (!(v < kBeyondDraws)) return int64_t{1} << 32;
  if (!(v > 0)) return static_cast<int64_t>(Ceil(v));  // 0, and anything below
  const int64_t t = static_cast<int64_t>(static_cast<double>(v));
  return static_cast<Extended>(t) >= v ? t : t + 1;  // v > t - 1 always
}

// The same for a single, whose truncation is one SSE instruction.
int64_t CeilingForDraws(float v) {
  if (!(v < static_cast<float>(kBeyondDraws))) return int64_t{1} << 32;
  const int64_t t = static_cast<int64_t>(v);
  return t + (static_cast<float>(t) < v ? 1 : 0);
}

// A bound as the roulette keeps it: draws are below 2^31 - 1, so capping
// there changes no comparison with a draw.
int32_t CappedBound(int64_t v) { return static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX)); }

// Whether a + b, rounded to double, is the exact sum (Knuth's TwoSum: the
// rounding error comes out as 0, and NaN when something is not finite).
inline bool SumIsExact(double a, double b, double s) {
  const double bb = s - a;
  return (a - (s - bb)) + (b - bb) == 0;
}

// CappedBound(CeilingForDraws(v)) for v >= 0 in double, with the cap
// applied before the conversion.
int32_t CappedCeiling(double v) {
  const double capped = v < 2147483647.0 ? v : 2147483647.0;
  const int32_t t = static_cast<int32_t>(capped);
  return t + (static_cast<double>(t) < capped ? 1 : 0);
}

}  // namespace

int32_t EarliestBest(const uint16_t* entrants, int32_t size, const uint32_t* key) {
  int32_t winner = entrants[0];
  uint32_t kw = key[winner];
  for (int32_t k = 1; k < size; ++k) {
    const int32_t j = entrants[k];
    const uint32_t kj = key[j];
    winner = kj > kw ? j : winner;
    kw = std::max(kw, kj);
  }
  return winner;
}



// Roulette weights a * fitness + b and their single-precision partial sums.
// Only weights above 0 take part: a zero, negative or NaN weight can never
// be chosen and must not shift the others' intervals.
void ParentSelector::ComputeRouletteWeights() {
  const int32_t pop = state_.settings.problem.population_size;
  positive_.resize(static_cast<std::size_t>(pop));
  roulette_starts_.resize(static_cast<std::size_t>(pop));
  roulette_end_max_.resize(static_cast<std::size_t>(pop));
  int32_t count = -1;
  if (state_.settings.ga.roulette_factor == 1) count = RouletteWeightsInDouble();
  if (count < 0) count = RouletteWeightsExtended();
  positive_.resize(static_cast<std::size_t>(count));
  roulette_starts_.resize(static_cast<std::size_t>(count));
  roulette_end_max_.resize(static_cast<std::size_t>(count));
}

// The weights and sums as the rule states them, in extended precision.
int32_t ParentSelector::RouletteWeightsExtended() {
  const int32_t pop = state_.settings.problem.population_size;
  const Extended a = state_.settings.ga.roulette_factor;
  const Extended b = state_.settings.ga.roulette_offset;
  int32_t count = 0;
  float total = 0;
  Extended end_max = -std::numeric_limits<Extended>::infinity();
  for (int32_t i = 0; i < pop; ++i) {
    const float w = static_cast<float>(a * state_.store.Fitness[i] + b);
    if (!(w > 0)) continue;
    positive_[count] = i;
    roulette_starts_[count] = CappedBound(CeilingForDraws(total));
    // The walk compares r with c + w unrounded; a running maximum of those
    // ends rises exactly where the walk would first stop.
    end_max = std::max(end_max, static_cast<Extended>(total) + w);
    roulette_end_max_[count] = CappedBound(CeilingForDraws(end_max));
    ++count;
    total = static_cast<float>(static_cast<Extended>(total) + w);
  }
  SetRouletteBound(total);
  return count;
}

// The same for a factor of 1, in double: fitness + b and total + w are sums
// of a single and an integer or of two singles, and whenever double holds
// such a sum exactly, so does extended precision, so every value is the
// same. When any sum is rounded, -1 sends the generation to the extended
// version. The running total is a sum of two singles rounded once to
// single, which single addition gives directly. The positive weights are
// gathered first, so that the running sums follow one another without
// branching on the fitness.
int32_t ParentSelector::RouletteWeightsInDouble() {
  const int32_t pop = state_.settings.problem.population_size;
  const int32_t offset = state_.settings.ga.roulette_offset;
  const double b = offset;
  const float* fitness = state_.store.Fitness.data();
  int32_t* positive = positive_.data();
  roulette_weights_.resize(static_cast<std::size_t>(pop));
  float* weights = roulette_weights_.data();
  int32_t count = 0;
  bool exact = true;
  if (offset == 0) {
    for (int32_t i = 0; i < pop; ++i) {
      const float w = fitness[i];
      positive[count] = i;
      weights[count] = w;
      count += w > 0 ? 1 : 0;
    }
  } else {
    for (int32_t i = 0; i < pop; ++i) {
      const double f = fitness[i];
      const double weight = f + b;
      exact &= SumIsExact(f, b, weight);
      const float w = static_cast<float>(weight);
      positive[count] = i;
      weights[count] = w;
      count += w > 0 ? 1 : 0;
    }
  }
  int32_t* starts = roulette_starts_.data();
  int32_t* end_max_ceilings = roulette_end_max_.data();
  float total = 0;
  double end_max = 0;  // every end is above 0
  for (int32_t k = 0; k < count; ++k) {
    const float w = weights[k];
    const double end = static_cast<double>(total) + w;
    exact &= SumIsExact(total, w, end);
    starts[k] = CappedCeiling(static_cast<double>(total));
    end_max = end_max < end ? end : end_max;
    end_max_ceilings[k] = CappedCeiling(end_max);
    total += w;
  }
  if (!exact) return -1;
  SetRouletteBound(total);
  return count;
}

void ParentSelector::SetRouletteBound(float total) {
  if (!(total >= 1.0f) || std::isinf(total)) {
    roulette_bound_ = 0;
  } else {
    roulette_bound_ = static_cast<int32_t>(std::min<Extended>(Trunc(static_cast<Extended>(total)), 2147483647.0));
  }
}

int32_t ParentSelector::RoulettePick() {
  if (roulette_bound_ == 0) return state_.rng.RandomBelowWide(state_.settings.problem.population_size);
  return RouletteIndex(state_.rng.RandomBelowWide(roulette_bound_));
}

// The walk takes the first positive individual j with c_j <= r < c_j + w_j.
// The first j with r below the running maximum of the ends, the count of
// ends at or below r, is the only candidate: every earlier one ends at or
// before r.
inline int32_t ParentSelector::RouletteParent(int32_t j, int32_t r) const {
  if (static_cast<std::size_t>(j) < roulette_starts_.size() && roulette_starts_[j] <= r) return positive_[j];
  // Past 2^24 single precision drops units and the walk can pass every
  // individual; the last positive one is the parent then.
  return positive_.back();
}

int32_t ParentSelector::RouletteIndex(int32_t r) const {
  int32_t j = 0;
  CountEndsAtOrBelow(roulette_end_max_.data(), static_cast<int32_t>(roulette_end_max_.size()), &r, 1, &j);
  return RouletteParent(j, r);
}

void ParentSelector::PrepareRouletteDraws() {
  bulk_.ready = false;
  const int32_t pop = state_.settings.problem.population_size;
  // A pick takes one draw below the roulette's bound, or below the
  // population when the total is unusable; larger bounds take more.
  const int32_t bound = roulette_bound_ == 0 ? pop : roulette_bound_;
  if (state_.settings.problem.coding == Coding::Real || bound < 1 || bound > 32768 ||
      state_.settings.problem.bit_length < 1)
    return;
  StartBulkDraws(4, static_cast<uint32_t>(bound));
  // Every parent of the generation, each search independent of the others.
  const std::size_t picks = 2 * static_cast<std::size_t>(bulk_.pairs);
  bulk_.parents.resize(picks);
  const uint16_t* index = bulk_.indexes.data();
  int32_t* parents = bulk_.parents.data();
  if (roulette_bound_ == 0) {
    for (std::size_t p = 0; p < picks; ++p) parents[p] = index[2 * p - p % 2 + 2];
  } else {
    pick_draws32_.resize(picks);
    pick_counts_.resize(picks);
    for (std::size_t p = 0; p < picks; ++p) pick_draws32_[p] = index[2 * p - p % 2 + 2];
    CountEndsAtOrBelow(roulette_end_max_.data(), static_cast<int32_t>(roulette_end_max_.size()), pick_draws32_.data(),
                       static_cast<int32_t>(picks), pick_counts_.data());
    for (std::size_t p = 0; p < picks; ++p) parents[p] = RouletteParent(pick_counts_[p], pick_draws32_[p]);
  }
  bulk_.ready = true;
}

void ParentSelector::ComputeTournamentKeys() {
  const int32_t pop = state_.settings.problem.population_size;
  tournament_keys_.resize(static_cast<std::size_t>(pop));
  for (int32_t i = 0; i < pop; ++i) tournament_keys_[i] = OrderedKey(state_.store.Fitness[i]);
}

int32_t ParentSelector::TournamentPick() {
  const int32_t size = state_.settings.ga.tournament_size, pop = state_.settings.problem.population_size;
  if (size <= 0) return state_.rng.RandomBelowWide(pop);
  // A tournament larger than the population (a size of two billion can be
  // typed) would draw for minutes without a chance to pump events. Once the
  // winner holds the population's best fitness no later entrant can displace
  // it, so the remaining draws are skipped in one jump that leaves the
  // generator exactly where drawing them would: the run is unchanged.
  const bool may_skip = size > pop;
  if (!may_skip && pop <= 32768) {
    // The common case: one draw per entrant and no early end; the draws are
    // made side by side.
    pick_draws_.resize(static_cast<std::size_t>(size));
    pick_indexes_.resize(static_cast<std::size_t>(size));
    state_.rng.set_state(DrawIndexesBelow(state_.rng.state(), size, static_cast<uint32_t>(pop), pick_draws_.data(),
                                   pick_indexes_.data()));
    return EarliestBest(pick_indexes_.data(), size, tournament_keys_.data());
  }
  float best = 0;
  bool any_number = false;
  if (may_skip) {
    for (int32_t i = 0; i < pop; ++i) {
      const float f = state_.store.Fitness[i];
      if (std::isnan(f)) continue;
      if (!any_number || f > best) best = f;
      any_number = true;
    }
  }
  int32_t winner = -1;
  for (int32_t k = 0; k < size; ++k) {
    const int32_t j = state_.rng.RandomBelowWide(pop);
    if (winner < 0) {
      winner = j;
    } else {
      const float fj = state_.store.Fitness[j], fw = state_.store.Fitness[winner];
      if (fj > fw || (std::isnan(fw) && !std::isnan(fj))) winner = j;
    }
    if (may_skip) {
      const float fw = state_.store.Fitness[winner];
      // Only a number beats NaN, and nothing beats the best number.
      if (!any_number || (!std::isnan(fw) && fw == best)) {
        // Each skipped entrant would have cost one, two or three draws (RandomBelowWide).
        const uint64_t per_entrant = pop <= 32768 ? 1 : pop <= (1 << 30) ? 2 : 3;
        state_.rng.Skip(per_entrant * (static_cast<uint64_t>(size) - 1 - k));
        break;
      }
    }
  }
  return winner;
}

void ParentSelector::StartBulkDraws(int32_t per_pair, uint32_t below) {
  bulk_.per_pair = per_pair;
  bulk_.pairs = state_.settings.problem.population_size / 2;
  const std::size_t count = static_cast<std::size_t>(bulk_.pairs) * bulk_.per_pair;
  bulk_.draws.resize(count);
  bulk_.indexes.resize(count);
  bulk_.state = state_.rng.state();
  DrawIndexesBelow(bulk_.state, static_cast<int>(count), below, bulk_.draws.data(), bulk_.indexes.data());
  bulk_.next_pair = 0;
  bulk_.cut_below = DrawRemainder(static_cast<uint32_t>(state_.settings.problem.bit_length));
  bulk_.coin_below = DrawRemainder(10);
}

void ParentSelector::PrepareTournamentDraws() {
  bulk_.ready = false;
  const int32_t size = state_.settings.ga.tournament_size, pop = state_.settings.problem.population_size;
  // Real coding draws more for a crossed pair; larger tournaments or
  // populations take other paths in TournamentPick.
  if (state_.settings.problem.coding == Coding::Real || size < 1 || size > 15 || size > pop || pop > 32768 ||
      state_.settings.problem.bit_length < 1)
    return;
  StartBulkDraws(2 + 2 * size, static_cast<uint32_t>(pop));
  bulk_.ready = true;
}

bool ParentSelector::TakeBulkPair(int32_t a, ParentPair& pair) {
  // Only in the order the draws were made, from the state they were made from.
  if (!bulk_.ready || a != bulk_.next_pair || a >= bulk_.pairs || state_.rng.state() != bulk_.state) return false;
  const std::size_t base = static_cast<std::size_t>(a) * bulk_.per_pair;
  const uint16_t* draw = bulk_.draws.data() + base;
  const uint16_t* index = bulk_.indexes.data() + base;
  pair.cut = bulk_.cut_below.Of(draw[0]);  // RandomBelow(len)
  pair.coin = bulk_.coin_below.Of(draw[1]);  // RandomBelow(10)
  if (state_.settings.ga.selection == SelectionMethod::Roulette) {
    pair.first = bulk_.parents[2 * a];
    pair.second = bulk_.parents[2 * a + 1];
  } else {
    const int32_t size = state_.settings.ga.tournament_size;
    pair.first = EarliestBest(index + 2, size, tournament_keys_.data());
    pair.second = EarliestBest(index + 2 + size, size, tournament_keys_.data());
  }
  bulk_.state = kJumps.mul[bulk_.per_pair] * bulk_.state + kJumps.add[bulk_.per_pair];
  state_.rng.set_state(bulk_.state);
  ++bulk_.next_pair;
  return true;
}

void ParentSelector::Prepare() {
  switch (state_.settings.ga.selection) {
    case SelectionMethod::Roulette:
      ComputeRouletteWeights();
      PrepareRouletteDraws();
      break;
    case SelectionMethod::Tournament:
      ComputeTournamentKeys();
      PrepareTournamentDraws();
      break;
    case SelectionMethod::Random:
      bulk_.ready = false;
      break;
  }
}

ParentPair ParentSelector::NextPair(int32_t a) {
  ParentPair pair;
  if (TakeBulkPair(a, pair)) return pair;
  RandomSource& rng = state_.rng;
  pair.cut = rng.RandomBelow(state_.settings.problem.bit_length);
  pair.coin = rng.RandomBelow(10);
  switch (state_.settings.ga.selection) {
    case SelectionMethod::Roulette:
      pair.first = RoulettePick();
      pair.second = RoulettePick();
      break;
    case SelectionMethod::Tournament:
      pair.first = TournamentPick();
      pair.second = TournamentPick();
      break;
    case SelectionMethod::Random:
      pair.first = rng.RandomBelowWide(state_.settings.problem.population_size);
      pair.second = rng.RandomBelowWide(state_.settings.problem.population_size);
      break;
  }
  return pair;
}

// --- Crossover ---
void Crossover::Prepare() {
  // coin < rate x 10 in extended precision, for the integer coin, is
  // coin < ceil(rate x 10).
  const Extended t = state_.settings.ga.crossover_rate * 10;
  crossover_below_ = IsNan(t) ? 0 : static_cast<int32_t>(std::clamp<Extended>(Ceil(t), 0, 10));
}

void Crossover::MakeChildren(int32_t a, const ParentPair& pair) {
  PopulationStore& store = state_.store;
  const RealCodingSettings& real = state_.settings.real;
  const ProblemSettings& problem = state_.settings.problem;
  const int32_t len = problem.bit_length;
  const int32_t p1 = pair.first, p2 = pair.second, cut = pair.cut;
  const int32_t c1 = 2 * a, c2 = 2 * a + 1;
  const Bit* b1 = store.BitsRow(p1);
  const Bit* b2 = store.BitsRow(p2);
  Bit* k1 = store.ChildRow(c1);
  Bit* k2 = store.ChildRow(c2);
  const bool crossed = pair.coin < crossover_below_;
  // Both children in a few vector instructions where whole 32-byte blocks
  // can be read and written: the bytes written past child 1 are child 2's,
  // written next, and those past child 2 belong to rows written after it.
  auto room = [](const Bit* p, const std::vector<Bit>& v) {
    return static_cast<std::size_t>(p - v.data()) + 32 <= v.size();
  };
  const bool blocks = len <= 32 && room(std::max(b1, b2), store.Bits) && room(k2, store.ChildBits);
  // Short rows near the end of the store are crossed in copies padded to
  // whole blocks.
  const bool short_rows = !blocks && len <= 16;
  auto cross_short_rows = [&](int32_t at) {
    alignas(16) Bit x[32] = {}, y[32] = {}, out[64];
    CopyRow(x, b1, len);
    CopyRow(y, b2, len);
    CrossRowBlocks(x, y, out, out + 32, at);
    CopyRow(k1, out, len);
    CopyRow(k2, out + 32, len);
  };
  if (crossed && problem.coding == Coding::Real) {
    RandomSource& rng = state_.rng;
    const float v1 = store.RealGene[p1], v2 = store.RealGene[p2];
    if (real.blx_crossover) {
      const Extended d = Fabs(static_cast<Extended>(v1) - v2);
      const float lo = static_cast<float>(std::min(v1, v2) - real.blx_alpha * d);
      const float hi = static_cast<float>(std::max(v1, v2) + real.blx_alpha * d);
      store.ChildReal[c1] = static_cast<float>(rng.RandomUniform(lo, hi));
      store.ChildReal[c2] = static_cast<float>(rng.RandomUniform(lo, hi));
    } else {
      const float m = static_cast<float>((static_cast<Extended>(v1) + v2) * Extended(0.5));
      const float delta = static_cast<float>(static_cast<Extended>(v1) - v2);
      store.ChildReal[c1] = static_cast<float>(rng.RandomNormal(0.0f, real.undx_sd) * delta + m);
      store.ChildReal[c2] = static_cast<float>(rng.RandomNormal(0.0f, real.undx_sd) * delta + m);
    }
    ClampToRange(store.ChildReal[c1], problem.range_low, problem.range_high);
    ClampToRange(store.ChildReal[c2], problem.range_low, problem.range_high);
  } else {
    // A pair that is not crossed hands its genes on; the bit codings leave a
    // crossed pair's genes as they were.
    const float g1 = store.RealGene[p1], g2 = store.RealGene[p2];
    store.ChildReal[c1] = crossed ? store.ChildReal[c1] : g1;
    store.ChildReal[c2] = crossed ? store.ChildReal[c2] : g2;
  }

  // An uncrossed pair is a crossing at the row's end.
  const int32_t at = crossed ? cut : len;
  if (blocks) {
    CrossRowBlocks(b1, b2, k1, k2, at);
  } else if (short_rows) {
    cross_short_rows(at);
  } else {
    std::memcpy(k1, b1, at);
    std::memcpy(k1 + at, b2 + at, len - at);
    std::memcpy(k2, b2, at);
    std::memcpy(k2 + at, b1 + at, len - at);
  }
}

// Everything a pair takes is inlined into the generation's loop.
[[gnu::flatten]] void Crossover::MakeAllChildren(ParentSelector& selector, int32_t pairs) {
  for (int32_t a = 0; a < pairs; ++a) MakeChildren(a, selector.NextPair(a));
}

void Crossover::MakeAllChildren(ParentSelector& selector, int32_t pairs, ParentPair* record) {
  for (int32_t a = 0; a < pairs; ++a) MakeChildren(a, record[a] = selector.NextPair(a));
}

}  // namespace allelon
