// Mutation: every bit flipped with the rate in whole percent, and in real
// coding the gene moved by a uniform step or a normal deviate.
#pragma once

#include <cstdint>
#include <vector>

#include "core/search_state.h"

namespace allelon {

class Mutation {
 public:
  explicit Mutation(SearchState& state) : state_(state) {}

  // The rate works in whole percent: a draw r of 1 ... 100 flips when
  // r <= rate x 100 (extended precision), that is for the first `flips`
  // values of r. The count truncates: a rate of 0.019 flips as 0.01 does.
  static int FlipsPerHundred(Extended rate);

  void MutatePopulation();

 private:
  SearchState& state_;
  std::vector<uint32_t> masks_;  // each row's mutation coins
};

}  // namespace allelon
