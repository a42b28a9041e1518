// What the function chart marks besides the curve and the points: the
// population's niche counts in colour while sharing is on, and the exact
// optimum, found on a thread of its own, with the gap to the best found.
#include <QImage>

#include <cmath>

#include "experiment/optimum.h"
#include "ui_test_support.h"

using namespace allelon;
using namespace allelon::ui;
using namespace allelon::ui::testing;

namespace {

// How many individuals lie within the sharing radius of each, pair by pair,
// times the sharing factor: the niche count of fitness sharing.
std::vector<int64_t> BruteForceNicheCounts(const SearchState& state) {
  const PopulationStore& store = state.store;
  const int n = store.pop(), len = store.len();
  const int32_t sigma = state.settings.ga.sharing_radius;
  const bool real = state.settings.problem.coding == Coding::Real;
  std::vector<int64_t> counts(static_cast<std::size_t>(n), 0);
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < n; ++k) {
      bool near;
      if (real) {
        const long double d = std::fabs(std::trunc(static_cast<long double>(store.RealGene[i]) - store.RealGene[k]));
        near = d < sigma;
      } else {
        int d = 0;
        for (int j = 0; j < len; ++j) d += store.BitsRow(i)[j] != store.BitsRow(k)[j];
        near = d < sigma;
      }
      counts[static_cast<std::size_t>(i)] += near;
    }
    counts[static_cast<std::size_t>(i)] *= 1 + 1 / sigma;
  }
  return counts;
}

const PlotLegend::Entry* LegendEntry(ChartView* chart, const QString& starting) {
  for (const PlotLegend::Entry& e : chart->Legend()->Entries())
    if (e.text.startsWith(starting)) return &e;
  return nullptr;
}

// Waits for the window's search for the optimum to end and be shown.
void WaitForOptimum(MainWindow& f) {
  QTRY_VERIFY_WITH_TIMEOUT(!f.OptimumSearchRunning(), 60000);
  f.FlushDisplay();
}

// An expression that takes a while at each of 2^20 points.
QString SlowExpression() {
  QStringList terms;
  for (int k = 1; k <= 40; ++k) terms << QStringLiteral("sin(%1*x)*cos(x/%1)").arg(k);
  return terms.join(QLatin1Char('+'));
}

}  // namespace

class MarksTest : public QObject {
  Q_OBJECT

 private slots:
  // With sharing on, every point of the population takes its colour from
  // its niche count (the counts worked out pair by pair here): equal counts
  // one colour, a larger count never an earlier colour of the ramp, the
  // lowest its first and the highest its last; the legend names the range.
  void nicheColoursFollowTheCounts_data() {
    QTest::addColumn<int>("coding");
    QTest::addColumn<QString>("sigma");
    QTest::addColumn<bool>("run");
    QTest::addRow("binary, radius 1 (counts doubled), drawn") << 0 << "1" << false;
    QTest::addRow("binary, radius 3, after a run") << 0 << "3" << true;
    QTest::addRow("gray, radius 4, drawn") << 1 << "4" << false;
    QTest::addRow("real, radius 2, after a run") << 2 << "2" << true;
  }
  void nicheColoursFollowTheCounts() {
    QFETCH(int, coding);
    QFETCH(QString, sigma);
    QFETCH(bool, run);
    Harness h;
    MainWindow& f = h.f();
    f.codingGroup->SetItemIndex(coding);
    f.sharingCheck->setChecked(true);
    h.SetBox(f.sigmaShareEdit, sigma);
    h.SetBox(f.populationSizeEdit, "40");
    h.SetBox(f.generationsEdit, "7");
    h.Draw();
    if (run) h.Start();
    f.FlushDisplay();

    const std::vector<int64_t> counts = BruteForceNicheCounts(h.run().state());
    const PointPlot* points = f.functionChart->PointSeries(1);
    QCOMPARE(points->ColourIndices().size(), counts.size());
    QCOMPARE(static_cast<std::size_t>(points->points().size()), counts.size());
    const int64_t lo = *std::min_element(counts.begin(), counts.end());
    const int64_t hi = *std::max_element(counts.begin(), counts.end());
    QVERIFY2(hi > lo, "the fixture needs counts that differ");
    const QList<QColor>& ramp = points->Palette();
    QVERIFY(ramp.size() > 1);
    for (std::size_t i = 0; i < counts.size(); ++i) {
      const int ci = points->ColourIndices()[i];
      if (counts[i] == lo) QCOMPARE(points->PointColour(static_cast<int>(i)), ramp.front());
      if (counts[i] == hi) QCOMPARE(points->PointColour(static_cast<int>(i)), ramp.back());
      for (std::size_t k = 0; k < counts.size(); ++k) {
        const int ck = points->ColourIndices()[k];
        if (counts[i] == counts[k]) QCOMPARE(ci, ck);
        if (counts[i] < counts[k]) QVERIFY2(ci <= ck, qPrintable(QStringLiteral("count %1 has colour %2, count %3 colour %4").arg(counts[i]).arg(ci).arg(counts[k]).arg(ck)));
      }
    }
    const PlotLegend::Entry* legend = LegendEntry(f.functionChart, QStringLiteral("niche count"));
    QVERIFY(legend);
    QCOMPARE(legend->low, QString::number(lo));
    QCOMPARE(legend->high, QString::number(hi));
    QCOMPARE(legend->ramp, ramp);

    // Reset takes the colours and the legend away with the points.
    f.resetButton->click();
    QVERIFY(points->ColourIndices().empty());
    QVERIFY(!LegendEntry(f.functionChart, QStringLiteral("niche count")));
  }

  // With sharing off the chart is drawn exactly as a chart of the curve,
  // the green stars and the red best point alone draws it (BitLength 21:
  // no optimum either). With sharing on the same run looks different.
  void sharingOffLooksAsBefore_data() {
    QTest::addColumn<bool>("sharing");
    QTest::addRow("sharing off") << false;
    QTest::addRow("sharing on") << true;
  }
  void sharingOffLooksAsBefore() {
    QFETCH(bool, sharing);
    Harness h;
    MainWindow& f = h.f();
    f.sharingCheck->setChecked(sharing);
    h.SetBox(f.bitLengthEdit, "21");
    h.SetBox(f.populationSizeEdit, "300");
    h.SetBox(f.generationsEdit, "10");
    h.Draw();
    h.Start();
    WaitForOptimum(f);
    QCOMPARE(f.functionChart->PointSeries(1)->ColourIndices().empty(), !sharing);

    QWidget holder;
    holder.setFont(f.font());
    holder.resize(f.functionChart->size());
    ChartView plain(&holder);
    plain.setGeometry(f.functionChart->geometry().translated(-f.functionChart->pos()));
    plain.AddLineSeries(QStringLiteral("f(x)"), QColor(255, 0, 0));
    plain.AddPointSeries(PointPlot::Pointer::Star, QColor(0, 128, 0), 2);
    plain.AddPointSeries(PointPlot::Pointer::Circle, QColor(255, 0, 0), 4);
    plain.SetPoints(0, f.SeriesPoints(Plot::Curve));
    plain.SetPoints(1, f.SeriesPoints(Plot::Population));
    plain.SetPoints(2, f.SeriesPoints(Plot::BestPoint));
    holder.show();
    plain.Rescale();
    QCoreApplication::processEvents();

    const QImage before = plain.grab().toImage();
    const QImage now = f.functionChart->grab().toImage();
    QCOMPARE(now.size(), before.size());
    QCOMPARE(now == before, !sharing);
  }

  // The marker sits on FindOptimum's (x*, f*) for the codings whose points
  // can be tried one by one (a climber on "real" reads its bits as Gray);
  // there is none for the GA's real genes, past 2^20 points or where f has
  // no value. The same problem drawn again shows its marker at once,
  // without a new search.
  void optimumMarker_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("coding");
    QTest::addColumn<int>("function");
    QTest::addColumn<QString>("bits");
    QTest::addColumn<QString>("expression");  // empty: the default
    QTest::addColumn<bool>("marked");
    QTest::addRow("GA binary") << "GA" << 0 << 0 << "12" << "" << true;
    QTest::addRow("GA gray, Multimodal2") << "GA" << 1 << 2 << "16" << "" << true;
    QTest::addRow("SAHC on real reads Gray") << "SAHC" << 2 << 0 << "20" << "" << true;
    QTest::addRow("RMHC binary, Multimodal1") << "RMHC" << 0 << 1 << "10" << "" << true;
    QTest::addRow("GA real: no grid") << "GA" << 2 << 0 << "12" << "" << false;
    QTest::addRow("21 bits: too many points") << "GA" << 0 << 0 << "21" << "" << false;
    QTest::addRow("f is NaN everywhere") << "GA" << 0 << 0 << "10" << "0/0" << false;
  }
  void optimumMarker() {
    QFETCH(QString, method);
    QFETCH(int, coding);
    QFETCH(int, function);
    QFETCH(QString, bits);
    QFETCH(QString, expression);
    QFETCH(bool, marked);
    Harness h;
    MainWindow& f = h.f();
    f.codingGroup->SetItemIndex(coding);
    f.functionGroup->SetItemIndex(function);
    (method == "GA" ? f.gaRadio : method == "SAHC" ? f.sahcRadio : f.rmhcRadio)->setChecked(true);
    h.SetBox(f.bitLengthEdit, bits);
    if (!expression.isEmpty()) h.SetBox(f.expressionEdit, expression);
    h.Draw();
    QVERIFY(h.StorePresent());
    WaitForOptimum(f);

    const QList<QPointF> shown = f.functionChart->ShownPoints(MainWindow::kOptimumSlot);
    if (!marked) {
      QCOMPARE(shown.size(), 0);
      QVERIFY(!LegendEntry(f.functionChart, QStringLiteral("optimum")));
      return;
    }
    const ProblemSettings& p = h.run().settings().problem;
    const experiment::Optimum want = experiment::FindOptimum(
        p.function, p.expression, static_cast<Coding>(coding == 2 ? 1 : coding), p.x_low, p.x_high, p.bit_length, 1);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0], QPointF(want.x, want.f));
    QVERIFY(LegendEntry(f.functionChart, QStringLiteral("optimum f* = ")));

    f.resetButton->click();
    QCOMPARE(f.functionChart->ShownPoints(MainWindow::kOptimumSlot).size(), 0);
    QVERIFY(!LegendEntry(f.functionChart, QStringLiteral("optimum")));
    h.Draw();
    QVERIFY(!f.OptimumSearchRunning());
    QCOMPARE(f.functionChart->ShownPoints(MainWindow::kOptimumSlot), shown);
  }

  // The legend and the tool tips over the optimum and over the best point
  // give f* and the gap to the best found: the population's best after
  // draw, the run's best point after it.
  void gapText() {
    Harness h;
    MainWindow& f = h.f();
    h.SetBox(f.generationsEdit, "30");
    h.Draw();
    WaitForOptimum(f);
    const experiment::Optimum want = experiment::FindOptimum(FunctionChoice::Input, DefaultSettingText(Setting::Expression),
                                                             Coding::Binary, 10, 30, 8, 1);
    auto gap_in = [](const QString& text) {
      const qsizetype at = text.indexOf(QStringLiteral("gap "));
      return at < 0 ? std::nan("") : text.mid(at + 4).section(QLatin1Char('\n'), 0, 0).toDouble();
    };
    auto check = [&](double best) {
      const PlotLegend::Entry* legend = LegendEntry(f.functionChart, QStringLiteral("optimum f* = "));
      QVERIFY(legend);
      QCOMPARE(legend->text.section(QLatin1Char(','), 0, 0).mid(13).toFloat(), want.f);
      const double gap = static_cast<double>(want.f) - best;
      // To three digits.
      QVERIFY2(std::fabs(gap_in(legend->text) - gap) <= 0.005 * std::fabs(gap), qPrintable(legend->text));
      const QPoint at_optimum = f.functionChart->DataToViewport(QPointF(want.x, want.f)).toPoint();
      const QString tip = f.functionChart->ToolTipAt(at_optimum);
      QVERIFY2(tip.startsWith(QStringLiteral("optimum (x*, f*) = (")), qPrintable(tip));
      QCOMPARE(gap_in(tip), gap_in(legend->text));
      QCOMPARE(f.functionChart->ToolTipAt(at_optimum + QPoint(200, 200)), QString());
    };
    double population_best = -INFINITY;
    for (const SeriesPoint& p : f.SeriesPoints(Plot::Population)) population_best = std::max(population_best, p.y);
    QVERIFY(population_best < want.f);  // a gap to show
    check(population_best);

    h.Start();
    const std::vector<SeriesPoint> best = f.SeriesPoints(Plot::BestPoint);
    QCOMPARE(best.size(), std::size_t{1});
    check(best[0].y);
    const QPoint at_best = f.functionChart->DataToViewport(QPointF(best[0].x, best[0].y)).toPoint();
    QVERIFY(f.functionChart->ToolTipAt(at_best).contains(QStringLiteral("best found")));
  }

  // A search still going when the problem changes, at Reset or when the
  // window closes or goes is cancelled: no thread is left, nothing breaks,
  // and its answer never shows up on a later problem.
  void searchCancelled_data() {
    QTest::addColumn<QString>("how");
    QTest::addRow("Reset") << "reset";
    QTest::addRow("another problem drawn") << "redraw";
    QTest::addRow("window closed") << "close";
    QTest::addRow("window destroyed") << "destroy";
  }
  void searchCancelled() {
    QFETCH(QString, how);
    auto h = std::make_unique<Harness>();
    MainWindow& f = h->f();
    h->SetBox(f.expressionEdit, SlowExpression());
    h->SetBox(f.bitLengthEdit, "20");
    h->Draw();
    QVERIFY(f.OptimumSearchRunning());
    if (how == "reset") {
      f.resetButton->click();
      QTRY_VERIFY_WITH_TIMEOUT(!f.OptimumSearchRunning(), 30000);
      f.FlushDisplay();
      QCOMPARE(f.functionChart->ShownPoints(MainWindow::kOptimumSlot).size(), 0);
    } else if (how == "redraw") {
      f.resetButton->click();
      h->SetBox(f.bitLengthEdit, "8");
      h->Draw();
      WaitForOptimum(f);
      const ProblemSettings& p = h->run().settings().problem;
      const experiment::Optimum want = experiment::FindOptimum(p.function, p.expression, Coding::Binary, 10, 30, 8, 1);
      QCOMPARE(f.functionChart->ShownPoints(MainWindow::kOptimumSlot), QList<QPointF>{QPointF(want.x, want.f)});
      QTest::qWait(50);  // a late answer of the first search would land now
      f.FlushDisplay();
      QCOMPARE(f.functionChart->ShownPoints(MainWindow::kOptimumSlot), QList<QPointF>{QPointF(want.x, want.f)});
    } else if (how == "close") {
      QVERIFY(f.close());
      QVERIFY(!f.OptimumSearchRunning());
      QCOMPARE(h->quits, 1);
    } else {
      // Destroyed, the window joins its searches' threads (a thread left
      // joinable would end the process here).
      h.reset();
      return;
    }
    // Every search's thread is joined: the window lets go of a search only
    // after joining it. (Not the process's thread count: the toolkit starts
    // and ends threads of its own.)
    QTRY_VERIFY_WITH_TIMEOUT(!f.OptimumSearchRunning(), 30000);
  }
};

QTEST_MAIN(MarksTest)
#include "marks_test.moc"
