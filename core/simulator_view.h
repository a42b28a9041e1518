// The display a search writes to. The window implements it with Qt; the batch
// runner and the tests use RecordingView, which keeps everything in memory.
#pragma once

#include <string>

namespace allelon {

// Series1: the curve of f; Series2: the population or the climber's point;
// Series3: the "best" history; Series4: the best point; Series5: the "average" history.
enum class Series { Series1 = 1, Series2 = 2, Series3 = 3, Series4 = 4, Series5 = 5 };
enum class ResultLabel { Label10, Label11, Label13 };
enum class Chart { Chart1, Chart2 };

class SimulatorView {
 public:
  virtual ~SimulatorView() = default;

  virtual void ClearSeries(Series s) = 0;
  virtual void AddPoint(Series s, double x, double y) = 0;
  // The points (x[k], y[k]), k < n, as n calls of AddPoint would add them;
  // one call for a whole population.
  virtual void AddPoints(Series s, const float* x, const float* y, int n) {
    for (int k = 0; k < n; ++k) AddPoint(s, x[k], y[k]);
  }
  // Smallest y of the series, NaN points ignored; 0 when no point is left.
  virtual double SeriesMinY(Series s) const = 0;
  virtual void ResetHistoryScale() = 0;
  virtual void ResetChartZoom(Chart c) = 0;

  virtual void SetLabelText(ResultLabel label, const std::string& text) = 0;

  virtual void SetProgressMax(int value) = 0;
  virtual void SetProgressPosition(int value) = 0;
  virtual void SetProgressStep(int value) = 0;
  virtual int ProgressMax() const = 0;
  virtual int ProgressPosition() const = 0;
  // Adds the step; past the maximum the position starts over at 0.
  virtual void ProgressStepIt() = 0;

  // Handles every pending window event, then returns.
  virtual void PumpEvents() = 0;
  // Paints the window at once so the labels show their new texts.
  virtual void RepaintWindow() = 0;

  // The finish step of a run loop: stop and step off, Reset on.
  virtual void FinishStep() = 0;
};

// The progress bar's arithmetic, shared by every view.
struct ProgressState {
  int maximum = 100;
  int position = 0;
  int step = 10;
  void StepIt() {
    long long next = static_cast<long long>(position) + step;
    position = next > maximum ? 0 : static_cast<int>(next);
  }
};

}  // namespace allelon
