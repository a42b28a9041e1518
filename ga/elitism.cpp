#include "ga/elitism.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ga/ordered_key.h"

namespace allelon {

namespace {

// The usual elite is a few individuals: they are picked in one pass.
constexpr int32_t kFewElites = 8;

// Puts key into top[0 ... K-1] (ascending) in place of the smallest, when it
// is larger; without branches, since the comparisons follow the fitness.
template <int K>
inline void Admit(uint64_t (&top)[K], uint64_t key) {
  uint64_t x = key > top[0] ? key : top[0];
  for (int j = 0; j + 1 < K; ++j) {
    const uint64_t next = top[j + 1];
    top[j] = x < next ? x : next;
    x = x < next ? next : x;
  }
  top[K - 1] = x;
}

// Leaves the K largest of keys[0 ... n-1] (distinct, n >= K) in ascending
// order at the end of the array, as sorting would; the rest of the array is
// left unspecified. Two interleaved halves keep two chains of comparisons
// going side by side.
template <int K>
void KeepLargest(uint64_t* keys, int32_t n) {
  // 0 is below every key but the key of a NaN at index 0, which equals it.
  uint64_t even[K] = {}, odd[K] = {};
  int32_t i = 0;
  for (; i + 1 < n; i += 2) {
    Admit(even, keys[i]);
    Admit(odd, keys[i + 1]);
  }
  if (i < n) Admit(even, keys[i]);
  for (uint64_t key : odd) Admit(even, key);
  std::memcpy(keys + (n - K), even, sizeof even);
}

void KeepLargestKeys(uint64_t* keys, int32_t n, int32_t kept) {
  switch (kept) {
    case 1: return KeepLargest<1>(keys, n);
    case 2: return KeepLargest<2>(keys, n);
    case 3: return KeepLargest<3>(keys, n);
    case 4: return KeepLargest<4>(keys, n);
    case 5: return KeepLargest<5>(keys, n);
    case 6: return KeepLargest<6>(keys, n);
    case 7: return KeepLargest<7>(keys, n);
    case 8: return KeepLargest<8>(keys, n);
    default: break;
  }
}

}  // namespace

void Elitism::Begin() {
  const int32_t pop = state_.settings.problem.population_size;
  const Extended rate = state_.settings.ga.elite_rate;
  const Extended start = Trunc(static_cast<Extended>(pop) - rate * pop);
  elite_start_ = static_cast<int32_t>(std::clamp<Extended>(start, 0, pop));
}

void Elitism::SelectElites() {
  PopulationStore& store = state_.store;
  const int32_t pop = state_.settings.problem.population_size, len = state_.settings.problem.bit_length;
  const int32_t elite_start = elite_start_;
  if (elite_start >= pop) return;
  // Each individual becomes one integer key that sorts as (value, index):
  // NaN lowest, -0 equal to +0, then the index in the low half.
  keys_.resize(static_cast<std::size_t>(pop));
  const auto& fit = store.Fitness;
  for (int32_t i = 0; i < pop; ++i) keys_[i] = uint64_t{OrderedKey(fit[i])} << 32 | static_cast<uint32_t>(i);
  // Only the elite slots and the group reaching below the lowest of them
  // matter, so the rest is only partitioned. The last member of a group of
  // equal values is then its highest index.
  const int32_t kept = pop - elite_start;
  if (kept >= 1 && kept <= kFewElites) {
    KeepLargestKeys(keys_.data(), pop, kept);
  } else {
    std::nth_element(keys_.begin(), keys_.begin() + elite_start, keys_.end());
    std::sort(keys_.begin() + elite_start, keys_.end());
  }
  order_.resize(pop);
  for (int32_t i = elite_start; i < pop; ++i) order_[i] = static_cast<int32_t>(keys_[i] & 0xffffffffu);
  auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  int32_t group_end = pop - 1;  // position of the current group's last member
  for (int32_t i = pop - 1; i >= elite_start; --i) {
    if (!same(fit[order_[i]], fit[order_[group_end]])) group_end = i;
    const int32_t j = order_[group_end];
    CopyRow(store.EliteRow(i), store.BitsRow(j), len);
    store.EliteReal[i] = store.RealGene[j];
  }
}

void Elitism::ReplacePopulation() {
  PopulationStore& store = state_.store;
  const int32_t pop = state_.settings.problem.population_size, len = state_.settings.problem.bit_length;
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
  if (state_.settings.ga.elitism) {
    for (int32_t i = std::max(elite_start_, 0); i < pop; ++i) {
      CopyRow(store.BitsRow(i), store.EliteRow(i), len);
      store.RealGene[i] = store.EliteReal[i];
    }
  }
}

}  // namespace allelon
