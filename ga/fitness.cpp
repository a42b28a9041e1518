#include "ga/fitness.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/errors.h"
#include "core/kernels/niche_count.h"

namespace allelon {

void NicheCounter::Prepare(const SearchState& state) {
  const PopulationStore& store = state.store;
  const int32_t pop = state.settings.problem.population_size, len = state.settings.problem.bit_length;
  const int32_t sigma = state.settings.ga.sharing_radius;
  mode_ = Mode::Direct;
  if (sigma <= 0) return;
  if (state.settings.problem.coding == Coding::Real) {
    sorted_genes_.clear();
    for (int32_t i = 0; i < pop; ++i)
      if (std::isfinite(store.RealGene[i])) sorted_genes_.push_back(store.RealGene[i]);
    std::sort(sorted_genes_.begin(), sorted_genes_.end());
    mode_ = Mode::SortedGenes;
    return;
  }
  packed_rows_.resize(pop);
  for (int32_t i = 0; i < pop; ++i) {
    const Bit* row = store.BitsRow(i);
    uint32_t word = 0;
    for (int32_t k = 0; k < len; ++k) {
      if (row[k] > 1) return;
      word = (word << 1) | row[k];
    }
    packed_rows_[i] = word;
  }
  // Distinct rows and their multiplicities; a converged population has few.
  order_.resize(pop);
  std::iota(order_.begin(), order_.end(), 0);
  std::sort(order_.begin(), order_.end(), [&](int32_t a, int32_t b) { return packed_rows_[a] < packed_rows_[b]; });
  distinct_rows_.clear();
  distinct_counts_.clear();
  row_group_.resize(pop);
  for (int32_t i : order_) {
    if (distinct_rows_.empty() || distinct_rows_.back() != packed_rows_[i]) {
      distinct_rows_.push_back(packed_rows_[i]);
      distinct_counts_.push_back(0);
    }
    ++distinct_counts_.back();
    row_group_[i] = static_cast<int32_t>(distinct_rows_.size() - 1);
  }
  const int64_t groups = static_cast<int64_t>(distinct_rows_.size());
  group_niche_.resize(groups);
  for (int64_t g = 0; g < groups; ++g)
    group_niche_[g] =
        WeightedCountWithin(distinct_rows_.data(), distinct_counts_.data(), groups, distinct_rows_[g], sigma);
  mode_ = Mode::PackedRows;
}

int64_t NicheCounter::Count(const SearchState& state, int32_t i) const {
  const PopulationStore& store = state.store;
  const int32_t pop = state.settings.problem.population_size, len = state.settings.problem.bit_length;
  const int32_t sigma = state.settings.ga.sharing_radius;
  if (sigma <= 0) return 0;  // no distance is negative, so no pair counts
  int64_t count = 0;
  switch (mode_) {
    case Mode::PackedRows:
      count = group_niche_[row_group_[i]];
      break;
    case Mode::SortedGenes: {
      // k counts when |trunc(g_i - g_k)| < sigma, that is -sigma < g_i - g_k < sigma;
      // the difference falls as g_k rises, so the genes that count are contiguous.
      // A NaN or infinite gene counts for nobody, itself included.
      const Extended gi = store.RealGene[i];
      if (!IsFinite(gi)) return 0;
      const Extended s = sigma;
      const auto first = std::partition_point(sorted_genes_.begin(), sorted_genes_.end(),
                                              [&](float g) { return !(gi - g < s); });
      const auto last = std::partition_point(first, sorted_genes_.end(), [&](float g) { return gi - g > -s; });
      count = last - first;
      break;
    }
    case Mode::Direct:
      if (state.settings.problem.coding == Coding::Real) {
        const Extended gi = store.RealGene[i];
        for (int32_t k = 0; k < pop; ++k) {
          const Extended d = Fabs(Trunc(gi - static_cast<Extended>(store.RealGene[k])));
          if (static_cast<Extended>(sigma) > d) ++count;
        }
      } else {
        const Bit* ri = store.BitsRow(i);
        for (int32_t k = 0; k < pop; ++k) {
          const Bit* rk = store.BitsRow(k);
          int32_t d = 0;
          for (int32_t l = 0; l < len; ++l) d += ri[l] > rk[l] ? ri[l] - rk[l] : rk[l] - ri[l];
          if (sigma > d) ++count;
        }
      }
      break;
  }
  // sh = 1 + (1 div SigmaShare): 2 for a radius of 1, 1 above.
  return count * (1 + 1 / sigma);
}

void FitnessRater::PreparePopulation(const SearchState& state) {
  if (state.settings.ga.sharing) niches_.Prepare(state);
}

void FitnessRater::RateSlowly(SearchState& state, int32_t i, float f, bool f_ok) const {
  if (!state.settings.ga.sharing) {
    if (!f_ok) throw EvaluationError(state.objective.error());
    state.store.Fitness[i] = f;
    return;
  }
  const int64_t m = niches_.Count(state, i);
  if (m == 0) {
    state.store.Fitness[i] = 0.0f;  // the objective is not evaluated then
    return;
  }
  if (!f_ok) throw EvaluationError(state.objective.error());
  state.store.Fitness[i] = static_cast<float>(static_cast<Extended>(f) / static_cast<Extended>(m));
}

}  // namespace allelon
