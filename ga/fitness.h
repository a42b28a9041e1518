// A GA individual's fitness: f itself, or with sharing f divided by its
// niche count, the number of individuals within the sharing radius of it in
// chromosome space.
#pragma once

#include <cstdint>
#include <vector>

#include "core/search_state.h"

namespace allelon {

// The niche counts of one population, prepared once after the population
// is final (a generation asks for PopSize of them).
class NicheCounter {
 public:
  // Looks at the population as it stands now.
  void Prepare(const SearchState& state);
  // How many individuals share i's niche, times the sharing factor.
  int64_t Count(const SearchState& state, int32_t i) const;

 private:
  // Bit codings with 0/1 rows: the distinct rows packed into words with how
  // often each occurs, and the niche of each distinct row. Real coding: the
  // finite genes sorted, so a niche (an interval of genes) is two binary
  // searches. Rows holding other digits (a loaded file may): nothing; the
  // plain sum of |a - b| per pair is used.
  enum class Mode { Direct, PackedRows, SortedGenes };
  Mode mode_ = Mode::Direct;
  std::vector<uint32_t> packed_rows_;
  std::vector<int32_t> order_;
  std::vector<uint32_t> distinct_rows_;
  std::vector<int32_t> distinct_counts_;
  std::vector<int64_t> group_niche_;
  std::vector<int32_t> row_group_;
  std::vector<float> sorted_genes_;
};

class FitnessRater {
 public:
  // Every row is in place before the first fitness of a population, which
  // with sharing compares each individual with all the others.
  void PreparePopulation(const SearchState& state);
  // Fitness[i] from f = f(XValue[i]); `f_ok` false means f could not be
  // evaluated, which raises only when the fitness needs f.
  // The niche counts of the population prepared last (with sharing on).
  const NicheCounter& niches() const { return niches_; }
  void Rate(SearchState& state, int32_t i, float f, bool f_ok) const {
    if (!state.settings.ga.sharing && f_ok) {
      state.store.Fitness[i] = f;
      return;
    }
    RateSlowly(state, i, f, f_ok);
  }

 private:
  void RateSlowly(SearchState& state, int32_t i, float f, bool f_ok) const;
  NicheCounter niches_;
};

}  // namespace allelon
