/*
 * Runs one hill-climbing pass per Step call on the shared SearchState and reports progress,
 * history, the climber and the best point through the RunObserver. Begin or Restore must come
 * first: Begin seeds the Checkpoint held in carried_, Restore replaces it, and every pass reads
 * and updates it. A pass flips bits in the climber's row, evaluates them through Evaluate and
 * reverts rejected flips. It then updates the best point and may restart the climber at a random
 * index. When the trace observer wants a pass, NoteBefore points tracing_ at trace_record_, the
 * pass fills it in, and Step hands it over and clears it.
 */
#include "hc/climber_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace allelon {

namespace {

// Any nonzero bit becomes 0 and 0 becomes 1, so a flipped bit is always 0 or 1.
inline void Flip(Bit& b) { b = b == 0 ? 1 : 0; }

// A value that is not a number never counts as a change, so a climber
// cannot stick on an individual whose value is NaN.
inline bool Unchanged(float f, float s) { return f == s || std::isnan(f) || std::isnan(s); }

}  // namespace

// The method is read once here, so later changes to the settings do not switch this engine's
// climber kind.
ClimberEngine::ClimberEngine(SearchState& state, RunObserver& observer)
    : state_(state), observer_(observer), method_(state.settings.problem.method) {}

void ClimberEngine::Begin() {
  const int32_t budget = state_.settings.climber.evaluation_budget;
  carried_.progress = Progress{budget, 0, 1};
  observer_.ProgressShown(carried_.progress.position, carried_.progress.maximum);
  // The best value starts at the curve's lowest value, so the first number above it replaces it.
  carried_.best_value = state_.curve_min;
  carried_.best_x = 0;
  carried_.history_count = 0;
  carried_.history_sum = 0;
  carried_.passes_shown = 0;
  // remaining counts passes down from the budget, but Step also ends the run as soon as the
  // progress position equals the budget.
  carried_.remaining = carried_.progress.maximum;
  carried_.running_best = -30000.0f;
  carried_.bit_counter = 0;
  carried_.evaluations = 0;
}

void ClimberEngine::Restore(const Checkpoint& c) {
  // Only the carried values are replaced. The state's population, climber and generator must
  // already match the saved run, and nothing is shown until the next Step.
  carried_ = c;
}

void ClimberEngine::Evaluate(int32_t c) {
  PopulationStore& store = state_.store;
  // x is decoded from the row's current bits, so callers flip first and restore x and f themselves
  // when they reject the flip.
  store.XValue[c] = state_.DecodeX(c);
  store.FValue[c] = state_.objective.Evaluate(store.XValue[c]);
  ++carried_.evaluations;
  if (listener_ != nullptr) listener_->Evaluated(store.XValue[c], store.FValue[c]);
}

void ClimberEngine::HistoryStep(float value, float shown) {
  const int32_t pop = state_.settings.problem.population_size;
  // At each multiple of the population size a point is emitted instead of a value being summed.
  // Its x is the count divided by pop, its y is shown, and its average is the sum since the last
  // point divided by pop. With pop 4, count 0 emits (0, shown, 0), counts 1 to 3 add their values,
  // and count 4 emits (1, shown, (v1+v2+v3)/4).
  if (carried_.history_count % pop != 0) {
    carried_.history_sum = static_cast<float>(static_cast<Extended>(carried_.history_sum) + value);
  } else {
    observer_.HistoryPoint(static_cast<double>(carried_.history_count / pop), shown,
                           static_cast<double>(static_cast<Extended>(carried_.history_sum) / pop));
    carried_.history_sum = 0;
  }
  ++carried_.history_count;
}

void ClimberEngine::UpdateBest(int32_t c) {
  const float f = state_.store.FValue[c];
  // Written as not (best >= f) so that a NaN best gives way to the first number, while a NaN f
  // never replaces anything. Ties keep the earlier x.
  if (!(carried_.best_value >= f) && !std::isnan(f)) {
    carried_.best_value = f;
    carried_.best_x = state_.store.XValue[c];
  }
}

void ClimberEngine::ShowPoints(int32_t c, bool with_climber) {
  const PopulationStore& store = state_.store;
  observer_.PopulationShown(&store.XValue[c], &store.FValue[c], with_climber ? 1 : 0);
  observer_.BestPointShown(carried_.best_x, carried_.best_value);
}

bool ClimberEngine::RestartIfUnchanged(int32_t c, float before) {
  if (!Unchanged(state_.store.FValue[c], before)) return false;
  // Equal values, or a NaN on either side, count as unchanged. The new climber is a uniform random
  // index, which may be the same one.
  state_.climber = state_.rng.RandomBelowWide(state_.settings.problem.population_size);
  return true;
}

void ClimberEngine::NoteTried(int32_t c, int32_t bit, bool accepted) {
  const PopulationStore& store = state_.store;
  // Records the neighbour before any revert, so tried_bits grows by bit_length with each try.
  tracing_->tried.push_back({bit, store.XValue[c], store.FValue[c], accepted});
  const Bit* row = store.BitsRow(c);
  tracing_->tried_bits.insert(tracing_->tried_bits.end(), row, row + state_.settings.problem.bit_length);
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
    // accepted mirrors the keep test below and is computed before a rejected flip is undone.
    if (tracing_) [[unlikely]] NoteTried(c, i, !(carried_.running_best > f || std::isnan(f)));
    // A neighbour as good as the best so far is kept.
    if (carried_.running_best > f || std::isnan(f)) {
      // A rejected neighbour leaves no trace: bit, x and f as before.
      row[i] = old_bit;
      store.XValue[c] = old_x;
      store.FValue[c] = old_f;
    } else {
      carried_.running_best = f;
    }
    // Counters and progress move once per neighbour, so a SAHC pass advances both by bit_length.
    ++carried_.passes_shown;
    carried_.progress.StepIt();
    HistoryStep(carried_.running_best, carried_.running_best);
  }
  // The best point is checked once, after the whole sweep.
  UpdateBest(c);
  ShowPoints(c, true);
  TraceRestart(c, RestartIfUnchanged(c, s));
}

void ClimberEngine::PassNahc() {
  PopulationStore& store = state_.store;
  const int32_t c = state_.climber, len = state_.settings.problem.bit_length;
  const float s = store.FValue[c], start_x = store.XValue[c];
  Bit* row = store.BitsRow(c);
  // The child row holds the pre-flip row as scratch, so a rejected flip is undone by copying it
  // back.
  std::memcpy(store.ChildRow(c), row, len);
  // The counter is never reset, so a restarted climber starts at whatever bit it has reached. With
  // len 5 and counter 7, bit 2 is flipped.
  const int32_t bit = static_cast<int32_t>(carried_.bit_counter % len);
  Flip(row[bit]);
  Evaluate(c);
  if (tracing_) [[unlikely]] NoteTried(c, bit, store.FValue[c] >= s);
  if (!(store.FValue[c] >= s)) {
    std::memcpy(row, store.ChildRow(c), len);
    store.XValue[c] = start_x;
    store.FValue[c] = s;
  }
  ++carried_.bit_counter;
  ++carried_.passes_shown;
  carried_.progress.StepIt();
  // The first pass emits a point at 0 with the start value as both y and average, and moves the
  // count to 1 without summing. Later passes show best_value as it stood before this pass's
  // UpdateBest.
  if (carried_.history_count == 0) {
    observer_.HistoryPoint(0, s, s);
    carried_.history_sum = 0;
    ++carried_.history_count;
  } else {
    HistoryStep(s, carried_.best_value);
  }
  UpdateBest(c);
  ShowPoints(c, true);
  TraceRestart(c, RestartIfUnchanged(c, s));
}

void ClimberEngine::PassRmhc() {
  PopulationStore& store = state_.store;
  // The bit is drawn before anything else, ahead of any restart draw, which keeps the order of the
  // generator's draws fixed.
  const int32_t b = state_.rng.RandomBelow(state_.settings.problem.bit_length);
  const int32_t c = state_.climber, len = state_.settings.problem.bit_length;
  const float s = store.FValue[c], start_x = store.XValue[c];
  Bit* row = store.BitsRow(c);
  std::memcpy(store.ChildRow(c), row, len);
  Flip(row[b]);
  Evaluate(c);
  if (tracing_) [[unlikely]] NoteTried(c, b, store.FValue[c] >= s);
  if (!(store.FValue[c] >= s)) {
    store.XValue[c] = start_x;
    store.FValue[c] = s;
    std::memcpy(row, store.ChildRow(c), len);
  }
  UpdateBest(c);
  ShowPoints(c, false);
  TraceRestart(c, RestartIfUnchanged(c, s));
  // Here history and progress move after the restart test, and passes_shown is left for Step to
  // raise.
  HistoryStep(s, carried_.best_value);
  carried_.progress.StepIt();
}

bool ClimberEngine::Step() {
  if (carried_.remaining <= 0) return false;
  if (trace_ != nullptr) [[unlikely]] NoteBefore();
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
  // tracing_ is cleared after the hand-over, so a later pass is traced only if NoteBefore selects
  // it.
  if (tracing_) [[unlikely]] {
    trace_->PassTraced(*tracing_);
    tracing_ = nullptr;
  }
  observer_.ProgressShown(carried_.progress.position, carried_.progress.maximum);
  observer_.ResultShown(carried_.best_x, carried_.best_value);
  observer_.CountShown(carried_.passes_shown + 1);
  const int32_t budget = state_.settings.climber.evaluation_budget;
  bool finished = false;
  // Exact equality with the budget ends the run. End runs either way.
  if (carried_.progress.position == budget) {
    observer_.Finished();
    finished = true;
  }
  if (!finished) {
    if (method_ == SearchMethod::RMHC) ++carried_.passes_shown;  // RMHC counts completed passes
    --carried_.remaining;
    if (carried_.remaining > 0) return true;
  }
  End();
  return false;
}

void ClimberEngine::NoteBefore() {
  // A pass makes one evaluation per neighbour: SAHC's tries every bit.
  const int32_t len = state_.settings.problem.bit_length;
  // With len 8 and 16 evaluations made, SAHC is about to make pass 3. The other methods make one
  // evaluation per pass, so their pass number is evaluations + 1. max(len, 1) keeps the divisor
  // above zero.
  const int64_t per_pass = method_ == SearchMethod::SAHC ? std::max(len, 1) : 1;
  const int64_t pass = carried_.evaluations / per_pass + 1;
  tracing_ = nullptr;
  if (!trace_->WantsStep(pass)) return;
  PassTrace& t = trace_record_;
  const PopulationStore& store = state_.store;
  const int32_t c = state_.climber;
  t.pass = pass;
  t.climber = c;
  t.len = len;
  t.before_bits.assign(store.BitsRow(c), store.BitsRow(c) + len);
  t.before_x = store.XValue[c];
  t.before_f = store.FValue[c];
  t.tried.clear();
  t.tried_bits.clear();
  // -1 means no restart unless NoteAfter sets one.
  t.restart = -1;
  tracing_ = &t;
}

void ClimberEngine::NoteAfter(int32_t c, bool restarted) {
  PassTrace& t = *tracing_;
  const PopulationStore& store = state_.store;
  t.after_bits.assign(store.BitsRow(c), store.BitsRow(c) + t.len);
  t.after_x = store.XValue[c];
  t.after_f = store.FValue[c];
  t.restart = restarted ? state_.climber : -1;
}

void ClimberEngine::End() {
  const int32_t pop = state_.settings.problem.population_size;
  const int32_t budget = state_.settings.climber.evaluation_budget;
  // SAHC and NAHC close a partial history block with a last point that carries best_value and no
  // average. RMHC leaves the block open.
  if (method_ != SearchMethod::RMHC && carried_.history_count % pop != 0)
    observer_.HistoryPoint(static_cast<double>(carried_.history_count / pop), carried_.best_value, std::nullopt);
  observer_.ProgressShown(budget, carried_.progress.maximum);
  observer_.CountShown(budget);
  // A zero remaining count makes any later Step return false at once.
  carried_.remaining = 0;
}

}  // namespace allelon
