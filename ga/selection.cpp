// Breeding one pair: parent selection, the crossover coin, one-point
// crossover of the bit rows and, in real coding, BLX-alpha or UNDX.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/simulator.h"
#include "ga/ordered_key.h"
#include "ga/tournament_draws.h"

namespace allelon {

namespace {

// k1 = b1's first `cut` bytes then b2's, k2 the other way round, over 32
// bytes each; k1 is written first.
void CrossRowBlocks(const Bit* b1, const Bit* b2, Bit* k1, Bit* k2, int cut) {
  const __m128i c = _mm_set1_epi8(static_cast<char>(cut));
  const __m128i lo = _mm_cmpgt_epi8(c, _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
  const __m128i hi = _mm_cmpgt_epi8(c, _mm_setr_epi8(16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31));
  auto load = [](const Bit* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  auto store = [](Bit* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
  auto pick = [](__m128i m, __m128i x, __m128i y) { return _mm_or_si128(_mm_and_si128(m, x), _mm_andnot_si128(m, y)); };
  const __m128i x0 = load(b1), x1 = load(b1 + 16), y0 = load(b2), y1 = load(b2 + 16);
  store(k1, pick(lo, x0, y0));
  store(k1 + 16, pick(hi, x1, y1));
  store(k2, pick(lo, y0, x0));
  store(k2 + 16, pick(hi, y1, x1));
}

// A tournament's winner among its entrants (size >= 1) in draw order: a
// later entrant wins only with a strictly larger key, so equal fitness keeps
// the earlier one and only a number beats NaN.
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

// Past every draw, which is below 2^31.
constexpr long double kBeyondDraws = 4294967296.0L;

int64_t CeilingForDraws(long double v) { return static_cast<int64_t>(std::min(std::ceil(v), kBeyondDraws)); }

// The first i < n with r < a[i], or n, for a nondecreasing; without
// branches, since the comparisons are as good as coin flips.
std::size_t FirstAbove(const int64_t* a, std::size_t n, int64_t r) {
  if (n == 0) return 0;
  const int64_t* base = a;
  // The answer lies in [base, base + n].
  while (n > 1) {
    const std::size_t half = n / 2;
    base += half & (std::size_t{0} - static_cast<std::size_t>(base[half - 1] <= r));
    n -= half;
  }
  return static_cast<std::size_t>(base - a) + (base[0] <= r ? 1 : 0);
}

}  // namespace

// Roulette weights a * fitness + b and their single-precision partial sums.
// Only weights above 0 take part: a zero, negative or NaN weight can never
// be chosen and must not shift the others' intervals.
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
    roulette_starts_.push_back(CeilingForDraws(total));
    // The walk compares r with c + w unrounded; a running maximum of those
    // ends rises exactly where the walk would first stop.
    end_max = std::max(end_max, static_cast<long double>(total) + w);
    roulette_end_max_.push_back(CeilingForDraws(end_max));
    total = static_cast<float>(static_cast<long double>(total) + w);
  }
  if (!(total >= 1.0f) || std::isinf(total)) {
    roulette_bound_ = 0;
  } else {
    roulette_bound_ = static_cast<int32_t>(std::min<long double>(std::trunc(static_cast<long double>(total)), 2147483647.0L));
  }
}

int32_t Simulator::RoulettePick() {
  if (roulette_bound_ == 0) return rng.RandomBelowWide(params.PopSize);
  const int32_t r = rng.RandomBelowWide(roulette_bound_);
  // The walk takes the first positive individual j with c_j <= r < c_j + w_j.
  // The first j with r below the running maximum of the ends is the only
  // candidate: every earlier one ends at or before r.
  const std::size_t j = FirstAbove(roulette_end_max_.data(), roulette_end_max_.size(), r);
  if (j < roulette_starts_.size() && roulette_starts_[j] <= r) return positive_[j];
  // Past 2^24 single precision drops units and the walk can pass every
  // individual; the last positive one is the parent then.
  return positive_.back();
}

void Simulator::ComputeTournamentKeys() {
  const int32_t pop = params.PopSize;
  tournament_keys_.resize(static_cast<std::size_t>(pop));
  for (int32_t i = 0; i < pop; ++i) tournament_keys_[i] = OrderedKey(store.Fitness[i]);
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
  if (!may_skip && pop <= 32768) {
    // The common case: one draw per entrant and no early end; the draws are
    // made side by side.
    pick_draws_.resize(static_cast<std::size_t>(size));
    pick_indexes_.resize(static_cast<std::size_t>(size));
    rng.set_state(DrawIndexesBelow(rng.state(), size, static_cast<uint32_t>(pop), pick_draws_.data(),
                                   pick_indexes_.data()));
    return EarliestBest(pick_indexes_.data(), size, tournament_keys_.data());
  }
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

void Simulator::PrepareTournamentDraws() {
  bulk_.ready = false;
  const int32_t size = rates.tournament, pop = params.PopSize;
  // Real coding draws more for a crossed pair; larger tournaments or
  // populations take other paths in TournamentPick.
  if (live_.coding == Coding::Real || size < 1 || size > 15 || size > pop || pop > 32768) return;
  bulk_.per_pair = 2 + 2 * size;
  bulk_.pairs = pop / 2;
  const std::size_t count = static_cast<std::size_t>(bulk_.pairs) * bulk_.per_pair;
  bulk_.draws.resize(count);
  bulk_.indexes.resize(count);
  bulk_.state = rng.state();
  DrawIndexesBelow(bulk_.state, static_cast<int>(count), static_cast<uint32_t>(pop), bulk_.draws.data(),
                   bulk_.indexes.data());
  bulk_.next_pair = 0;
  bulk_.ready = true;
}

bool Simulator::TakeTournamentPair(int32_t a, int32_t& cut, int32_t& coin, int32_t& p1, int32_t& p2) {
  // Only in the order the draws were made, from the state they were made from.
  if (!bulk_.ready || a != bulk_.next_pair || a >= bulk_.pairs || rng.state() != bulk_.state) return false;
  const std::size_t base = static_cast<std::size_t>(a) * bulk_.per_pair;
  const uint16_t* draw = bulk_.draws.data() + base;
  const uint16_t* index = bulk_.indexes.data() + base;
  cut = draw[0] % params.BitLength;  // RandomBelow(len)
  coin = draw[1] % 10;               // RandomBelow(10)
  const int32_t size = rates.tournament;
  p1 = EarliestBest(index + 2, size, tournament_keys_.data());
  p2 = EarliestBest(index + 2 + size, size, tournament_keys_.data());
  bulk_.state = kJumps.mul[bulk_.per_pair] * bulk_.state + kJumps.add[bulk_.per_pair];
  rng.set_state(bulk_.state);
  ++bulk_.next_pair;
  return true;
}

void Simulator::PrepareBreeding() {
  switch (live_.selection) {
    case SelectionMethod::Roulette:
      ComputeRouletteWeights();
      break;
    case SelectionMethod::Tournament:
      ComputeTournamentKeys();
      PrepareTournamentDraws();
      break;
    case SelectionMethod::Random:
      break;
  }
  // coin < rate x 10 in extended precision, for the integer coin, is
  // coin < ceil(rate x 10).
  const long double t = rates.crossover * 10;
  crossover_below_ = std::isnan(t) ? 0 : static_cast<int32_t>(std::clamp<long double>(std::ceil(t), 0, 10));
}

void Simulator::MakeOffspringPair(int32_t a) {
  const int32_t len = params.BitLength;
  // Nothing the first pair's preparation reads changes while a generation's
  // pairs are bred.
  if (a == 0) PrepareBreeding();
  int32_t cut = 0, coin = 0, p1 = 0, p2 = 0;
  if (!TakeTournamentPair(a, cut, coin, p1, p2)) {
    cut = rng.RandomBelow(len);
    coin = rng.RandomBelow(10);
    switch (live_.selection) {
      case SelectionMethod::Roulette:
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
  }

  const int32_t c1 = 2 * a, c2 = 2 * a + 1;
  const Bit* b1 = store.BitsRow(p1);
  const Bit* b2 = store.BitsRow(p2);
  Bit* k1 = store.ChildRow(c1);
  Bit* k2 = store.ChildRow(c2);
  const bool crossed = coin < crossover_below_;
  // Both children in a few vector instructions where whole 32-byte blocks
  // can be read and written: the bytes written past child 1 are child 2's,
  // written next, and those past child 2 belong to rows written after it.
  auto room = [](const Bit* p, const std::vector<Bit>& v) {
    return static_cast<std::size_t>(p - v.data()) + 32 <= v.size();
  };
  const bool blocks = len <= 32 && room(std::max(b1, b2), store.Bits) && room(k2, store.ChildBits);
  if (!crossed) {
    if (blocks) {
      CrossRowBlocks(b1, b2, k1, k2, 32);
    } else {
      std::memcpy(k1, b1, len);
      std::memcpy(k2, b2, len);
    }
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

  if (blocks) {
    CrossRowBlocks(b1, b2, k1, k2, cut);
    return;
  }
  std::memcpy(k1, b1, cut);
  std::memcpy(k1 + cut, b2 + cut, len - cut);
  std::memcpy(k2, b2, cut);
  std::memcpy(k2 + cut, b1 + cut, len - cut);
}

}  // namespace allelon
