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
  // f(XValue[i]) as objective.Evaluate gives it, right after DecodeAll and
  // before any row changes: short rows seen before give their f without
  // evaluating it again.
  float ValueOf(int32_t i) {
    const int32_t row = rows_fresh_ ? row_of_[i] : -1;
    if (row >= 0 && f_known_[row]) return f_by_row_[row];
    return EvaluateAndKeep(i, row);
  }

 private:
  // Short chromosomes of 0s and 1s have few distinct rows: their x values
  // are kept by the row's packed bits as rows first appear (NaN where not
  // yet seen; no mapped x is NaN), for the coding and range they were made
  // for.
  // Their f values are kept alike, for the objective they came from.
  static constexpr int32_t kRowTableBits = 12;
  void DecodeAllByTable();
  float EvaluateAndKeep(int32_t i, int32_t row);
  std::vector<float> x_by_row_, f_by_row_;
  std::vector<uint8_t> f_known_;
  std::vector<int32_t> row_of_;  // each individual's row in the tables, or -1
  bool rows_fresh_ = false;      // whether row_of_ belongs to the rows as they are
  Coding table_coding_ = Coding::Binary;
  int32_t table_len_ = -1, table_low_ = 0, table_high_ = 0;
  uint64_t table_objective_ = 0;
};

}  // namespace allelon
