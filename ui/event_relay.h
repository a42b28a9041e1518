// Between a run and the window: the run's events pass straight through,
// except while a step is taken on another thread; then they are kept, copied,
// and handed to the window on its own thread once the step has ended.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "core/run_observer.h"

namespace allelon::ui {

class EventRelay : public RunObserver {
 public:
  explicit EventRelay(RunObserver& target) : target_(target) {}

  // From now on events are kept (true) or passed straight through (false).
  void SetHolding(bool holding) { holding_ = holding; }
  bool holding() const { return holding_; }
  // Hands the kept events to the target, in order; call on the target's thread.
  void Deliver();

  void CurveDrawn(const float* x, const float* y, int n) override;
  void PopulationShown(const float* x, const float* y, int n) override;
  void BestPointShown(float x, float y) override;
  void HistoryCleared() override;
  void HistoryPoint(double step, double best, std::optional<double> average) override;
  void CountShown(int64_t count) override;
  void ResultShown(float best_x, float best_value) override;
  void ProgressShown(int position, int maximum) override;
  void Finished() override;
  void RouletteOffsetSuggested(const std::string& text) override;
  void Cleared() override;

 private:
  template <class F>
  void Pass(F&& event);

  RunObserver& target_;
  bool holding_ = false;
  std::mutex mutex_;
  std::vector<std::function<void(RunObserver&)>> kept_;
};

}  // namespace allelon::ui
