#include "ga/ga_engine.h"

#include <cmath>

namespace allelon {

GaEngine::GaEngine(SearchState& state, RunObserver& observer)
    : state_(state),
      observer_(observer),
      selector_(state),
      crossover_(state),
      elitism_(state),
      mutation_(state) {}

void GaEngine::Begin() {
  rated_ = false;
  carried_.progress = Progress{state_.settings.ga.generations, 0, 1};
  observer_.ProgressShown(carried_.progress.position, carried_.progress.maximum);
  elitism_.Begin();
  crossover_.Prepare();
  carried_.generation = 0;
  carried_.generations_made = 0;
  carried_.remaining = carried_.progress.maximum;
}

void GaEngine::Restore(const Checkpoint& c) {
  elitism_.Begin();  // the elite slots and the crossover's threshold follow from the settings alone
  crossover_.Prepare();
  carried_ = c;
  rated_ = false;
}

void GaEngine::RatePopulation() {
  // Every mutation is done before the first rating, so each niche count sees
  // the final population. f is a pure function of x: one evaluation serves
  // both FValue and the fitness.
  PopulationStore& store = state_.store;
  fitness_.PreparePopulation(state_);
  rated_ = true;
  state_.DecodeAll();
  for (int32_t j = 0; j < state_.settings.problem.population_size; ++j) {
    const float f = state_.ValueOf(j);
    store.FValue[j] = f;
    fitness_.Rate(state_, j, f, true);
  }
}

bool GaEngine::Step() {
  if (carried_.remaining <= 0) return false;
  const int32_t pop = state_.settings.problem.population_size;
  GenerationTrace* trace =
      trace_ != nullptr && trace_->WantsStep(int64_t{carried_.generation} + 1) ? &trace_record_ : nullptr;
  if (trace) TraceBefore(*trace);
  if (state_.settings.ga.elitism) elitism_.SelectElites();
  // Nothing the preparation reads changes while a generation's pairs are bred.
  if (pop / 2 > 0) selector_.Prepare();
  if (trace) TraceChances(*trace);
  if (trace) {
    crossover_.MakeAllChildren(selector_, pop / 2, trace_pairs_.data());
  } else {
    crossover_.MakeAllChildren(selector_, pop / 2);
  }
  elitism_.ReplacePopulation();
  if (trace) TraceBred(*trace);
  mutation_.MutatePopulation();
  RatePopulation();
  ++carried_.generations_made;
  if (trace) TraceAfter(*trace);
  Report();

  const int32_t generations = state_.settings.ga.generations;
  bool finished = false;
  if (carried_.progress.position == generations) {
    observer_.Finished();
    finished = true;
  }
  if (!finished) {
    --carried_.remaining;
    ++carried_.generation;
    if (carried_.remaining > 0) return true;
  }
  observer_.ProgressShown(generations, carried_.progress.maximum);
  observer_.CountShown(generations);
  carried_.remaining = 0;
  return false;
}

void GaEngine::Report() {
  const PopulationStore& store = state_.store;
  const int32_t pop = state_.settings.problem.population_size;
  // The best is the first individual, by index, with the largest f above
  // the curve's minimum; an f that is not a number is never the best.
  float best_value = state_.curve_min;
  // Each partial sum is the extended sum rounded to single, which single
  // addition gives as well: where extended precision holds the sum exactly,
  // both round the exact sum once; where it does not, the smaller term is
  // below 2^-40 of the larger single, and the extended rounding moves the
  // sum by far less than its distance to any midpoint between singles.
  float sum = 0;
  for (int32_t i = 0; i < pop; ++i) {
    sum += store.Fitness[i];
    const float f = store.FValue[i];
    if (!(best_value >= f) && !std::isnan(f)) {
      best_value = f;
      carried_.best_x = store.XValue[i];
      carried_.best_fitness = store.Fitness[i];
    }
  }
  const float average = static_cast<float>(static_cast<Extended>(sum) / pop);
  observer_.ResultShown(carried_.best_x, best_value);
  observer_.PopulationShown(store.XValue.data(), store.FValue.data(), pop);
  observer_.BestPointShown(carried_.best_x, best_value);
  observer_.HistoryPoint(carried_.generation, carried_.best_fitness, average);
  carried_.progress.StepIt();
  observer_.ProgressShown(carried_.progress.position, carried_.progress.maximum);
  observer_.CountShown(carried_.generation + 1);
}

}  // namespace allelon
