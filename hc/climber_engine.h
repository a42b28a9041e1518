// The three bit-flip hill climbers, one pass per Step, on one frame: one
// progress step per evaluation, a history point per PopSize evaluations,
// and a restart on a random individual whenever a pass leaves the climber's
// value unchanged.
//  - SAHC tries every bit of the climber in turn and keeps each flip whose
//    value is at least the best seen in the run;
//  - NAHC tries the next bit (a counter that runs on across passes) and
//    keeps the flip when the value does not fall;
//  - RMHC tries a random bit, kept on the same rule.
#pragma once

#include <cstdint>

#include "core/progress.h"
#include "core/run_observer.h"
#include "core/search_state.h"
#include "core/step_trace.h"

namespace allelon {

class ClimberEngine {
 public:
  ClimberEngine(SearchState& state, RunObserver& observer);

  void Begin();
  // One pass. False once the run has ended (its last evaluation is done and
  // reported); Step is not called again then.
  bool Step();

  // Reports every pass `trace` wants, neighbour by neighbour (nullptr:
  // nobody listens).
  void SetTraceObserver(StepTraceObserver* trace) { trace_ = trace; }

  // The evaluations the climber has made.
  int64_t evaluations() const { return carried_.evaluations; }
  // Told of each evaluation as it is made (none: nobody is told).
  void SetEvaluationListener(EvaluationListener* listener) { listener_ = listener; }

  // What the engine carries from one pass to the next besides the state it
  // works on. With a copy of that state's population, climber and random
  // source, it lets another engine on another state go on from here and
  // make the same passes.
  struct Checkpoint {
    Progress progress;
    int32_t remaining = 0;
    float best_value = 0, best_x = 0;
    int64_t history_count = 0;  // evaluations counted towards the history
    float history_sum = 0;
    int64_t passes_shown = 0;
    float running_best = -30000.0f;  // SAHC: never reset during the run
    int64_t bit_counter = 0;         // NAHC: runs on across passes and restarts
    int64_t evaluations = 0;
  };
  Checkpoint Save() const { return carried_; }
  // In place of Begin: the engine goes on from `c`, on its state as it is now.
  void Restore(const Checkpoint& c);

 private:
  void Evaluate(int32_t c);
  void HistoryStep(float value, float shown);
  void UpdateBest(int32_t c);
  void ShowPoints(int32_t c, bool with_climber);
  // Whether the climber restarted.
  bool RestartIfUnchanged(int32_t c, float before);
  // The pass's trace, when one is wanted: the neighbour just evaluated.
  void NoteTried(int32_t c, int32_t bit, bool accepted);
  // The row after the pass and the restart, if any.
  void TraceRestart(int32_t c, bool restarted) {
    if (tracing_) [[unlikely]] NoteAfter(c, restarted);
  }
  void NoteAfter(int32_t c, bool restarted);
  void NoteBefore();
  void PassSahc();
  void PassNahc();
  void PassRmhc();
  void End();

  SearchState& state_;
  RunObserver& observer_;
  SearchMethod method_;
  Checkpoint carried_;
  StepTraceObserver* trace_ = nullptr;
  PassTrace* tracing_ = nullptr;  // &trace_record_ during a traced pass
  PassTrace trace_record_;
  EvaluationListener* listener_ = nullptr;
};

}  // namespace allelon
