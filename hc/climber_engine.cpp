#include "hc/climber_engine.h"

#include <cmath>
#include <cstring>

namespace allelon {

namespace {

inline void Flip(Bit& b) { b = b == 0 ? 1 : 0; }

// A value that is not a number never counts as a change, so a climber
// cannot stick on an individual whose value is NaN.
inline bool Unchanged(float f, float s) { return f == s || std::isnan(f) || std::isnan(s); }

}  // namespace

ClimberEngine::ClimberEngine(SearchState& state, RunObserver& observer)
    : state_(state), observer_(observer), method_(state.settings.problem.method) {}

void ClimberEngine::Begin() {
  const int32_t budget = state_.settings.climber.evaluation_budget;
  progress_ = Progress{budget, 0, 1};
  observer_.ProgressShown(progress_.position, progress_.maximum);
  best_value_ = state_.curve_min;
  best_x_ = 0;
  history_count_ = 0;
  history_sum_ = 0;
  passes_shown_ = 0;
  remaining_ = progress_.maximum;
  running_best_ = -30000.0f;
  bit_counter_ = 0;
  evaluations_ = 0;
}

void ClimberEngine::Restore(const Checkpoint& c) {
  progress_ = c.progress;
  remaining_ = c.remaining;
  best_value_ = c.best_value;
  best_x_ = c.best_x;
  history_count_ = c.history_count;
  history_sum_ = c.history_sum;
  passes_shown_ = c.passes_shown;
  running_best_ = c.running_best;
  bit_counter_ = c.bit_counter;
  evaluations_ = c.evaluations;
}

void ClimberEngine::Evaluate(int32_t c) {
  PopulationStore& store = state_.store;
  store.XValue[c] = state_.DecodeX(c);
  store.FValue[c] = state_.objective.Evaluate(store.XValue[c]);
  ++evaluations_;
}

void ClimberEngine::HistoryStep(float value, float shown) {
  const int32_t pop = state_.settings.problem.population_size;
  if (history_count_ % pop != 0) {
    history_sum_ = static_cast<float>(static_cast<long double>(history_sum_) + value);
  } else {
    observer_.HistoryPoint(static_cast<double>(history_count_ / pop), shown,
                           static_cast<double>(static_cast<long double>(history_sum_) / pop));
    history_sum_ = 0;
  }
  ++history_count_;
}

void ClimberEngine::UpdateBest(int32_t c) {
  const float f = state_.store.FValue[c];
  if (!(best_value_ >= f) && !std::isnan(f)) {
    best_value_ = f;
    best_x_ = state_.store.XValue[c];
  }
}

void ClimberEngine::ShowPoints(int32_t c, bool with_climber) {
  const PopulationStore& store = state_.store;
  observer_.PopulationShown(&store.XValue[c], &store.FValue[c], with_climber ? 1 : 0);
  observer_.BestPointShown(best_x_, best_value_);
}

void ClimberEngine::RestartIfUnchanged(int32_t c, float before) {
  if (Unchanged(state_.store.FValue[c], before))
    state_.climber = state_.rng.RandomBelowWide(state_.settings.problem.population_size);
}

void ClimberEngine::PassSahc() {
  PopulationStore& store = state_.store;
  const int32_t c = state_.climber, len = state_.settings.problem.bit_length;
  const float s = store.FValue[c];
  Bit* row = store.BitsRow(c);
  for (int32_t i = 0; i < len; ++i) {
    const Bit old_bit = row[i];
    const float old_x = store.XValue[c], old_f = store.FValue[c];
    Flip(row[i]);
    Evaluate(c);
    const float f = store.FValue[c];
    // A neighbour as good as the best so far is kept.
    if (running_best_ > f || std::isnan(f)) {
      // A rejected neighbour leaves no trace: bit, x and f as before.
      row[i] = old_bit;
      store.XValue[c] = old_x;
      store.FValue[c] = old_f;
    } else {
      running_best_ = f;
    }
    ++passes_shown_;
    progress_.StepIt();
    HistoryStep(running_best_, running_best_);
  }
  UpdateBest(c);
  ShowPoints(c, true);
  RestartIfUnchanged(c, s);
}

void ClimberEngine::PassNahc() {
  PopulationStore& store = state_.store;
  const int32_t c = state_.climber, len = state_.settings.problem.bit_length;
  const float s = store.FValue[c], start_x = store.XValue[c];
  Bit* row = store.BitsRow(c);
  std::memcpy(store.ChildRow(c), row, len);
  Flip(row[bit_counter_ % len]);
  Evaluate(c);
  if (!(store.FValue[c] >= s)) {
    std::memcpy(row, store.ChildRow(c), len);
    store.XValue[c] = start_x;
    store.FValue[c] = s;
  }
  ++bit_counter_;
  ++passes_shown_;
  progress_.StepIt();
  if (history_count_ == 0) {
    observer_.HistoryPoint(0, s, s);
    history_sum_ = 0;
    ++history_count_;
  } else {
    HistoryStep(s, best_value_);
  }
  UpdateBest(c);
  ShowPoints(c, true);
  RestartIfUnchanged(c, s);
}

void ClimberEngine::PassRmhc() {
  PopulationStore& store = state_.store;
  const int32_t b = state_.rng.RandomBelow(state_.settings.problem.bit_length);
  const int32_t c = state_.climber, len = state_.settings.problem.bit_length;
  const float s = store.FValue[c], start_x = store.XValue[c];
  Bit* row = store.BitsRow(c);
  std::memcpy(store.ChildRow(c), row, len);
  Flip(row[b]);
  Evaluate(c);
  if (!(store.FValue[c] >= s)) {
    store.XValue[c] = start_x;
    store.FValue[c] = s;
    std::memcpy(row, store.ChildRow(c), len);
  }
  UpdateBest(c);
  ShowPoints(c, false);
  RestartIfUnchanged(c, s);
  HistoryStep(s, best_value_);
  progress_.StepIt();
}

bool ClimberEngine::Step() {
  if (remaining_ <= 0) return false;
  switch (method_) {
    case SearchMethod::SAHC:
      PassSahc();
      break;
    case SearchMethod::NAHC:
      PassNahc();
      break;
    default:
      PassRmhc();
      break;
  }
  observer_.ProgressShown(progress_.position, progress_.maximum);
  observer_.ResultShown(best_x_, best_value_);
  observer_.CountShown(passes_shown_ + 1);
  const int32_t budget = state_.settings.climber.evaluation_budget;
  bool finished = false;
  if (progress_.position == budget) {
    observer_.Finished();
    finished = true;
  }
  if (!finished) {
    if (method_ == SearchMethod::RMHC) ++passes_shown_;  // RMHC counts completed passes
    --remaining_;
    if (remaining_ > 0) return true;
  }
  End();
  return false;
}

void ClimberEngine::End() {
  const int32_t pop = state_.settings.problem.population_size;
  const int32_t budget = state_.settings.climber.evaluation_budget;
  if (method_ != SearchMethod::RMHC && history_count_ % pop != 0)
    observer_.HistoryPoint(static_cast<double>(history_count_ / pop), best_value_, std::nullopt);
  observer_.ProgressShown(budget, progress_.maximum);
  observer_.CountShown(budget);
  remaining_ = 0;
}

}  // namespace allelon
