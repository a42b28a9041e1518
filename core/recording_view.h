// A SimulatorView that keeps everything in memory: the batch runner writes
// its results from it, and the tests inspect it.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/series_data.h"
#include "core/simulator_view.h"

namespace allelon {

// One point pair of the history chart, with the best point shown with it.
struct HistoryRow {
  double x = 0;                   // generation, or evaluations / PopSize
  double best = 0;                // the "best" line's y
  std::optional<double> average;  // the "average" line's y (none for a final partial point)
  double best_x = 0;              // the best point on the function chart when the row was made
  double best_value = 0;
};

class RecordingView : public SimulatorView {
 public:
  // Keeping the population series costs time at large populations; the
  // batch runner only counts its points.
  bool keep_population = true;
  // Called inside every PumpEvents, as a window would handle clicks there.
  std::function<void()> on_pump;

  void ClearSeries(Series s) override;
  void AddPoint(Series s, double x, double y) override;
  void AddPoints(Series s, const float* x, const float* y, int n) override;
  double SeriesMinY(Series s) const override { return series(s).MinY(); }
  void ResetHistoryScale() override { ++history_scale_resets; }
  void ResetChartZoom(Chart) override { ++zoom_resets; }
  void SetLabelText(ResultLabel label, const std::string& text) override;
  void SetProgressMax(int value) override { progress.maximum = value; }
  void SetProgressPosition(int value) override { progress.position = value; }
  void SetProgressStep(int value) override { progress.step = value; }
  int ProgressMax() const override { return progress.maximum; }
  int ProgressPosition() const override { return progress.position; }
  void ProgressStepIt() override { progress.StepIt(); }
  void PumpEvents() override;
  void RepaintWindow() override { ++repaints; }
  void FinishStep() override { ++finish_steps; }

  const SeriesData& series(Series s) const { return series_[static_cast<int>(s)]; }
  const std::string& label(ResultLabel l) const { return labels_[static_cast<int>(l)]; }

  std::vector<HistoryRow> history;
  std::size_t population_points = 0;  // points in Series2 now
  ProgressState progress;
  long pumps = 0;
  long repaints = 0;
  long finish_steps = 0;
  long zoom_resets = 0;
  long history_scale_resets = 0;

 private:
  std::array<SeriesData, 6> series_;
  std::array<std::string, 3> labels_;
  double best_x_ = 0, best_value_ = 0;
};

}  // namespace allelon
