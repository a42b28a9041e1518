#include "core/recording_view.h"

namespace allelon {

void RecordingView::ClearSeries(Series s) {
  series_[static_cast<int>(s)].Clear();
  if (s == Series::Series2) population_points = 0;
  if (s == Series::Series3) history.clear();
}

void RecordingView::AddPoint(Series s, double x, double y) {
  switch (s) {
    case Series::Series2:
      ++population_points;
      if (!keep_population) return;
      break;
    case Series::Series3:
      history.push_back({x, y, std::nullopt, best_x_, best_value_});
      break;
    case Series::Series4:
      best_x_ = x;
      best_value_ = y;
      break;
    case Series::Series5:
      if (!history.empty()) history.back().average = y;
      break;
    default:
      break;
  }
  series_[static_cast<int>(s)].Add(x, y);
}

void RecordingView::AddPoints(Series s, const float* x, const float* y, int n) {
  if (s == Series::Series2 && !keep_population) {
    population_points += n;
    return;
  }
  SimulatorView::AddPoints(s, x, y, n);
}

void RecordingView::SetLabelText(ResultLabel label, const std::string& text) {
  labels_[static_cast<int>(label)] = text;
}

void RecordingView::PumpEvents() {
  ++pumps;
  if (on_pump) on_pump();
}

}  // namespace allelon
