// Elitism and replacement: the best individuals set aside before breeding,
// the children made the population, and the elites put back at the top.
#pragma once

#include <cstdint>
#include <vector>

#include "core/search_state.h"

namespace allelon {

class Elitism {
 public:
  explicit Elitism(SearchState& state) : state_(state) {}

  // The first elite slot for the run's elite rate: the slots from there to
  // the end of the population hold the elites. A rate outside 0 ... 1 keeps
  // the slot inside the population.
  void Begin();
  int32_t elite_start() const { return elite_start_; }

  // Slot i (from the top down to the first elite slot) receives the
  // individual whose fitness equals the i-th smallest fitness; among equal
  // values the highest index wins, so tied individuals fill several slots
  // with the same chromosome. NaN ranks below every number and matches NaN.
  void SelectElites();
  // The children become the population (an odd population's last individual
  // keeps its own chromosome), and with elitism the elites fill their slots.
  void ReplacePopulation();
  // After SelectElites: the row of the i-th smallest fitness, for i from
  // elite_start() on (slot i copies the last row of its group of equal
  // fitness in this order).
  int32_t ranked(int32_t i) const { return order_[i]; }

 private:
  SearchState& state_;
  int32_t elite_start_ = 0;
  std::vector<uint64_t> keys_;
  std::vector<int32_t> order_;
};

}  // namespace allelon
