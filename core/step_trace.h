// What each operator did in a step, string by string: for a GA generation,
// the population selection read (with each row's chance of being drawn as a
// parent, and how often it was) and where each row of the next population
// came from; for a climber's pass, the neighbours it tried. The engines
// fill these only for a listener that wants the step (StepTraceObserver):
// when nobody listens, a step costs what it did before.
#pragma once

#include <cstdint>
#include <vector>

#include "core/population_store.h"

namespace allelon {

// One GA generation. Rows are numbered from 0 in both populations.
struct GenerationTrace {
  int64_t generation = 0;  // the step, from 1: the window's "Generation :" after it
  int32_t pop = 0, len = 0;
  bool real = false;        // real coding: the genes are x, the bit rows play no part
  int64_t parent_draws = 0;  // the generation's parent draws: two per pair

  // The population selection read, row by row: its bit rows (pop x len),
  // genes, x, f and fitness (after sharing); p, the exact probability that
  // one parent draw picks the row under the run's selection and its
  // generator's draws; and how many of the generation's draws picked it.
  std::vector<Bit> bits;
  std::vector<float> gene, x, f, fitness;
  std::vector<double> p;
  std::vector<int64_t> picked;
  double Expected(int32_t i) const { return static_cast<double>(parent_draws) * p[i]; }

  // Where each row of the next population came from. A bred row is
  // parents[0]'s row up to `cut` followed by parents[1]'s from `cut` on (the
  // pair's second child lists the pair the other way round); with no cut
  // (the coin said no) it is parents[0]'s row. An elite, and an odd
  // population's last row, has one parent (parents[1] is -1): the row it
  // copies. Then every position in `mutated` was flipped (0 becomes 1, any
  // other digit 0). In real coding a crossed pair's genes are BLX-alpha's or
  // UNDX's draws instead, an uncrossed child has parents[0]'s gene, and
  // mutation moved it from `gene_before` when `gene_mutated`.
  struct Child {
    int32_t parents[2] = {-1, -1};
    int32_t cut = -1;       // -1: not crossed
    uint32_t mutated = 0;   // bit k set: position k was flipped
    bool elite = false;
    bool gene_mutated = false;
    float gene_before = 0;  // the gene before mutation
  };
  std::vector<Child> children;
  // The next population as it came out: bit rows, genes, x, f, fitness.
  std::vector<Bit> child_bits;
  std::vector<float> child_gene, child_x, child_f, child_fitness;

  const Bit* Row(int32_t i) const { return bits.data() + static_cast<std::size_t>(i) * len; }
  const Bit* ChildRow(int32_t i) const { return child_bits.data() + static_cast<std::size_t>(i) * len; }
};

// One climber's pass.
struct PassTrace {
  int64_t pass = 0;      // the step, from 1
  int32_t climber = 0;   // the row the pass worked on
  int32_t len = 0;
  // The climber's row before and after the pass.
  std::vector<Bit> before_bits, after_bits;
  float before_x = 0, before_f = 0, after_x = 0, after_f = 0;
  // Each neighbour tried, in order: the flipped bit, the neighbour's row
  // (tried_bits, len per neighbour), x and f, and whether it was kept.
  struct Neighbour {
    int32_t bit = 0;
    float x = 0, f = 0;
    bool accepted = false;
  };
  std::vector<Neighbour> tried;
  std::vector<Bit> tried_bits;
  int32_t restart = -1;  // the row the climber restarts on, or -1

  const Bit* TriedRow(std::size_t k) const { return tried_bits.data() + k * static_cast<std::size_t>(len); }
};

// Listens to the engines' reports. WantsStep is asked before each step; a
// step not wanted is not traced at all.
class StepTraceObserver {
 public:
  virtual ~StepTraceObserver() = default;
  virtual bool WantsStep(int64_t step) { (void)step; return true; }
  // The trace is the engine's, valid until its next step.
  virtual void GenerationTraced(const GenerationTrace& trace) { (void)trace; }
  virtual void PassTraced(const PassTrace& trace) { (void)trace; }
};

// The probability that RandomSource::RandomBelowWide(n) gives r, for
// 0 <= r < n: its draws' M equally likely values fall on r in
// floor(M / n) or floor(M / n) + 1 ways.
struct DrawChance {
  explicit DrawChance(int64_t n);
  // How many of the M values give a result in [lo, hi) (0 <= lo <= hi <= n).
  int64_t Ways(int64_t lo, int64_t hi) const;
  double Of(int64_t r) const { return static_cast<double>(Ways(r, r + 1)) / static_cast<double>(m); }
  int64_t n = 1, m = 32768, per = 32768, extra = 0;  // M = per x n + extra
};

}  // namespace allelon
