// The experiment window's four charts, one colour per configuration: the
// median best-so-far with its interquartile band, the final best values as
// box plots, the success rates with their Wilson intervals, and the ECDF of
// the evaluations each run needed to reach the target.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QWidget>
#include <array>
#include <optional>
#include <vector>

#include "core/settings.h"
#include "experiment/experiment.h"

class QChartView;

namespace allelon::ui {

// A value axis's ticks over [lo, hi]: round values (1, 2 or 5 times a power
// of ten apart, about five of them), labelled with as many decimals as the
// step needs, so that neighbouring labels always differ. A range of one
// value is widened about it; one that is not numbers becomes [0, 1].
struct AxisTicks {
  double lo = 0, hi = 1;      // the axis's range
  double anchor = 0;          // a tick at or below lo, a whole number of steps from 0
  double step = 1;
  QString format;             // printf-style, e.g. "%.3f" or "%.2e"
};
AxisTicks AxisTicksFor(double lo, double hi);

class ExperimentCharts : public QWidget {
  Q_OBJECT
 public:
  enum class Kind { Convergence = 0, FinalBest = 1, Success = 2, Ecdf = 3 };
  static constexpr int kKinds = 4;

  // One configuration as the charts label it.
  struct Series {
    QString name;   // e.g. "A: selection=roulette"
    QColor color;
    SearchMethod method = SearchMethod::GA;  // GA: over generations; climbers: over evaluations
    int32_t population_size = 1;             // evaluations per generation (GA)
  };

  explicit ExperimentCharts(QWidget* parent = nullptr);
  ~ExperimentCharts() override;

  // Empties every chart and sets up the configurations of a new experiment
  // and its target (none: no success chart data and no ECDF).
  void Begin(const std::vector<Series>& configs, std::optional<double> target);
  // A finished run of configuration `config` (an index into Begin's list).
  // The record carries its trace (the plan keeps traces). Cheap: the charts
  // are redrawn by Refresh. On the convergence chart a run counts from its
  // first trace point to its end; elsewhere on the grid it has no value.
  void AddRun(int config, const experiment::RunRecord& record);
  // Redraws the charts from the runs added so far.
  void Refresh();

  QChartView* chart(Kind kind) const { return charts_[static_cast<int>(kind)]; }
  // The final best values of configuration `config` drawn as points over its
  // box, spread sideways so that equal values are seen as many.
  QList<QPointF> FinalPoints(int config) const;
  // At most this many points per configuration (evenly through the sorted values).
  static constexpr int kMaxFinalPoints = 2000;
  // A chart as a PNG image and as an SVG document (with its title and
  // legend), at its view's size and at least 640 × 480.
  QByteArray PngBytes(Kind kind) const;
  QByteArray SvgBytes(Kind kind) const;

 private:
  // Breaks the titles and the success labels into lines that fit the charts
  // as they are laid out now (at once, or once the events in hand are done).
  void FitTexts();
  void FitTextsLater();
  // The chart laid out with its texts fitted: at the size it is exported at
  // (its view's, at least 640 × 480), or back at its view's.
  void LayOutForExport(Kind kind, bool for_export) const;

  struct Data;
  std::array<QChartView*, kKinds> charts_{};
  bool fit_pending_ = false;
  Data* data_ = nullptr;
};

}  // namespace allelon::ui
