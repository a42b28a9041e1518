// The experiment window's charts, fed runs made by hand: the quartiles of the
// best so far on the grid, the boxes of the final values, the success rates
// with their Wilson intervals, the ECDF's steps; a new experiment empties
// them, and each chart makes a PNG and an SVG that load.
#include <QAreaSeries>
#include <QBoxPlotSeries>
#include <QBoxSet>
#include <QChart>
#include <QChartView>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QImage>
#include <QLineSeries>
#include <QScatterSeries>
#include <QSvgRenderer>
#include <QValueAxis>
#include <QTest>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>

#include "core/settings.h"
#include "experiment/experiment.h"
#include "ui/experiment_charts.h"

using namespace allelon;
using namespace allelon::ui;
using Kind = ExperimentCharts::Kind;
using Series = ExperimentCharts::Series;

namespace {

experiment::RunRecord Record(std::vector<std::pair<int64_t, float>> trace, int64_t evaluations,
                             std::optional<int64_t> hit = std::nullopt, float best = 0) {
  experiment::RunRecord r;
  r.trace = std::move(trace);
  r.evaluations = evaluations;
  r.hit_evaluations = hit;
  r.best_value = best != 0 ? best : (r.trace.empty() ? 0 : r.trace.back().second);
  return r;
}

Series Config(const char* name, SearchMethod method = SearchMethod::GA, int pop = 10) {
  return Series{QString::fromUtf8(name), QColor(200, 40, 40), method, pop};
}

template <class T>
T* Find(const ExperimentCharts& charts, Kind kind, const QString& name) {
  for (QAbstractSeries* s : charts.chart(kind)->chart()->series()) {
    if (s->name() == name) {
      if (auto* typed = qobject_cast<T*>(s)) return typed;
    }
  }
  return nullptr;
}

// The y at x of a series' points (NaN when no point is there).
double YAt(const QList<QPointF>& points, double x) {
  for (const QPointF& p : points)
    if (p.x() == x) return p.y();
  return std::nan("");
}

// The texts a chart shows now, each with where it is in the scene.
struct ShownText {
  QString text;
  QRectF at;
};
std::vector<ShownText> ShownTexts(QChartView* view) {
  std::vector<ShownText> texts;
  for (QGraphicsItem* item : view->scene()->items()) {
    auto* t = dynamic_cast<QGraphicsTextItem*>(item);
    if (t && t->isVisible() && !t->toPlainText().isEmpty()) texts.push_back({t->toPlainText(), t->sceneBoundingRect()});
  }
  return texts;
}

// The labels of the value axis left of the plot, top to bottom.
QStringList LeftAxisLabels(QChartView* view) {
  const QRectF plot = view->chart()->plotArea();
  std::vector<ShownText> labels;
  for (const ShownText& t : ShownTexts(view)) {
    bool number = false;
    t.text.toDouble(&number);
    if (number && t.at.right() <= plot.left() + 1) labels.push_back(t);
  }
  std::sort(labels.begin(), labels.end(), [](const ShownText& a, const ShownText& b) { return a.at.top() < b.at.top(); });
  QStringList out;
  for (const ShownText& t : labels) out << t.text;
  return out;
}

struct RunIn {
  int config;
  experiment::RunRecord record;
};

}  // namespace

class ExperimentChartsTest : public QObject {
  Q_OBJECT
 private slots:
  void convergenceQuartilesOnTheGrid();
  void finalBestBoxes();
  void finalBestPointsOverTheBox();
  void successRateAndEcdf();
  void withoutTargetTheSuccessChartsStayEmpty();
  void beginClearsEverything();
  void pngAndSvgLoad();
  void axisLabelsDiffer_data();
  void axisLabelsDiffer();
  void axisTicksOfAnyRange_data();
  void axisTicksOfAnyRange();
  void aNewExperimentDrawsOnlyItsOwnAxes();
  void realRunsOfTwoSelections();
};

// Before a run's first trace point and after its end the run has no value:
// it is left out of that grid point's quartiles, and a point no run reaches
// is not drawn. Each case is fed with a redraw after every run and with one
// redraw at the end; both must show the same.
void ExperimentChartsTest::convergenceQuartilesOnTheGrid() {
  struct Expect {
    double x, q1, median, q3;
  };
  struct Case {
    const char* name;
    std::vector<Series> configs;
    std::vector<RunIn> runs;
    int config;  // the one checked
    qsizetype points;
    std::vector<Expect> expect;
    std::vector<double> absent;
  };
  const std::vector<Case> cases = {
      {"GA over generations, a run whose trace starts later",
       {Config("A")},
       {{0, Record({{20, 5}, {40, 7}}, 60)}, {0, Record({{20, 3}, {30, 8}}, 60)}, {0, Record({{40, 6}}, 60)}},
       0,
       5,
       {{1, 3.5, 4, 4.5}, {2, 5.75, 6.5, 7.25}, {3, 6.5, 7, 7.5}, {5, 6.5, 7, 7.5}},
       {0}},
      {"climber over evaluations, every fifth on a budget of 1000",
       {Config("A", SearchMethod::RMHC)},
       {{0, Record({{1, 2}, {7, 4}, {500, 9}}, 1000)}, {0, Record({{3, 1}, {12, 5}}, 1000)}, {0, Record({{2, 3}}, 1000)}},
       0,
       200,
       {{5, 1.5, 2, 2.5}, {10, 2, 3, 3.5}, {495, 3.5, 4, 4.5}, {500, 4, 5, 7}, {1000, 4, 5, 7}},
       {0, 1, 7}},
      {"a GA beside a climber: the GA's generations as evaluations",
       {Config("A", SearchMethod::GA, 10), Config("B", SearchMethod::SAHC)},
       {{1, Record({{4, 2}}, 50)}, {0, Record({{20, 5}, {40, 7}}, 60)}},
       0,
       5,
       {{20, 5, 5, 5}, {30, 5, 5, 5}, {40, 7, 7, 7}, {60, 7, 7, 7}},
       {10, 1, 2}},
      {"a run that ended earlier is left out after its end",
       {Config("A")},
       {{0, Record({{20, 1}}, 30)}, {0, Record({{20, 3}}, 60)}},
       0,
       5,
       {{1, 1.5, 2, 2.5}, {2, 1.5, 2, 2.5}, {3, 3, 3, 3}, {5, 3, 3, 3}},
       {0, 6}},
      {"a trace value that is not a number is no value",
       {Config("A")},
       {{0, Record({{20, std::nanf("")}}, 40)}, {0, Record({{20, 4}}, 40)}, {0, Record({{20, 2}}, 40)}},
       0,
       3,
       {{1, 2.5, 3, 3.5}, {3, 2.5, 3, 3.5}},
       {0}},
      {"a longer run coarsens the grid",
       {Config("A", SearchMethod::NAHC)},
       {{0, Record({{3, 2}}, 400)}, {0, Record({{5, 4}, {900, 6}}, 1000)}},
       0,
       200,
       {{5, 2.5, 3, 3.5}, {400, 2.5, 3, 3.5}, {405, 4, 4, 4}, {900, 6, 6, 6}},
       {3, 401}},
  };
  for (const Case& c : cases) {
    for (const bool each : {true, false}) {
      const QByteArray what = QByteArray(c.name) + (each ? " (redrawn after each run)" : "");
      ExperimentCharts charts;
      charts.Begin(c.configs, std::nullopt);
      for (const RunIn& r : c.runs) {
        charts.AddRun(r.config, r.record);
        if (each) charts.Refresh();
      }
      charts.Refresh();
      const QString name = c.configs[static_cast<std::size_t>(c.config)].name;
      auto* median = Find<QLineSeries>(charts, Kind::Convergence, name);
      auto* band = Find<QAreaSeries>(charts, Kind::Convergence, name + QStringLiteral(" Q1-Q3"));
      QVERIFY2(median && band, what);
      const QList<QPointF> m = median->points(), lo = band->lowerSeries()->points(), hi = band->upperSeries()->points();
      QVERIFY2(m.size() == c.points, what + " has " + QByteArray::number(m.size()) + " points");
      QVERIFY2(lo.size() == c.points && hi.size() == c.points, what);
      for (const Expect& e : c.expect) {
        const QByteArray at = what + " at " + QByteArray::number(e.x);
        QVERIFY2(YAt(m, e.x) == e.median, at + ": median " + QByteArray::number(YAt(m, e.x)));
        QVERIFY2(YAt(lo, e.x) == e.q1, at + ": Q1 " + QByteArray::number(YAt(lo, e.x)));
        QVERIFY2(YAt(hi, e.x) == e.q3, at + ": Q3 " + QByteArray::number(YAt(hi, e.x)));
      }
      for (const double x : c.absent) QVERIFY2(std::isnan(YAt(m, x)), what + " draws x = " + QByteArray::number(x));
    }
  }
}

void ExperimentChartsTest::finalBestBoxes() {
  ExperimentCharts charts;
  charts.Begin({Config("A"), Config("B"), Config("C")}, 100.0);
  const std::vector<RunIn> runs = {{0, Record({}, 10, {}, 4)},  {1, Record({}, 10, {}, 5)}, {0, Record({}, 10, {}, 1)},
                                   {0, Record({}, 10, {}, 10)}, {0, Record({}, 10, {}, 2)}, {0, Record({}, 10, {}, 3)}};
  for (const RunIn& r : runs) charts.AddRun(r.config, r.record);
  charts.Refresh();
  const std::map<QString, std::vector<double>> expected = {{"A", {1, 2, 3, 4, 10}}, {"B", {5, 5, 5, 5, 5}}, {"C", {}}};
  for (const auto& [name, five] : expected) {
    auto* series = Find<QBoxPlotSeries>(charts, Kind::FinalBest, name);
    QVERIFY2(series, qPrintable(name));
    QCOMPARE(series->count(), five.empty() ? 0 : 1);
    if (five.empty()) continue;
    const QBoxSet* set = series->boxSets()[0];
    const int which[] = {QBoxSet::LowerExtreme, QBoxSet::LowerQuartile, QBoxSet::Median, QBoxSet::UpperQuartile,
                         QBoxSet::UpperExtreme};
    for (int i = 0; i < 5; ++i) QCOMPARE(set->at(which[i]), five[static_cast<std::size_t>(i)]);
  }
}

// The rate as a point with its 95 % Wilson interval drawn through it; the
// ECDF of the hits over all the configuration's runs, below 1 when some
// missed.
void ExperimentChartsTest::successRateAndEcdf() {
  struct Case {
    const char* name;
    std::vector<std::optional<int64_t>> hits;  // one run each, 50 evaluations
    double rate, lower, upper;
    QList<QPointF> ecdf;
  };
  const std::vector<Case> cases = {
      {"three of four, two on the same evaluation",
       {30, 10, std::nullopt, 30},
       0.75,
       0.3006418400969081,
       0.954412739704631,
       {{0, 0}, {10, 0}, {10, 0.25}, {30, 0.25}, {30, 0.75}, {50, 0.75}}},
      {"none of three", {std::nullopt, std::nullopt, std::nullopt}, 0, 0, 0.5614970356393196, {{0, 0}, {50, 0}}},
      {"both of two", {20, 50}, 1, 0.3423802239546494, 1, {{0, 0}, {20, 0}, {20, 0.5}, {50, 0.5}, {50, 1}, {50, 1}}},
  };
  std::vector<Series> configs;
  for (const Case& c : cases) configs.push_back(Config(c.name));
  ExperimentCharts charts;
  charts.Begin(configs, 5.0);
  // The configurations' runs interleaved.
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t k = 0; k < cases.size(); ++k) {
      if (i < cases[k].hits.size()) charts.AddRun(static_cast<int>(k), Record({}, 50, cases[k].hits[i]));
    }
  }
  charts.Refresh();
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    auto* point = Find<QScatterSeries>(charts, Kind::Success, c.name);
    auto* interval = Find<QLineSeries>(charts, Kind::Success, QString::fromUtf8(c.name) + QStringLiteral(" 95 % interval"));
    auto* ecdf = Find<QLineSeries>(charts, Kind::Ecdf, c.name);
    QVERIFY2(point && interval && ecdf, c.name);
    QCOMPARE(point->points(), QList<QPointF>{QPointF(static_cast<double>(k), c.rate)});
    double lo = 2, hi = -1;
    for (const QPointF& p : interval->points()) {
      QVERIFY2(std::fabs(p.x() - static_cast<double>(k)) < 0.2, c.name);
      lo = std::min(lo, p.y());
      hi = std::max(hi, p.y());
    }
    QVERIFY2(std::fabs(lo - c.lower) < 1e-9 && std::fabs(hi - c.upper) < 1e-9,
             qPrintable(QStringLiteral("%1: %2..%3").arg(c.name).arg(lo, 0, 'g', 12).arg(hi, 0, 'g', 12)));
    QCOMPARE(ecdf->points(), c.ecdf);
  }
}

void ExperimentChartsTest::withoutTargetTheSuccessChartsStayEmpty() {
  ExperimentCharts charts;
  charts.Begin({Config("A"), Config("B")}, std::nullopt);
  charts.AddRun(1, Record({{20, 3}}, 60));
  charts.AddRun(0, Record({{20, 4}}, 60));
  charts.Refresh();
  for (const Kind kind : {Kind::Success, Kind::Ecdf}) {
    QChart* chart = charts.chart(kind)->chart();
    const QString title = chart->title().replace(QStringLiteral("<br>"), QStringLiteral(" "));  // as wrapped to fit
    QVERIFY2(title.contains(QStringLiteral("no target is set")), qPrintable(title));
    QVERIFY(Find<QXYSeries>(charts, kind, QStringLiteral("A")) && Find<QXYSeries>(charts, kind, QStringLiteral("B")));
    for (QAbstractSeries* s : chart->series()) QVERIFY2(qobject_cast<QXYSeries*>(s)->points().isEmpty(), qPrintable(s->name()));
  }
  QCOMPARE(Find<QLineSeries>(charts, Kind::Convergence, QStringLiteral("B"))->points().size(), 5);
}

void ExperimentChartsTest::beginClearsEverything() {
  ExperimentCharts charts;
  charts.Begin({Config("A"), Config("B", SearchMethod::RMHC)}, 1.0);
  charts.AddRun(0, Record({{20, 3}}, 60, 20));
  charts.AddRun(1, Record({{5, 3}}, 100, 5));
  charts.Refresh();
  charts.Begin({Config("C")}, 1.0);
  for (int k = 0; k < ExperimentCharts::kKinds; ++k) {
    for (QAbstractSeries* s : charts.chart(static_cast<Kind>(k))->chart()->series()) {
      QVERIFY2(s->name().startsWith(QLatin1Char('C')), qPrintable(s->name()));
      if (auto* xy = qobject_cast<QXYSeries*>(s)) QVERIFY2(xy->points().isEmpty(), qPrintable(s->name()));
      if (auto* area = qobject_cast<QAreaSeries*>(s)) QVERIFY(area->upperSeries()->points().isEmpty());
      if (auto* box = qobject_cast<QBoxPlotSeries*>(s)) QCOMPARE(box->count(), 0);
    }
  }
  // The new experiment starts from nothing: one run gives its own values.
  charts.AddRun(0, Record({{20, 8}}, 40, 20, 8));
  charts.Refresh();
  QCOMPARE(Find<QLineSeries>(charts, Kind::Convergence, QStringLiteral("C"))->points(),
           (QList<QPointF>{{1, 8}, {2, 8}, {3, 8}}));
  QCOMPARE(Find<QScatterSeries>(charts, Kind::Success, QStringLiteral("C"))->points(), QList<QPointF>{QPointF(0, 1)});
}

// Nine runs of ten at the top squeeze A's box to a line; the points show
// them all, spread sideways within A's half of the category, and B's in
// its half.
void ExperimentChartsTest::finalBestPointsOverTheBox() {
  ExperimentCharts charts;
  charts.Begin({Config("A"), Config("B")}, std::nullopt);
  for (int i = 0; i < 9; ++i) charts.AddRun(0, Record({{20, 9}}, 60));
  charts.AddRun(0, Record({{20, 4}}, 60));
  charts.AddRun(1, Record({{20, 5}}, 60));
  charts.Refresh();
  const QList<QPointF> a = charts.FinalPoints(0), b = charts.FinalPoints(1);
  QCOMPARE(a.size(), 10);
  QCOMPARE(b.size(), 1);
  QCOMPARE(std::count_if(a.begin(), a.end(), [](const QPointF& p) { return p.y() == 9; }), 9);
  QSet<double> xs;
  for (const QPointF& p : a) {
    QVERIFY(p.x() > -0.5 && p.x() < 0);
    xs.insert(p.x());
  }
  QCOMPARE(xs.size(), 10);  // no two on top of each other
  QVERIFY(b[0].x() > 0 && b[0].x() < 0.5);
  QCOMPARE(b[0].y(), 5.0);
}

void ExperimentChartsTest::pngAndSvgLoad() {
  ExperimentCharts charts;
  charts.resize(1100, 800);
  charts.Begin({Config("A"), Config("B")}, 5.0);
  charts.AddRun(0, Record({{20, 3}, {40, 6}}, 60, 40));
  charts.AddRun(1, Record({{20, 4}}, 60));
  charts.Refresh();
  for (int k = 0; k < ExperimentCharts::kKinds; ++k) {
    const Kind kind = static_cast<Kind>(k);
    const QImage image = QImage::fromData(charts.PngBytes(kind), "PNG");
    QVERIFY2(!image.isNull(), qPrintable(QString::number(k)));
    QVERIFY(image.width() >= 200 && image.height() >= 150);
    QSvgRenderer svg(charts.SvgBytes(kind));
    QVERIFY2(svg.isValid(), qPrintable(QString::number(k)));
    QVERIFY(svg.defaultSize().width() >= 200);
  }
}

// Real runs of the default settings, roulette against tournament: the
// median never falls (every run counts from the first generation on), the
// ECDF climbs to the share of runs that reached the target, and the points
// agree with the records. With ALLELON_EXPCHARTS_PNG set the whole widget
// is saved there, to be looked at.
void ExperimentChartsTest::realRunsOfTwoSelections() {
  experiment::Plan plan;
  const std::pair<const char*, SelectionMethod> selections[] = {{"A: selection=roulette", SelectionMethod::Roulette},
                                                                {"B: selection=tournament", SelectionMethod::Tournament}};
  std::vector<Series> series;
  for (const auto& [name, selection] : selections) {
    experiment::Configuration c;
    c.name = name;
    c.panel.selection = selection;
    c.target = 243;
    plan.configs.push_back(c);
    plan.problem_settings.push_back(ReadRunSettings(c.panel).problem);
    series.push_back(Series{QString::fromUtf8(name), series.empty() ? QColor(0, 90, 200) : QColor(220, 90, 0),
                            SearchMethod::GA, plan.problem_settings.back().population_size});
  }
  plan.runs = 200;
  plan.keep_traces = true;
  ExperimentCharts charts;
  charts.resize(1100, 800);
  charts.Begin(series, 243.0);
  std::vector<int64_t> hits(2, 0);
  experiment::Run(
      plan, 2, {},
      [&](int64_t index, experiment::RunRecord&& r) {
        hits[static_cast<std::size_t>(r.config)] += r.hit_evaluations ? 1 : 0;
        charts.AddRun(r.config, r);
        if (index % 50 == 0) charts.Refresh();
      },
      {});
  charts.Refresh();
  for (std::size_t k = 0; k < 2; ++k) {
    const QString name = series[k].name;
    const QList<QPointF> median = Find<QLineSeries>(charts, Kind::Convergence, name)->points();
    QVERIFY(!median.isEmpty());
    for (qsizetype i = 1; i < median.size(); ++i) QVERIFY2(median[i].y() >= median[i - 1].y(), qPrintable(name));
    const QList<QPointF> ecdf = Find<QLineSeries>(charts, Kind::Ecdf, name)->points();
    for (qsizetype i = 1; i < ecdf.size(); ++i) QVERIFY(ecdf[i].y() >= ecdf[i - 1].y() && ecdf[i].x() >= ecdf[i - 1].x());
    QCOMPARE(ecdf.back().y(), hits[k] / 200.0);
    QCOMPARE(Find<QScatterSeries>(charts, Kind::Success, name)->points()[0].y(), hits[k] / 200.0);
  }
  const QByteArray path = qgetenv("ALLELON_EXPCHARTS_PNG");
  if (!path.isEmpty()) {
    charts.show();
    QVERIFY(QTest::qWaitForWindowExposed(&charts));
    QVERIFY(charts.grab().save(QString::fromLocal8Bit(path)));
  }
}

// The final best chart's value axis, for final values of every kind of
// range: labels at two ticks at least, no two neighbours alike (a range of a few
// units in the last place once read "243.055" four times), and every value
// inside the axis. Values that are not numbers or are infinite draw nothing
// there, and nothing fails.
void ExperimentChartsTest::axisLabelsDiffer_data() {
  QTest::addColumn<std::vector<float>>("values");
  auto ulps = [](float v, int n) {
    std::vector<float> out{v};
    for (int i = 0; i < n; ++i) out.push_back(std::nextafter(out.back(), INFINITY));
    return out;
  };
  const float inf = INFINITY;
  QTest::newRow("a few units in the last place at 243.055") << ulps(243.05501f, 3);
  QTest::newRow("one unit in the last place") << ulps(243.05501f, 1);
  QTest::newRow("one value") << std::vector<float>(5, 243.05501f);
  QTest::newRow("zero only") << std::vector<float>{0, 0};
  QTest::newRow("a wide range") << std::vector<float>{206.84697f, 243.05501f};
  QTest::newRow("huge") << std::vector<float>{1e30f, 3e30f};
  QTest::newRow("huge, one unit apart") << ulps(1e30f, 1);
  QTest::newRow("the largest floats") << std::vector<float>{-FLT_MAX, FLT_MAX};
  QTest::newRow("negative and narrow") << std::vector<float>{-0.005f, -0.0049f};
  QTest::newRow("negative and wide") << std::vector<float>{-1e6f, -3};
  QTest::newRow("tiny") << std::vector<float>{1e-7f, 3e-7f};
  QTest::newRow("across zero") << std::vector<float>{-1e-3f, 2e-3f};
  QTest::newRow("the smallest floats") << std::vector<float>{FLT_TRUE_MIN, 3 * FLT_TRUE_MIN};
  QTest::newRow("tinier than an axis spans") << std::vector<float>{1e-20f, 3e-20f};
  QTest::newRow("infinite and finite") << std::vector<float>{inf, 1};
  QTest::newRow("minus infinity only") << std::vector<float>{-inf, -inf};
  QTest::newRow("not a number") << std::vector<float>{NAN, NAN};
}
void ExperimentChartsTest::axisLabelsDiffer() {
  QFETCH(std::vector<float>, values);
  ExperimentCharts charts;
  charts.resize(900, 700);
  charts.Begin({Config("A")}, std::nullopt);
  for (const float v : values) charts.AddRun(0, Record({{10, v}}, 20, std::nullopt, v));
  charts.Refresh();
  charts.show();
  QVERIFY(QTest::qWaitForWindowExposed(&charts));
  QChartView* view = charts.chart(Kind::FinalBest);
  QTRY_VERIFY_WITH_TIMEOUT(LeftAxisLabels(view).size() >= 2, 20000);  // once laid out
  const QStringList labels = LeftAxisLabels(view);
  QVERIFY2(labels.size() >= 2, qPrintable(labels.join(QStringLiteral(" | "))));
  for (qsizetype i = 1; i < labels.size(); ++i)
    QVERIFY2(labels[i] != labels[i - 1], qPrintable(labels.join(QStringLiteral(" | "))));
  auto* axis = qobject_cast<QValueAxis*>(view->chart()->axes(Qt::Vertical).value(0));
  QVERIFY(axis);
  for (const float v : values) {
    if (std::isfinite(v)) QVERIFY2(axis->min() <= v && v <= axis->max(), qPrintable(QString::number(v)));
  }
  // Beside an infinite value, the finite ones still set the axis.
  if (values == std::vector<float>{INFINITY, 1}) QVERIFY(axis->max() - axis->min() < 1);
}

// The ticks of ranges no run's floats reach: each label differs from the
// next, there are a few of them, and they read as the values they mark.
void ExperimentChartsTest::axisTicksOfAnyRange_data() {
  QTest::addColumn<double>("lo");
  QTest::addColumn<double>("hi");
  QTest::newRow("one unit in the last place of a double") << 243.055 << std::nextafter(243.055, 1e9);
  QTest::newRow("the widest") << -DBL_MAX << DBL_MAX;
  QTest::newRow("near the largest") << DBL_MAX / 2 << DBL_MAX;
  QTest::newRow("subnormal") << 1e-310 << 3e-310;
  QTest::newRow("millions of evaluations") << 0.0 << 12000000.0;
  QTest::newRow("reversed") << 5.0 << 1.0;
  QTest::newRow("infinite") << -double(INFINITY) << double(INFINITY);
  QTest::newRow("not a number") << double(NAN) << 1.0;
}
void ExperimentChartsTest::axisTicksOfAnyRange() {
  QFETCH(double, lo);
  QFETCH(double, hi);
  const AxisTicks t = AxisTicksFor(lo, hi);
  QVERIFY(std::isfinite(t.lo) && std::isfinite(t.hi) && t.lo < t.hi);
  QVERIFY(t.step > 0 && std::isfinite(t.step));
  QStringList labels;
  for (int k = 0; k < 100; ++k) {
    const double v = t.anchor + k * t.step;
    if (v > t.hi) break;
    if (v < t.lo) continue;
    labels << QString::asprintf(t.format.toLatin1().constData(), v);
    QVERIFY2(std::fabs(labels.back().toDouble() - v) <= t.step / 2, qPrintable(labels.join(" | ")));
  }
  QVERIFY2(labels.size() >= 2 && labels.size() <= 12, qPrintable(labels.join(" | ") + " " + t.format));
  for (qsizetype i = 1; i < labels.size(); ++i) QVERIFY2(labels[i] != labels[i - 1], qPrintable(labels.join(" | ")));
}

// A second experiment in a window already shown: each chart shows its own
// axes only, none of the first experiment's titles or labels left behind.
void ExperimentChartsTest::aNewExperimentDrawsOnlyItsOwnAxes() {
  ExperimentCharts charts;
  charts.resize(1000, 700);
  charts.show();
  QVERIFY(QTest::qWaitForWindowExposed(&charts));
  charts.Begin({Config("A")}, 5.0);
  charts.AddRun(0, Record({{20, 3}}, 60, 20));
  charts.Refresh();
  QCoreApplication::processEvents();
  charts.Begin({Config("C", SearchMethod::RMHC)}, 5.0);
  charts.AddRun(0, Record({{5, 1000}}, 100, 5));
  charts.Refresh();
  QCoreApplication::processEvents();
  auto count = [&](Kind kind, const QString& text) {
    int n = 0;
    for (const ShownText& t : ShownTexts(charts.chart(kind))) n += t.text == text;
    return n;
  };
  // The new texts once the charts are laid out (a few turns of the event
  // loop on a loaded machine), then none of the old ones.
  QTRY_COMPARE_WITH_TIMEOUT(count(Kind::Convergence, QStringLiteral("Evaluations (log scale)")), 1, 20000);
  QTRY_COMPARE_WITH_TIMEOUT(count(Kind::Convergence, QStringLiteral("Best value so far")), 1, 20000);
  QTRY_COMPARE_WITH_TIMEOUT(count(Kind::FinalBest, QStringLiteral("1 run each")), 1, 20000);
  QTRY_COMPARE_WITH_TIMEOUT(count(Kind::FinalBest, QStringLiteral("Best value")), 1, 20000);
  QTRY_COMPARE_WITH_TIMEOUT(count(Kind::Ecdf, QStringLiteral("Evaluations")), 1, 20000);
  QTRY_VERIFY_WITH_TIMEOUT(LeftAxisLabels(charts.chart(Kind::FinalBest)).contains(QStringLiteral("1000")), 20000);
  QCOMPARE(count(Kind::Convergence, QStringLiteral("Generation (log scale)")), 0);
  QCOMPARE(count(Kind::FinalBest, QStringLiteral("runs: none yet")), 0);
  // The value axis of the new values only: 1000, not the first run's 3.
  QVERIFY(!LeftAxisLabels(charts.chart(Kind::FinalBest)).contains(QStringLiteral("3")));
}

QTEST_MAIN(ExperimentChartsTest)
#include "experiment_charts_test.moc"
