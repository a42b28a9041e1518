#include "ui/event_relay.h"

#include <utility>

namespace allelon::ui {

template <class F>
void EventRelay::Pass(F&& event) {
  if (!holding_) {
    event(target_);
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  kept_.emplace_back(std::forward<F>(event));
}

void EventRelay::Deliver() {
  std::vector<std::function<void(RunObserver&)>> events;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events.swap(kept_);
  }
  for (auto& event : events) event(target_);
}

namespace {

std::vector<float> Copy(const float* v, int n) { return n > 0 ? std::vector<float>(v, v + n) : std::vector<float>(); }

}  // namespace

void EventRelay::CurveDrawn(const float* x, const float* y, int n) {
  if (!holding_) return target_.CurveDrawn(x, y, n);
  Pass([xs = Copy(x, n), ys = Copy(y, n)](RunObserver& o) { o.CurveDrawn(xs.data(), ys.data(), static_cast<int>(xs.size())); });
}

void EventRelay::PopulationShown(const float* x, const float* y, int n) {
  if (!holding_) return target_.PopulationShown(x, y, n);
  Pass([xs = Copy(x, n), ys = Copy(y, n)](RunObserver& o) { o.PopulationShown(xs.data(), ys.data(), static_cast<int>(xs.size())); });
}

void EventRelay::BestPointShown(float x, float y) {
  Pass([x, y](RunObserver& o) { o.BestPointShown(x, y); });
}
void EventRelay::HistoryCleared() {
  Pass([](RunObserver& o) { o.HistoryCleared(); });
}
void EventRelay::HistoryPoint(double step, double best, std::optional<double> average) {
  Pass([=](RunObserver& o) { o.HistoryPoint(step, best, average); });
}
void EventRelay::CountShown(int64_t count) {
  Pass([count](RunObserver& o) { o.CountShown(count); });
}
void EventRelay::ResultShown(float best_x, float best_value) {
  Pass([=](RunObserver& o) { o.ResultShown(best_x, best_value); });
}
void EventRelay::ProgressShown(int position, int maximum) {
  Pass([=](RunObserver& o) { o.ProgressShown(position, maximum); });
}
void EventRelay::Finished() {
  Pass([](RunObserver& o) { o.Finished(); });
}
void EventRelay::RouletteOffsetSuggested(const std::string& text) {
  Pass([text](RunObserver& o) { o.RouletteOffsetSuggested(text); });
}
void EventRelay::Cleared() {
  Pass([](RunObserver& o) { o.Cleared(); });
}

}  // namespace allelon::ui
