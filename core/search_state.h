// What the engines of a run share: its settings, its population, its random
// source and its objective. There is one of each per run, used by reference,
// so that every draw is taken in the same order whatever part takes it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/objective.h"
#include "core/population_store.h"
#include "core/random_source.h"
#include "core/settings.h"

namespace allelon {

struct SearchState {
  RunSettings settings;
  PopulationStore store;
  RandomSource rng;
  Objective objective;
  // The smallest value on the drawn curve (NaN ignored; 0 when it has none):
  // where the best of a generation or a climb starts from.
  float curve_min = 0;
  // The individual a climber works on.
  int32_t climber = 0;

  // Individual i's x: its real gene (GA with real coding), or its bits
  // decoded and mapped onto the range.
  float DecodeX(int32_t i) const;
  // DecodeX of every individual, into XValue.
  void DecodeAll();

 private:
  // Short chromosomes of 0s and 1s have few distinct rows: their x values
  // are kept by the row's packed bits as rows first appear (NaN where not
  // yet seen; no mapped x is NaN), for the coding and range they were made
  // for.
  static constexpr int32_t kRowTableBits = 12;
  void DecodeAllByTable();
  std::vector<float> x_by_row_;
  Coding table_coding_ = Coding::Binary;
  int32_t table_len_ = -1, table_low_ = 0, table_high_ = 0;
};

}  // namespace allelon
