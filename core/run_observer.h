// What a run shows while it goes. The engines and the run layer report every
// change through these events; the window draws them, the batch runner and
// the tests record them (RecordingObserver).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace allelon {

// Told of every evaluation of f a run makes, one by one in the order they
// are made, the first population's included: what an experiment counts its
// evaluations and hitting times from. Nobody listens in a single run.
class EvaluationListener {
 public:
  virtual ~EvaluationListener() = default;
  virtual void Evaluated(float x, float f) = 0;
};

class RunObserver {
 public:
  virtual ~RunObserver() = default;

  // The curve of f over the range, replacing any earlier curve; the
  // population and the climber's point are gone with it.
  virtual void CurveDrawn(const float* x, const float* y, int n) = 0;
  // The population (or the climber's point, or nothing), replacing the last one.
  virtual void PopulationShown(const float* x, const float* y, int n) = 0;
  // The best point found so far, replacing the last one.
  virtual void BestPointShown(float x, float y) = 0;
  // The history starts afresh, and its chart's scale with it.
  virtual void HistoryCleared() = 0;
  // A point of the history: the best line's value and the average line's
  // (none for a climber's final point) at `step`.
  virtual void HistoryPoint(double step, double best, std::optional<double> average) = 0;
  // The generation or pass count.
  virtual void CountShown(int64_t count) = 0;
  // The best point as the result reports it.
  virtual void ResultShown(float best_x, float best_value) = 0;
  // How far the run is: position of maximum.
  virtual void ProgressShown(int position, int maximum) = 0;
  // The run reached its last generation or evaluation.
  virtual void Finished() = 0;
  // An offset for the roulette that lifts the curve's lowest point to 0,
  // offered for the next draw (the window puts it in its box).
  virtual void RouletteOffsetSuggested(const std::string& text) { (void)text; }
  // The problem is gone: every chart, the result and the progress are empty.
  virtual void Cleared() = 0;
};

}  // namespace allelon
