// The three bit-flip hill climbers on one frame: a pass per iteration, one
// progress step per evaluation, a history point pair per PopSize
// evaluations, and a restart on a random individual whenever a pass leaves
// the climber's value unchanged.
#include <cmath>
#include <cstring>
#include <string>

#include "core/simulator.h"

namespace allelon {

namespace {

// Any nonzero bit becomes 0 and 0 becomes 1.
inline void Flip(Bit& b) { b = b == 0 ? 1 : 0; }

// A value that is not a number never counts as a change, so a climber
// cannot stick on an individual whose value is NaN.
inline bool Unchanged(float f, float s) { return f == s || std::isnan(f) || std::isnan(s); }

}  // namespace

// Each entry point runs the shared loop with its own method.
void Simulator::RunSAHC() { RunClimber(SearchMethod::SAHC); }
void Simulator::RunNAHC() { RunClimber(SearchMethod::NAHC); }
void Simulator::RunRMHC() { RunClimber(SearchMethod::RMHC); }

// Runs the whole climb in one call and writes straight to view_: Series3 takes history points,
// Series5 the averages, Series2 the climber and Series4 the best point.
void Simulator::RunClimber(SearchMethod kind) {
  // When PauseWait returns false for this run identity, the loop returns at once, without the
  // closing history point or the final progress.
  const uint64_t run = identity_;
  const int32_t pop = params.PopSize, len = params.BitLength, budget = params.EvalBudget;
  view_.SetProgressMax(budget);
  view_.SetProgressPosition(0);
  view_.SetProgressStep(1);

  float best_value = static_cast<float>(view_.SeriesMinY(Series::Series1));
  float best_x = 0;
  int64_t h = 0;
  float history_sum = 0;
  int64_t display = 0;
  // Read back from the progress maximum set just above. It counts passes, not evaluations.
  int32_t remaining = view_.ProgressMax();
  float running_best = -30000.0f;  // SAHC: never reset during the run
  int64_t bit_counter = 0;         // NAHC: runs on across passes and restarts

  auto evaluate = [&](int32_t c) {
    store.XValue[c] = DecodeX(c);
    store.FValue[c] = objective.Evaluate(store.XValue[c]);
  };
  auto history_step = [&](float v, float y) {
    // At multiples of pop a Series3 and a Series5 point are added at x = h/pop instead of summing.
    // With pop 3, h = 3 adds the averaged sum of the values from h = 1 and h = 2.
    if (h % pop != 0) {
      history_sum = static_cast<float>(static_cast<long double>(history_sum) + v);
    } else {
      view_.AddPoint(Series::Series3, static_cast<double>(h / pop), y);
      view_.AddPoint(Series::Series5, static_cast<double>(h / pop),
                     static_cast<double>(static_cast<long double>(history_sum) / pop));
      history_sum = 0;
    }
    ++h;
  };
  auto best_update = [&](int32_t c) {
    const float f = store.FValue[c];
    // A NaN best is replaced by the first number, and a NaN f never replaces anything.
    if (!(best_value >= f) && !std::isnan(f)) {
      best_value = f;
      best_x = store.XValue[c];
    }
  };
  auto chart_update = [&](int32_t c, bool with_climber) {
    // Both series are cleared so each one shows only the current point.
    view_.ClearSeries(Series::Series2);
    view_.ClearSeries(Series::Series4);
    if (with_climber) view_.AddPoint(Series::Series2, store.XValue[c], store.FValue[c]);
    view_.AddPoint(Series::Series4, best_x, best_value);
  };
  auto restart_test = [&](int32_t c, float s) {
    // Equal values or a NaN count as unchanged and move the climber to a random index.
    if (Unchanged(store.FValue[c], s)) ClimberIndex = rng.RandomBelowWide(pop);
  };

  while (remaining > 0) {
    if (!PauseWait(run)) return;
    if (kind == SearchMethod::SAHC) {
      const int32_t c = ClimberIndex;
      const float s = store.FValue[c];
      Bit* row = store.BitsRow(c);
      for (int32_t i = 0; i < len; ++i) {
        const Bit old_bit = row[i];
        const float old_x = store.XValue[c], old_f = store.FValue[c];
        Flip(row[i]);
        evaluate(c);
        const float f = store.FValue[c];
        // Ties with the running best are kept. running_best is never reset, so later climbers must
        // reach it.
        if (running_best > f || std::isnan(f)) {
          // A rejected neighbour leaves no trace: bit, x and f as before.
          row[i] = old_bit;
          store.XValue[c] = old_x;
          store.FValue[c] = old_f;
        } else {
          running_best = f;
        }
        ++display;
        view_.ProgressStepIt();
        history_step(running_best, running_best);
      }
      best_update(c);
      chart_update(c, true);
      restart_test(c, s);
    } else if (kind == SearchMethod::NAHC) {
      const int32_t c = ClimberIndex;
      const float s = store.FValue[c], start_x = store.XValue[c];
      Bit* row = store.BitsRow(c);
      std::memcpy(store.ChildRow(c), row, len);
      // With len 5 and bit_counter 7, bit 2 is flipped. The counter runs on through restarts.
      Flip(row[bit_counter % len]);
      evaluate(c);
      if (!(store.FValue[c] >= s)) {
        std::memcpy(row, store.ChildRow(c), len);
        store.XValue[c] = start_x;
        store.FValue[c] = s;
      }
      ++bit_counter;
      ++display;
      view_.ProgressStepIt();
      // The first pass seeds both history series at x = 0 with its start value.
      if (h == 0) {
        view_.AddPoint(Series::Series3, 0, s);
        view_.AddPoint(Series::Series5, 0, s);
        history_sum = 0;
        ++h;
      } else {
        history_step(s, best_value);
      }
      best_update(c);
      chart_update(c, true);
      restart_test(c, s);
    } else {
      // The bit is drawn before the climber is read, ahead of any restart draw.
      const int32_t b = rng.RandomBelow(len);
      const int32_t c = ClimberIndex;
      const float s = store.FValue[c], start_x = store.XValue[c];
      Bit* row = store.BitsRow(c);
      std::memcpy(store.ChildRow(c), row, len);
      Flip(row[b]);
      evaluate(c);
      if (!(store.FValue[c] >= s)) {
        store.XValue[c] = start_x;
        store.FValue[c] = s;
        std::memcpy(row, store.ChildRow(c), len);
      }
      best_update(c);
      chart_update(c, false);
      restart_test(c, s);
      history_step(s, best_value);
      view_.ProgressStepIt();
    }

    SetResult(best_x, best_value);
    // The label shows one more than the passes counted.
    view_.SetLabelText(ResultLabel::Label10, std::to_string(display + 1));
    view_.RepaintWindow();
    if (view_.ProgressPosition() == budget) {
      view_.FinishStep();
      RunFinished = true;
    }
    // RunFinished is a member, so the loop stops after any pass that finds it true.
    if (RunFinished) break;
    if (kind == SearchMethod::RMHC) ++display;  // RMHC counts completed passes
    --remaining;
  }

  // SAHC and NAHC close a partial block with a Series3 point only.
  if (kind != SearchMethod::RMHC && h % pop != 0)
    view_.AddPoint(Series::Series3, static_cast<double>(h / pop), best_value);
  view_.SetProgressPosition(budget);
  view_.SetLabelText(ResultLabel::Label10, std::to_string(budget));
}

}  // namespace allelon
