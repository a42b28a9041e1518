// The genetic algorithm, one generation per Step: elites set aside, pairs
// selected and crossed, the children made the population, every individual
// mutated and rated, then the generation reported to the observer.
#pragma once

#include <cstdint>
#include <vector>

#include "core/progress.h"
#include "core/run_observer.h"
#include "core/search_state.h"
#include "core/step_trace.h"
#include "ga/crossover.h"
#include "ga/elitism.h"
#include "ga/fitness.h"
#include "ga/mutation.h"
#include "ga/parent_selection.h"

namespace allelon {

class GaEngine {
 public:
  GaEngine(SearchState& state, RunObserver& observer);

  // Starts a run on the state's population: progress at 0 of the generations.
  void Begin();
  // One generation. False once the run has ended (its last generation is
  // done and reported); Step is not called again then.
  bool Step();

  int32_t generation() const { return carried_.generation; }
  // With sharing on, the niche counts of the population the last Step rated
  // and showed; none before the first Step after Begin or Restore.
  const NicheCounter* niches() const { return state_.settings.ga.sharing && rated_ ? &fitness_.niches() : nullptr; }

  // Reports every generation `trace` wants, string by string (nullptr:
  // nobody listens, and a generation costs what it did without it).
  void SetTraceObserver(StepTraceObserver* trace) { trace_ = trace; }

  // What the engine carries from one generation to the next besides the
  // state it works on. With a copy of that state's population and random
  // source, it lets another engine on another state go on from here and
  // make the same generations (a replay re-makes a run from such points).
  struct Checkpoint {
    Progress progress;
    int32_t generation = 0;  // the generation the next Step makes, from 0
    int32_t remaining = 0;
    int64_t generations_made = 0;
    // The best point of the last generation that had one above the curve's
    // minimum; kept when a generation has none.
    float best_x = 0, best_fitness = 0;
  };
  Checkpoint Save() const { return carried_; }
  // In place of Begin: the engine goes on from `c`, on its state as it is now.
  void Restore(const Checkpoint& c);
  // What the run has been charged: PopSize for the first population and
  // PopSize per generation made.
  int64_t evaluations() const {
    return int64_t{state_.settings.problem.population_size} * (1 + carried_.generations_made);
  }

 private:
  void RatePopulation();
  void Report();
  // The trace's parts (ga/generation_trace.cpp): the population selection
  // reads, its chances, the rows as bred before mutation, and the rest once
  // the next population is rated.
  void TraceBefore(GenerationTrace& t);
  void TraceChances(GenerationTrace& t);
  void TraceBred(GenerationTrace& t);
  void TraceAfter(GenerationTrace& t);

  SearchState& state_;
  RunObserver& observer_;
  FitnessRater fitness_;
  ParentSelector selector_;
  Crossover crossover_;
  Elitism elitism_;
  Mutation mutation_;
  Checkpoint carried_;
  bool rated_ = false;
  StepTraceObserver* trace_ = nullptr;
  GenerationTrace trace_record_;
  std::vector<ParentPair> trace_pairs_;
  std::vector<Bit> trace_bred_bits_;
};

}  // namespace allelon
