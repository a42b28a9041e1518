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
  progress_ = Progress{state_.settings.ga.generations, 0, 1};
  observer_.ProgressShown(progress_.position, progress_.maximum);
  elitism_.Begin();
  generation_ = 0;
  generations_made_ = 0;
  remaining_ = progress_.maximum;
}

void GaEngine::Restore(const Checkpoint& c) {
  elitism_.Begin();  // the elite slots follow from the settings alone
  progress_ = c.progress;
  generation_ = c.generation;
  remaining_ = c.remaining;
  generations_made_ = c.generations_made;
  best_x_ = c.best_x;
  best_fitness_ = c.best_fitness;
}

void GaEngine::RatePopulation() {
  // Every mutation is done before the first rating, so each niche count sees
  // the final population. f is a pure function of x: one evaluation serves
  // both FValue and the fitness.
  PopulationStore& store = state_.store;
  fitness_.PreparePopulation(state_);
  state_.DecodeAll();
  for (int32_t j = 0; j < state_.settings.problem.population_size; ++j) {
    const float f = state_.ValueOf(j);
    store.FValue[j] = f;
    fitness_.Rate(state_, j, f, true);
  }
}

bool GaEngine::Step() {
  if (remaining_ <= 0) return false;
  const int32_t pop = state_.settings.problem.population_size;
  if (state_.settings.ga.elitism) elitism_.SelectElites();
  if (pop / 2 > 0) {
    // Nothing the preparation reads changes while a generation's pairs are bred.
    selector_.Prepare();
    crossover_.Prepare();
  }
  crossover_.MakeAllChildren(selector_, pop / 2);
  elitism_.ReplacePopulation();
  mutation_.MutatePopulation();
  RatePopulation();
  ++generations_made_;
  Report();

  const int32_t generations = state_.settings.ga.generations;
  bool finished = false;
  if (progress_.position == generations) {
    observer_.Finished();
    finished = true;
  }
  if (!finished) {
    --remaining_;
    ++generation_;
    if (remaining_ > 0) return true;
  }
  observer_.ProgressShown(generations, progress_.maximum);
  observer_.CountShown(generations);
  remaining_ = 0;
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
      best_x_ = store.XValue[i];
      best_fitness_ = store.Fitness[i];
    }
  }
  const float average = static_cast<float>(static_cast<long double>(sum) / pop);
  observer_.ResultShown(best_x_, best_value);
  observer_.PopulationShown(store.XValue.data(), store.FValue.data(), pop);
  observer_.BestPointShown(best_x_, best_value);
  observer_.HistoryPoint(generation_, best_fitness_, average);
  progress_.StepIt();
  observer_.ProgressShown(progress_.position, progress_.maximum);
  observer_.CountShown(generation_ + 1);
}

}  // namespace allelon
