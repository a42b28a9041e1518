#include "ui/experiment_charts.h"

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBoxPlotSeries>
#include <QBoxSet>
#include <QBuffer>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QGridLayout>
#include <QTimer>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPainter>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>

#include "experiment/statistics.h"
#include "ui/chart.h"

namespace allelon::ui {

namespace {

// A chart at least this tall has room for the success labels' second line.
constexpr qreal kRoomyHeight = 300;
// Exported charts are at least this large, whatever the window's size.
constexpr int kExportWidth = 640, kExportHeight = 480;

// The convergence chart's grid has at most this many points: every
// generation (or evaluation) when there are no more, else a round step.
constexpr int64_t kGridPoints = 400;

// The smallest of 1, 2 and 5 times a power of ten that spreads [0, max_x]
// over at most kGridPoints + 1 points.
int64_t GridStep(int64_t max_x) {
  for (int64_t magnitude = 1; magnitude <= std::numeric_limits<int64_t>::max() / 50; magnitude *= 10) {
    for (const int64_t m : {1, 2, 5}) {
      if (m * magnitude >= (max_x + kGridPoints - 1) / kGridPoints) return m * magnitude;
    }
  }
  return std::max<int64_t>(1, max_x);
}

// Values kept sorted, with those added since the last merge aside: adding
// is a push, and a merge costs one pass over the sorted values.
template <class T>
struct SortedValues {
  std::vector<T> sorted;
  std::vector<T> pending;

  void Merge(std::vector<T>& scratch) {
    if (pending.empty()) return;
    std::sort(pending.begin(), pending.end());
    if (sorted.empty()) {
      sorted.swap(pending);
    } else {
      scratch.resize(sorted.size() + pending.size());
      std::merge(sorted.begin(), sorted.end(), pending.begin(), pending.end(), scratch.begin());
      sorted.swap(scratch);
    }
    pending.clear();
  }
};

// stats::Quantile of values kept sorted as floats (a run's own precision,
// half the memory of doubles): it reads them from the two order statistics it
// interpolates between, which gives the same number.
double QuantileOf(const std::vector<float>& sorted, double p) {
  if (sorted.empty()) return stats::kNaN;
  const std::size_t last = sorted.size() - 1;
  const double h = static_cast<double>(last) * p;
  const std::size_t lo = std::min(last, static_cast<std::size_t>(std::floor(h)));
  const double pair[2] = {sorted[lo], sorted[std::min(lo + 1, last)]};
  return stats::Quantile(pair, h - std::floor(h));
}

QColor Translucent(QColor c, int alpha) {
  c.setAlpha(alpha);
  return c;
}

// Every other configuration's line dashed: where two lines coincide (two
// medians at the optimum), the one drawn later still shows the other.
QPen LinePen(const QColor& color, std::size_t config) {
  QPen pen(color, 2.5);
  if (config % 2 == 1) pen.setStyle(Qt::DashLine);
  return pen;
}

QString Number(double v) { return QString::number(v, 'g', 10); }

void HideFromLegend(QChart* chart, QAbstractSeries* series) {
  for (QLegendMarker* marker : chart->legend()->markers(series)) marker->setVisible(false);
}

// 1, 2 or 5 times a power of ten, at least `raw`.
double NiceStep(double raw) {
  if (!(raw > 0) || !std::isfinite(raw)) return 1;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0}) {
    if (m * magnitude >= raw * (1 - 1e-12)) return m * magnitude;
  }
  return 10 * magnitude;
}

// The axis spans exactly [lo, hi], ticked at round values (about five)
// labelled as AxisTicksFor says. The axis lays out its ticks at every
// change, so no change may leave it with thousands of them for a moment (a
// range of 6000 at the interval of a range of 1): the larger of the two
// intervals first, then the range.
void SetRange(QValueAxis* axis, double lo, double hi) {
  const AxisTicks ticks = AxisTicksFor(lo, hi);
  axis->setTickType(QValueAxis::TicksDynamic);
  axis->setTickInterval(std::max(ticks.step, axis->tickInterval()));
  axis->setRange(ticks.lo, ticks.hi);
  axis->setTickAnchor(ticks.anchor);
  axis->setTickInterval(ticks.step);
  axis->setLabelFormat(ticks.format);
}

// An axis of fractions: ticks from 0 to 1, with a little room above so that
// a line or an interval's cap at 1 stays clear of the frame.
void FractionAxis(QValueAxis* axis) {
  axis->setTickType(QValueAxis::TicksDynamic);
  axis->setTickInterval(std::max(0.2, axis->tickInterval()));
  axis->setRange(0, 1.04);
  axis->setTickAnchor(0);
  axis->setTickInterval(0.2);
  axis->setLabelFormat(QStringLiteral("%.1f"));
}

// `text` broken at spaces into lines of at most `width` pixels in `font`
// (joined by "<br>", as are the lines it had); a word wider than that
// stays whole on a line of its own.
QString WrapToWidth(const QString& text, const QFont& font, qreal width) {
  const QFontMetricsF metrics(font);
  QStringList lines;
  for (const QString& paragraph : text.split(QStringLiteral("<br>"))) {
    QString line;
    for (const QString& word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
      if (!line.isEmpty() && metrics.horizontalAdvance(longer) > width) {
        lines << line;
        line = word;
      } else {
        line = longer;
      }
    }
    lines << line;
  }
  return lines.join(QStringLiteral("<br>"));
}

// A value axis that takes in [lo, hi] with a little room.
void FitAxis(QValueAxis* axis, double lo, double hi) {
  if (!(lo <= hi) || !std::isfinite(lo) || !std::isfinite(hi)) {
    SetRange(axis, 0, 1);
    return;
  }
  // A range of one value is widened by AxisTicksFor.
  const double d = (hi * 0.5 - lo * 0.5) * 0.1;
  SetRange(axis, lo - d, hi + d);
}

}  // namespace

AxisTicks AxisTicksFor(double lo, double hi) {
  AxisTicks t;
  // Nothing to span (no value, or not numbers): the unit range.
  if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo <= hi)) lo = 0, hi = 1;
  if (hi == lo) {
    const double d = lo != 0 ? std::fabs(lo) * 0.05 : 1.0;
    lo -= d;
    hi += d;
  }
  // Qt Charts draws no axis at all over a span much below 1e-12: values
  // closer than that share an axis of this span about their middle.
  constexpr double kFinestSpan = 1e-10;
  if (hi - lo < kFinestSpan) {
    const double middle = lo / 2 + hi / 2;
    lo = middle - kFinestSpan / 2;
    hi = middle + kFinestSpan / 2;
  }
  // (A fifth of each first: the difference of two huge values can overflow.)
  t.step = NiceStep(hi / 5 - lo / 5);
  // A step below what the values' own precision tells apart would give
  // ticks that round to one another: no finer than a few units of the
  // largest value's last place.
  const double largest = std::max(std::fabs(lo), std::fabs(hi));
  t.step = std::max(t.step, NiceStep(largest * 4 * std::numeric_limits<double>::epsilon()));
  // The first tick at or below lo (or, where that would overflow, the
  // first above it), and at least two ticks within the range.
  t.anchor = std::floor(lo / t.step) * t.step;
  if (!std::isfinite(t.anchor)) t.anchor = std::ceil(lo / t.step) * t.step;
  if (hi < t.anchor + 2 * t.step && std::isfinite(t.anchor + 2 * t.step)) {
    lo = std::min(lo, t.anchor);
    hi = t.anchor + 2 * t.step;
  }
  t.lo = lo;
  t.hi = hi;
  // As many decimals as the step has: 1, 2 or 5 times 10^e needs -e of
  // them. From a thousand million on, or below a ten-thousandth on one side
  // of 0, the labels read with an exponent, their mantissas to the step's
  // digit.
  const int step_digit = static_cast<int>(std::floor(std::log10(t.step) + 1e-9));
  const int top_digit = static_cast<int>(std::floor(std::log10(std::max(std::fabs(lo), std::fabs(hi)))));
  if (top_digit >= 9 || (top_digit < -4 && (lo > 0 || hi < 0))) {
    t.format = QStringLiteral("%.%1e").arg(std::clamp(top_digit - step_digit, 0, 17));
  } else {
    t.format = QStringLiteral("%.%1f").arg(std::clamp(-step_digit, 0, 30));
  }
  return t;
}

// What the charts are drawn from: per configuration, each run's trace kept
// compactly, and the values the charts need kept sorted as runs come in.
struct ExperimentCharts::Data {
  struct Config {
    Series series;
    // Every run's trace in the configuration's own x (generations for the
    // GA, evaluations for a climber), one after another; run r's points
    // are [trace_start[r], trace_start[r + 1]).
    std::vector<int64_t> trace_x;
    std::vector<float> trace_value;
    std::vector<std::size_t> trace_start{0};
    std::vector<int64_t> run_end;  // each run's last x
    int64_t max_end = -1;
    // The convergence grid: points 0, step, 2 step, ..., and the values of
    // the runs' best so far at each (runs [0, gridded) are in).
    int64_t step = 0;
    std::vector<SortedValues<float>> grid;
    std::size_t gridded = 0;

    SortedValues<double> finals;
    SortedValues<double> hits;
    int64_t runs = 0;
    int64_t max_evaluations = 0;

    bool ga() const { return series.method == SearchMethod::GA; }
    int64_t Population() const { return std::max<int32_t>(1, series.population_size); }
    // The x of an evaluation's number: for the GA the generations made when
    // it was made (0 for the first population's, g + 1 for generation g's),
    // so that the run's last evaluation gives its number of generations.
    int64_t XOf(int64_t evaluations) const {
      return ga() ? (evaluations + Population() - 1) / Population() - 1 : evaluations;
    }
  };

  std::vector<Config> configs;
  std::optional<double> target;
  // Convergence over generations when every configuration is a GA, else
  // over evaluations for all.
  bool over_generations = true;
  std::vector<float> grid_scratch;
  std::vector<double> scratch;

  // The chart's series, per configuration.
  std::vector<QLineSeries*> median, q1, q3;
  std::vector<QAreaSeries*> band;
  std::vector<QBoxPlotSeries*> box;
  std::vector<QScatterSeries*> strip;  // the final best values as points over each box
  std::vector<QScatterSeries*> rate;
  std::vector<QLineSeries*> interval;
  std::vector<QLineSeries*> ecdf;
  QLogValueAxis* convergence_x = nullptr;
  QValueAxis* convergence_y = nullptr;
  QBarCategoryAxis* final_x = nullptr;
  QValueAxis* final_y = nullptr;
  QCategoryAxis* success_x = nullptr;
  // The success axis's labels: the rate, the counts and the interval, or on
  // a small chart the rounded rate and the counts.
  QStringList success_labels, success_compact;
  QValueAxis* ecdf_x = nullptr;

  void PutInGrid(Config& c, std::size_t run);
  void UpdateGrid(Config& c);
};

// Adds run `run`'s best so far at every grid point from its first trace
// point to its end; before its first point and after its end it has no
// value, and takes no part in that point's quartiles.
void ExperimentCharts::Data::PutInGrid(Config& c, std::size_t run) {
  const std::size_t begin = c.trace_start[run], end = c.trace_start[run + 1];
  if (begin == end) return;
  const int64_t first = c.trace_x[begin];
  const int64_t last = std::min(c.run_end[run], c.max_end);
  std::size_t at = begin;
  for (int64_t i = std::max<int64_t>(0, (first + c.step - 1) / c.step); i * c.step <= last; ++i) {
    const int64_t x = i * c.step;
    while (at + 1 < end && c.trace_x[at + 1] <= x) ++at;
    c.grid[static_cast<std::size_t>(i)].pending.push_back(c.trace_value[at]);
  }
}

void ExperimentCharts::Data::UpdateGrid(Config& c) {
  if (c.max_end < 0) return;
  const int64_t step = GridStep(c.max_end);
  if (step != c.step) {
    // A longer run than any before needs a coarser grid: made anew.
    c.step = step;
    c.grid.clear();
    c.gridded = 0;
  }
  // A grid that only grows keeps its points: the runs before the longer one
  // ended before the new points, so they have no value there.
  c.grid.resize(static_cast<std::size_t>(c.max_end / c.step + 1));
  for (; c.gridded < c.run_end.size(); ++c.gridded) PutInGrid(c, c.gridded);
  for (SortedValues<float>& v : c.grid) v.Merge(grid_scratch);
}

ExperimentCharts::ExperimentCharts(QWidget* parent) : QWidget(parent), data_(new Data) {
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  for (int k = 0; k < kKinds; ++k) {
    auto* view = new QChartView(this);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(300, 200);  // four of them fit a 1024 × 768 screen with the window around them
    charts_[static_cast<std::size_t>(k)] = view;
    layout->addWidget(view, k / 2, k % 2);
  }
  layout->setRowStretch(0, 1);
  layout->setRowStretch(1, 1);
  layout->setColumnStretch(0, 1);
  layout->setColumnStretch(1, 1);
  Begin({}, std::nullopt);
}

ExperimentCharts::~ExperimentCharts() { delete data_; }

QList<QPointF> ExperimentCharts::FinalPoints(int config) const {
  const Data& d = *data_;
  if (config < 0 || static_cast<std::size_t>(config) >= d.strip.size()) return {};
  return d.strip[static_cast<std::size_t>(config)]->points();
}

void ExperimentCharts::Begin(const std::vector<Series>& configs, std::optional<double> target) {
  Data& d = *data_;
  d.configs.clear();
  for (const Series& s : configs) {
    Data::Config c;
    c.series = s;
    d.configs.push_back(std::move(c));
  }
  d.target = target;
  d.over_generations =
      std::all_of(configs.begin(), configs.end(), [](const Series& s) { return s.method == SearchMethod::GA; });
  d.median.clear();
  d.q1.clear();
  d.q3.clear();
  d.band.clear();
  d.box.clear();
  d.strip.clear();
  d.rate.clear();
  d.interval.clear();
  d.ecdf.clear();

  // Each chart made anew: an axis removed from a chart that has been shown
  // leaves its labels and title drawn (Qt Charts 6.4), over the new ones.
  for (QChartView* view : charts_) {
    auto* chart = new QChart;
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->legend()->setAlignment(Qt::AlignBottom);
    QFont title = chart->titleFont();
    title.setBold(true);
    chart->setTitleFont(title);
    QChart* old = view->chart();
    view->setChart(chart);
    delete old;
    connect(chart, &QChart::plotAreaChanged, this, &ExperimentCharts::FitTextsLater);
  }
  d.success_labels.clear();
  d.success_compact.clear();
  auto value_axis = [](QChart* chart, Qt::Alignment where, const QString& title) {
    auto* axis = new QValueAxis;
    axis->setTitleText(title);
    chart->addAxis(axis, where);
    return axis;
  };
  auto attach = [](QAbstractSeries* series, QChart* chart) {
    for (QAbstractAxis* axis : chart->axes()) series->attachAxis(axis);
  };
  const QString target_text = target ? Number(*target) : QString();

  // Convergence: the bands first, so that every median line lies on top.
  {
    QChart* chart = charts_[0]->chart();
    chart->setTitle(QStringLiteral("Median best so far (shaded: first to third quartile)"));
    // On a log scale: most of the climb happens in the first few
    // generations or evaluations, which a linear axis squeezes into its
    // first pixels.
    d.convergence_x = new QLogValueAxis;
    d.convergence_x->setTitleText(d.over_generations ? QStringLiteral("Generation (log scale)")
                                                     : QStringLiteral("Evaluations (log scale)"));
    d.convergence_x->setBase(10);
    d.convergence_x->setLabelFormat(QStringLiteral("%g"));
    d.convergence_x->setMinorTickCount(8);
    chart->addAxis(d.convergence_x, Qt::AlignBottom);
    d.convergence_y = value_axis(chart, Qt::AlignLeft, QStringLiteral("Best value so far"));
    for (const Series& s : configs) {
      auto* area = new QAreaSeries;
      auto* upper = new QLineSeries(area);
      auto* lower = new QLineSeries(area);
      area->setUpperSeries(upper);
      area->setLowerSeries(lower);
      area->setName(s.name + QStringLiteral(" Q1-Q3"));
      area->setColor(Translucent(s.color, 60));
      area->setBorderColor(Translucent(s.color, 110));
      chart->addSeries(area);
      attach(area, chart);
      HideFromLegend(chart, area);
      d.band.push_back(area);
      d.q1.push_back(lower);
      d.q3.push_back(upper);
    }
    for (std::size_t i = 0; i < configs.size(); ++i) {
      const Series& s = configs[i];
      auto* line = new QLineSeries;
      line->setName(s.name);
      line->setPen(LinePen(s.color, i));
      chart->addSeries(line);
      attach(line, chart);
      d.median.push_back(line);
    }
  }

  // Final best: one box per configuration, side by side.
  {
    QChart* chart = charts_[1]->chart();
    chart->setTitle(QStringLiteral("Final best value"));
    d.final_x = new QBarCategoryAxis;
    d.final_x->setTitleText(QStringLiteral("Configuration"));
    d.final_x->append(QStringLiteral("runs: none yet"));
    chart->addAxis(d.final_x, Qt::AlignBottom);
    d.final_y = value_axis(chart, Qt::AlignLeft, QStringLiteral("Best value"));
    for (const Series& s : configs) {
      auto* series = new QBoxPlotSeries;
      series->setName(s.name);
      series->setBrush(Translucent(s.color, 140));
      series->setPen(QPen(s.color.darker(150), 1.5));
      chart->addSeries(series);
      attach(series, chart);
      d.box.push_back(series);
    }
    // Each run's value as a point over its box: a box squeezed to a line
    // (most runs at the top) still shows how many runs are where.
    for (const Series& s : configs) {
      auto* points = new QScatterSeries;
      points->setName(s.name);
      points->setMarkerSize(5);
      points->setColor(Translucent(s.color.darker(130), 150));
      points->setBorderColor(Qt::transparent);
      chart->addSeries(points);
      attach(points, chart);
      for (QLegendMarker* marker : chart->legend()->markers(points)) marker->setVisible(false);
      d.strip.push_back(points);
    }
  }

  // Success rate: a point per configuration with its interval as an I.
  {
    QChart* chart = charts_[2]->chart();
    // Two lines, so that a narrow chart cuts neither.
    chart->setTitle(target ? QStringLiteral("Success rate (best value \u2265 %1)<br>with its 95\u00a0% Wilson interval").arg(target_text)
                           : QStringLiteral("Success rate: no target is set"));
    d.success_x = new QCategoryAxis;
    // Before the first experiment there is no configuration to name.
    if (!configs.empty()) d.success_x->setTitleText(QStringLiteral("Configuration"));
    d.success_x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionCenter);
    d.success_x->setGridLineVisible(false);
    const int n = std::max<int>(1, static_cast<int>(configs.size()));
    d.success_x->setRange(-0.5, n - 0.5);
    d.success_x->setStartValue(-0.5);
    chart->addAxis(d.success_x, Qt::AlignBottom);
    QValueAxis* y = value_axis(chart, Qt::AlignLeft, QStringLiteral("Share of runs at target"));
    FractionAxis(y);
    for (std::size_t i = 0; i < configs.size(); ++i) {
      const Series& s = configs[i];
      auto* interval = new QLineSeries;
      interval->setName(s.name + QStringLiteral(" 95 % interval"));
      interval->setPen(QPen(s.color, 2));
      chart->addSeries(interval);
      attach(interval, chart);
      HideFromLegend(chart, interval);
      d.interval.push_back(interval);
    }
    for (const Series& s : configs) {
      auto* point = new QScatterSeries;
      point->setName(s.name);
      point->setColor(s.color);
      point->setBorderColor(s.color.darker(150));
      point->setMarkerSize(12);
      chart->addSeries(point);
      attach(point, chart);
      d.rate.push_back(point);
    }
  }

  // ECDF of the evaluations to the target.
  {
    QChart* chart = charts_[3]->chart();
    chart->setTitle(target ? QStringLiteral("Runs at the target (best value \u2265 %1) by evaluations (ECDF)").arg(target_text)
                           : QStringLiteral("Runs at the target by evaluations: no target is set"));
    d.ecdf_x = value_axis(chart, Qt::AlignBottom, QStringLiteral("Evaluations"));
    QValueAxis* y = value_axis(chart, Qt::AlignLeft, QStringLiteral("Fraction of runs at the target"));
    FractionAxis(y);
    for (std::size_t i = 0; i < configs.size(); ++i) {
      const Series& s = configs[i];
      auto* line = new QLineSeries;
      line->setName(s.name);
      line->setPen(LinePen(s.color, i));
      chart->addSeries(line);
      attach(line, chart);
      d.ecdf.push_back(line);
    }
  }
  Refresh();
}

void ExperimentCharts::AddRun(int config, const experiment::RunRecord& record) {
  if (config < 0 || config >= static_cast<int>(data_->configs.size())) return;
  Data::Config& c = data_->configs[static_cast<std::size_t>(config)];
  // A value that is not a number has no place among sorted values: the
  // run has none there.
  for (const auto& [evaluations, value] : record.trace) {
    if (std::isnan(value)) continue;
    c.trace_x.push_back(c.XOf(evaluations));
    c.trace_value.push_back(value);
  }
  c.trace_start.push_back(c.trace_x.size());
  const int64_t end = c.XOf(record.evaluations);
  c.run_end.push_back(end);
  c.max_end = std::max(c.max_end, end);
  if (!std::isnan(record.best_value)) c.finals.pending.push_back(record.best_value);
  if (record.hit_evaluations) c.hits.pending.push_back(static_cast<double>(*record.hit_evaluations));
  ++c.runs;
  c.max_evaluations = std::max(c.max_evaluations, record.evaluations);
}

void ExperimentCharts::Refresh() {
  Data& d = *data_;
  const double inf = std::numeric_limits<double>::infinity();

  // Convergence.
  double x_min = inf, x_max = -inf, y_lo = inf, y_hi = -inf;
  for (std::size_t k = 0; k < d.configs.size(); ++k) {
    Data::Config& c = d.configs[k];
    d.UpdateGrid(c);
    QList<QPointF> median, q1, q3;
    for (std::size_t i = 0; i < c.grid.size(); ++i) {
      const std::vector<float>& v = c.grid[i].sorted;
      const int64_t gx = static_cast<int64_t>(i) * c.step;
      const double x = d.over_generations || !c.ga() ? static_cast<double>(gx)
                                                     : static_cast<double>((gx + 1) * c.Population());
      // Nothing at 0, which the log scale cannot show (no run's trace
      // starts there: a step has been made by its first point).
      if (v.empty() || x <= 0) continue;
      const double lo = QuantileOf(v, 0.25), mid = QuantileOf(v, 0.5), hi = QuantileOf(v, 0.75);
      median.append(QPointF(x, mid));
      q1.append(QPointF(x, lo));
      q3.append(QPointF(x, hi));
      x_min = std::min(x_min, x);
      x_max = std::max(x_max, x);
      y_lo = std::min(y_lo, lo);
      y_hi = std::max(y_hi, hi);
    }
    d.median[k]->replace(median);
    d.q1[k]->replace(q1);
    d.q3[k]->replace(q3);
  }
  if (x_min < x_max)
    d.convergence_x->setRange(x_min, x_max);
  else
    d.convergence_x->setRange(x_min < inf ? x_min : 1, x_min < inf ? x_min * 10 : 10);
  FitAxis(d.convergence_y, y_lo, y_hi);

  // Final best.
  y_lo = inf;
  y_hi = -inf;
  QStringList counts;
  bool same_count = true;
  for (std::size_t k = 0; k < d.configs.size(); ++k) {
    Data::Config& c = d.configs[k];
    c.finals.Merge(d.scratch);
    d.box[k]->clear();
    d.strip[k]->clear();
    counts << QString::number(c.runs);
    same_count = same_count && c.runs == d.configs[0].runs;
    if (c.finals.sorted.empty()) continue;
    const stats::Summary s = stats::Summarize(c.finals.sorted);
    d.box[k]->append(new QBoxSet(s.min, s.q1, s.median, s.q3, s.max, c.series.name));
    // The boxes share the one category side by side: this one's middle, and
    // a fixed spread (the golden ratio's steps) within a third of its width.
    const std::vector<double>& v = c.finals.sorted;
    const double n = static_cast<double>(d.configs.size()), middle = -0.5 + (static_cast<double>(k) + 0.5) / n;
    const std::size_t count = std::min<std::size_t>(v.size(), kMaxFinalPoints);
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(count));
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = count == v.size() ? i : i * (v.size() - 1) / std::max<std::size_t>(count - 1, 1);
      const double spread = std::fmod(static_cast<double>(i) * 0.6180339887498949, 1.0) - 0.5;
      points.append(QPointF(middle + spread * 0.3 / n, v[at]));
    }
    d.strip[k]->replace(points);
    // The axis takes in the finite values (an infinite one has no place on
    // it); with none, it stays at its unit range.
    const auto first = std::find_if(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
    const auto last = std::find_if(v.rbegin(), v.rend(), [](double x) { return std::isfinite(x); });
    if (first != v.end()) {
      y_lo = std::min(y_lo, *first);
      y_hi = std::max(y_hi, *last);
    }
  }
  QString runs_text;
  if (d.configs.empty() || (d.configs[0].runs == 0 && same_count))
    runs_text = QStringLiteral("runs: none yet");
  else if (same_count)
    runs_text = d.configs[0].runs == 1 ? QStringLiteral("1 run each") : QStringLiteral("%1 runs each").arg(d.configs[0].runs);
  else
    runs_text = QStringLiteral("runs: %1").arg(counts.join(QStringLiteral(" / ")));
  d.final_x->replace(d.final_x->at(0), runs_text);
  FitAxis(d.final_y, y_lo, y_hi);

  // Success rate and ECDF.
  int64_t e_max = 0;
  QStringList labels, compact;
  for (std::size_t k = 0; k < d.configs.size(); ++k) {
    Data::Config& c = d.configs[k];
    c.hits.Merge(d.scratch);
    QString label = QStringLiteral("\u2013"), short_label = label;
    if (!d.target || c.runs == 0) {
      d.rate[k]->clear();
      d.interval[k]->clear();
      d.ecdf[k]->clear();
    } else {
      const int64_t hits = static_cast<int64_t>(c.hits.sorted.size());
      const double p = static_cast<double>(hits) / static_cast<double>(c.runs);
      const stats::Interval w = stats::WilsonInterval(hits, c.runs);
      const double x = static_cast<double>(k), cap = 0.08;
      d.rate[k]->replace(QList<QPointF>{QPointF(x, p)});
      d.interval[k]->replace(QList<QPointF>{QPointF(x - cap, w.lower), QPointF(x + cap, w.lower), QPointF(x, w.lower),
                                            QPointF(x, w.upper), QPointF(x - cap, w.upper), QPointF(x + cap, w.upper)});
      label = QStringLiteral("%1\u00a0% (%2/%3)<br>95\u00a0%: %4\u2013%5\u00a0%")
                  .arg(100 * p, 0, 'f', 1)
                  .arg(hits)
                  .arg(c.runs)
                  .arg(100 * w.lower, 0, 'f', 1)
                  .arg(100 * w.upper, 0, 'f', 1);
      // A small chart has room below its plot for one line: the rate as
      // the summary rounds it, and the counts.
      short_label = QStringLiteral("%1\u00a0% (%2/%3)").arg(std::lround(100 * p)).arg(hits).arg(c.runs);
      // The ECDF's steps: at each distinct hit count the fraction of all
      // the configuration's runs that had reached the target by then.
      QList<QPointF> steps;
      steps.append(QPointF(0, 0));
      const std::vector<double>& h = c.hits.sorted;
      const double n = static_cast<double>(c.runs);
      double below = 0;
      for (std::size_t i = 0; i < h.size();) {
        std::size_t j = i;
        while (j < h.size() && h[j] == h[i]) ++j;
        steps.append(QPointF(h[i], below / n));
        below = static_cast<double>(j);
        steps.append(QPointF(h[i], below / n));
        i = j;
      }
      steps.append(QPointF(static_cast<double>(c.max_evaluations), below / n));
      d.ecdf[k]->replace(steps);
    }
    e_max = std::max(e_max, c.max_evaluations);
    // The axis names each point's figures (the legend its configuration);
    // an axis's labels must differ, so equal figures differ by invisible spaces.
    while (labels.contains(label)) label += QChar(0x200B);
    while (compact.contains(short_label)) short_label += QChar(0x200B);
    labels << label;
    compact << short_label;
  }
  for (const QString& label : d.success_x->categoriesLabels()) d.success_x->remove(label);
  for (int k = 0; k < labels.size(); ++k) d.success_x->append(labels[k], k + 0.5);
  d.success_labels = labels;
  d.success_compact = compact;
  FitTexts();
  SetRange(d.ecdf_x, 0, e_max > 0 ? static_cast<double>(e_max) : 1.0);
}

void ExperimentCharts::FitTextsLater() {
  if (fit_pending_) return;
  fit_pending_ = true;
  QTimer::singleShot(0, this, [this] { FitTexts(); });
}

// Each title broken into lines that fit where Qt Charts puts it, which
// otherwise cuts it short with "...": the chart's title within the chart,
// an axis's title along the plot, a success label within its category.
// (A text's whole form is kept aside the first time; the charts set their
// titles once, in Begin.)
void ExperimentCharts::FitTexts() {
  fit_pending_ = false;
  static const char* kWhole = "allelonWholeText";
  auto whole = [](QObject* o, const QString& now) {
    if (!o->property(kWhole).isValid()) o->setProperty(kWhole, now);
    return o->property(kWhole).toString();
  };
  for (QChartView* view : charts_) {
    QChart* chart = view->chart();
    const QRectF plot = chart->plotArea();
    if (plot.width() < 10 || plot.height() < 10) continue;  // not laid out yet
    const qreal room = chart->size().width() - chart->margins().left() - chart->margins().right() - 16;
    const QString title = WrapToWidth(whole(chart, chart->title()), chart->titleFont(), room);
    if (title != chart->title()) chart->setTitle(title);
    for (QAbstractAxis* axis : chart->axes()) {
      if (axis->titleText().isEmpty() && !axis->property(kWhole).isValid()) continue;
      const qreal length = (axis->orientation() == Qt::Horizontal ? plot.width() : plot.height()) - 8;
      const QString text = WrapToWidth(whole(axis, axis->titleText()), axis->titleFont(), length);
      if (text != axis->titleText()) axis->setTitleText(text);
    }
  }
  Data& d = *data_;
  if (d.success_x && !d.success_labels.isEmpty()) {
    const QChart* chart = charts_[static_cast<int>(Kind::Success)]->chart();
    // Qt Charts gives a label a little less than its category's width.
    const qreal width = chart->plotArea().width() / d.success_labels.size() - 20;
    const QStringList& wanted = chart->size().height() >= kRoomyHeight ? d.success_labels : d.success_compact;
    const QStringList now = d.success_x->categoriesLabels();
    if (width > 10 && now.size() == wanted.size()) {
      for (qsizetype k = 0; k < now.size(); ++k) {
        const QString text = WrapToWidth(wanted[k], d.success_x->labelsFont(), width);
        if (text != now[k]) d.success_x->replaceLabel(now[k], text);
      }
    }
  }
}

namespace {

// The size a chart is exported at: its view's, and no smaller than a figure needs.
QSize ExportSize(const QChartView* view) {
  return view->size().expandedTo(QSize(kExportWidth, kExportHeight));
}

// The chart laid out at `size` now, as its view lays it out when shown.
void LayOut(QChartView* view, QSize size) {
  view->chart()->resize(size);
  if (QGraphicsLayout* layout = view->chart()->layout()) layout->activate();
}

}  // namespace

void ExperimentCharts::LayOutForExport(Kind kind, bool for_export) const {
  QChartView* view = chart(kind);
  const QSize size = for_export ? ExportSize(view) : view->size();
  // Twice: the titles' lines change the plot's size, which the axes' titles follow.
  for (int pass = 0; pass < 2; ++pass) {
    LayOut(view, size);
    const_cast<ExperimentCharts*>(this)->FitTexts();
  }
  LayOut(view, size);
}

QByteArray ExperimentCharts::PngBytes(Kind kind) const {
  QChartView* view = chart(kind);
  LayOutForExport(kind, true);
  const QSize size = ExportSize(view);
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    view->scene()->render(&painter, QRectF(QPointF(0, 0), size), QRectF(QPointF(0, 0), size), Qt::IgnoreAspectRatio);
  }
  LayOutForExport(kind, false);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

QByteArray ExperimentCharts::SvgBytes(Kind kind) const {
  QChartView* view = chart(kind);
  LayOutForExport(kind, true);
  const QByteArray bytes = ChartSvgBytes(view, QStringLiteral("Allelon experiment"),
                                         view->chart()->title().replace(QStringLiteral("<br>"), QStringLiteral(" ")),
                                         ExportSize(view));
  LayOutForExport(kind, false);
  return bytes;
}

}  // namespace allelon::ui
