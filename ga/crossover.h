// Crossover of a pair into two children: one-point crossover of the bit
// rows and, in real coding, BLX-alpha or UNDX of the genes.
#pragma once

#include <cstdint>

#include "core/search_state.h"
#include "ga/parent_selection.h"

namespace allelon {

class Crossover {
 public:
  explicit Crossover(SearchState& state) : state_(state) {}

  // The coin's threshold for the run's crossover rate.
  void Prepare();
  // Children 2a and 2a + 1 from the pair, into the store's child rows.
  void MakeChildren(int32_t a, const ParentPair& pair);
  // Every pair of the generation, from the selector's pairs 0, 1, ...
  void MakeAllChildren(ParentSelector& selector, int32_t pairs);
  // The same, each pair's draws also kept in record[a].
  void MakeAllChildren(ParentSelector& selector, int32_t pairs, ParentPair* record);
  // Whether the pair's coin said to cross it.
  bool Crosses(const ParentPair& pair) const { return pair.coin < crossover_below_; }

 private:
  SearchState& state_;
  int32_t crossover_below_ = 0;  // a pair is crossed when its coin is below this
};

}  // namespace allelon
