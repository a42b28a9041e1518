// Fitness: f itself, or with sharing f divided by the niche count, the number
// of individuals within SigmaShare of i in chromosome space.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/errors.h"
#include "core/simulator.h"
#include "ga/niche_count.h"

namespace allelon {

// Everything the niche counts of one population need, computed once after
// the population is final: a generation asks for PopSize counts.
//  - bit codings with 0/1 rows: the distinct rows packed into words with how
//    often each occurs, and the niche of each distinct row;
//  - real coding: the finite genes sorted, so a niche (an interval of genes)
//    is two binary searches;
//  - rows holding other digits (a loaded file may): nothing; the plain
//    sum of |a - b| per pair is used.
void Simulator::PrepareSharing() {
  const int32_t pop = params.PopSize, len = params.BitLength, sigma = params.SigmaShare;
  sharing_mode_ = SharingMode::Direct;
  if (sigma <= 0) return;
  if (live_.coding == Coding::Real) {
    sorted_genes_.clear();
    for (int32_t i = 0; i < pop; ++i)
      if (std::isfinite(store.RealGene[i])) sorted_genes_.push_back(store.RealGene[i]);
    std::sort(sorted_genes_.begin(), sorted_genes_.end());
    sharing_mode_ = SharingMode::SortedGenes;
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
  order_scratch_.resize(pop);
  std::iota(order_scratch_.begin(), order_scratch_.end(), 0);
  std::sort(order_scratch_.begin(), order_scratch_.end(),
            [&](int32_t a, int32_t b) { return packed_rows_[a] < packed_rows_[b]; });
  distinct_rows_.clear();
  distinct_counts_.clear();
  row_group_.resize(pop);
  for (int32_t i : order_scratch_) {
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
    group_niche_[g] = WeightedCountWithin(distinct_rows_.data(), distinct_counts_.data(), groups,
                                          distinct_rows_[g], sigma);
  sharing_mode_ = SharingMode::PackedRows;
}

int64_t Simulator::NicheCount(int32_t i) {
  const int32_t pop = params.PopSize, len = params.BitLength, sigma = params.SigmaShare;
  if (sigma <= 0) return 0;  // no distance is negative, so no pair counts
  int64_t count = 0;
  switch (sharing_mode_) {
    case SharingMode::PackedRows:
      count = group_niche_[row_group_[i]];
      break;
    case SharingMode::SortedGenes: {
      // k counts when |trunc(g_i - g_k)| < sigma, that is -sigma < g_i - g_k < sigma;
      // the difference falls as g_k rises, so the genes that count are contiguous.
      // A NaN or infinite gene counts for nobody, itself included.
      const long double gi = store.RealGene[i];
      if (!std::isfinite(gi)) return 0;
      const long double s = sigma;
      const auto first = std::partition_point(sorted_genes_.begin(), sorted_genes_.end(),
                                              [&](float g) { return !(gi - g < s); });
      const auto last = std::partition_point(first, sorted_genes_.end(), [&](float g) { return gi - g > -s; });
      count = last - first;
      break;
    }
    case SharingMode::Direct:
      if (live_.coding == Coding::Real) {
        const long double gi = store.RealGene[i];
        for (int32_t k = 0; k < pop; ++k) {
          const long double d = std::fabs(std::trunc(gi - static_cast<long double>(store.RealGene[k])));
          if (static_cast<long double>(sigma) > d) ++count;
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

void Simulator::SetFitness(int32_t i, float f, bool f_ok) {
  if (!live_.sharing) {
    if (!f_ok) throw EvaluationError(objective.error());
    store.Fitness[i] = f;
    return;
  }
  const int64_t m = NicheCount(i);
  if (m == 0) {
    store.Fitness[i] = 0.0f;  // the objective is not evaluated then
    return;
  }
  if (!f_ok) throw EvaluationError(objective.error());
  store.Fitness[i] = static_cast<float>(static_cast<long double>(f) / static_cast<long double>(m));
}

void Simulator::ComputeFitness(int32_t i) {
  if (live_.sharing) PrepareSharing();
  float f = 0;
  const bool ok = objective.TryEvaluate(store.XValue[i], f);
  SetFitness(i, f, ok);
}

}  // namespace allelon
