// The result display as the run reports to it: the plots' order, points
// that are not numbers, the automatic axes and the zoom reset, the progress
// bar, the label formats, the result texts' colour while the panel is
// locked, the clipboard copies and the message box.
#include <QClipboard>
#include <QMessageBox>
#include <QMimeData>
#include <QSvgRenderer>
#include <QTimer>
#include <cmath>
#include <limits>

#include "ui_test_support.h"

using namespace allelon;
using namespace allelon::ui;
using namespace allelon::ui::testing;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

std::vector<double> Xs(const std::vector<SeriesPoint>& points) {
  std::vector<double> xs;
  for (const SeriesPoint& p : points) xs.push_back(p.x);
  return xs;
}

int CountColour(const QImage& image, QRgb colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
  return n;
}

}  // namespace

class DisplayTest : public QObject {
  Q_OBJECT

 private slots:
  // Points reported at x = 1, 7 and 5 are held as 1, 5, 7; a second point at
  // 5 goes after the first. Holds for the lines, whether reported at once
  // (the curve) or point by point (the histories), and for the population's
  // stars, which are kept as reported and ordered only when read. A new
  // report of the curve or the population replaces the last one.
  void pointOrder_data() {
    QTest::addColumn<int>("plot");
    QTest::newRow("curve (line, at once)") << int(Plot::Curve);
    QTest::newRow("population (points, at once)") << int(Plot::Population);
    QTest::newRow("best history (line, point by point)") << int(Plot::BestHistory);
    QTest::newRow("average history (line, point by point)") << int(Plot::AverageHistory);
  }
  void pointOrder() {
    QFETCH(int, plot);
    const Plot p = static_cast<Plot>(plot);
    Harness h;
    MainWindow& f = h.f();
    auto report = [&](std::vector<float> xs, std::vector<float> ys) {
      const int n = int(xs.size());
      switch (p) {
        case Plot::Curve:
          f.CurveDrawn(xs.data(), ys.data(), n);
          break;
        case Plot::Population:
          f.PopulationShown(xs.data(), ys.data(), n);
          break;
        case Plot::BestHistory:
          for (int k = 0; k < n; ++k) f.HistoryPoint(xs[k], ys[k], std::nullopt);
          break;
        default:
          for (int k = 0; k < n; ++k) f.HistoryPoint(xs[k], 0, ys[k]);
          break;
      }
    };
    report({1, 7, 5, 5}, {10, 70, 50, -2});
    const auto points = f.SeriesPoints(p);
    QCOMPARE(Xs(points), (std::vector<double>{1, 5, 5, 7}));
    QCOMPARE(points[1].y, 50.0);
    QCOMPARE(points[2].y, -2.0);
    f.FlushDisplay();
    ChartView* chart = p == Plot::Curve || p == Plot::Population ? f.functionChart : f.historyChart;
    const int slot = p == Plot::Population || p == Plot::AverageHistory ? 1 : 0;
    QCOMPARE(chart->ShownPoints(slot).size(), 4);
    if (p == Plot::Curve || p == Plot::Population) {
      report({3}, {30});
      QCOMPARE(f.SeriesSize(p), std::size_t{1});
    } else {
      f.HistoryCleared();
      QCOMPARE(f.SeriesSize(p), std::size_t{0});
    }
    f.Cleared();
    QCOMPARE(f.SeriesSize(p), std::size_t{0});
    f.FlushDisplay();
    QCOMPARE(chart->ShownPoints(slot).size(), 0);
  }

  // The best point is one point, replaced at each report; a new curve takes
  // the population with it but not the best point, and a new history leaves
  // both.
  void whatEachReportReplaces() {
    Harness h;
    MainWindow& f = h.f();
    const float xs[] = {1, 2, 3}, ys[] = {4, 5, 6};
    f.CurveDrawn(xs, ys, 3);
    f.PopulationShown(xs, ys, 2);
    f.BestPointShown(1, 4);
    f.BestPointShown(2, 5);
    QCOMPARE(f.SeriesSize(Plot::BestPoint), std::size_t{1});
    QCOMPARE(f.SeriesPoints(Plot::BestPoint)[0].x, 2.0);
    f.HistoryPoint(0, 1, 2);
    f.HistoryCleared();
    QCOMPARE(f.SeriesSize(Plot::BestHistory), std::size_t{0});
    QCOMPARE(f.SeriesSize(Plot::AverageHistory), std::size_t{0});
    QCOMPARE(f.SeriesSize(Plot::Population), std::size_t{2});
    QCOMPARE(f.SeriesSize(Plot::BestPoint), std::size_t{1});
    f.CurveDrawn(xs, ys, 2);
    QCOMPARE(f.SeriesSize(Plot::Curve), std::size_t{2});
    QCOMPARE(f.SeriesSize(Plot::Population), std::size_t{0});
    QCOMPARE(f.SeriesSize(Plot::BestPoint), std::size_t{1});
    f.FlushDisplay();
    QCOMPARE(f.functionChart->ShownPoints(1).size(), 0);
    QCOMPARE(f.functionChart->ShownPoints(2).size(), 1);
  }

  // Points that are not finite numbers are kept (the searches wrote them) but
  // never drawn, and never break the axes.
  void pointsThatAreNotNumbers() {
    Harness h;
    MainWindow& f = h.f();
    f.HistoryPoint(0, kNaN, std::nullopt);
    f.HistoryPoint(1, kInf, std::nullopt);
    f.HistoryPoint(2, 5, std::nullopt);
    f.HistoryPoint(3, -kInf, std::nullopt);
    f.HistoryPoint(4, 7, std::nullopt);
    const float xs[] = {kNaNf, 3, 3}, ys[] = {1, kNaNf, 4};
    f.PopulationShown(xs, ys, 3);
    f.FlushDisplay();
    QCOMPARE(f.SeriesSize(Plot::BestHistory), std::size_t{5});
    QCOMPARE(f.SeriesSize(Plot::Population), std::size_t{3});
    // The line goes on through the infinities, drawn at its highest and
    // lowest finite values; NaN leaves a gap.
    const QList<QPointF> line = f.historyChart->ShownPoints(0);
    QCOMPARE(line.size(), 4);
    QCOMPARE(line[0], QPointF(1, 7));
    QCOMPARE(line[2], QPointF(3, 5));
    QCOMPARE(f.functionChart->ShownPoints(1).size(), 1);
    const auto history = f.SeriesPoints(Plot::BestHistory);
    QVERIFY(std::isnan(history[0].y));
    QCOMPARE(history[1].y, kInf);
    QCOMPARE(history[3].y, -kInf);
    for (ChartView* chart : {f.functionChart, f.historyChart}) {
      const QRectF r = chart->VisibleRange();
      QVERIFY(std::isfinite(r.left()) && std::isfinite(r.right()) && std::isfinite(r.top()) && std::isfinite(r.bottom()));
      QVERIFY(r.width() > 0 && r.height() > 0);
    }
    QVERIFY(f.historyChart->VisibleRange().contains(QPointF(2, 5)));
    QVERIFY(f.historyChart->VisibleRange().contains(QPointF(4, 7)));
    QVERIFY(!f.historyChart->grab().isNull());
    QVERIFY(!f.functionChart->grab().isNull());
  }

  // The axes follow the points; a marker at the edge of the data gets room.
  void automaticAxes() {
    Harness h;
    MainWindow& f = h.f();
    const float xs[] = {10, 20}, ys[] = {-3, 8};
    f.CurveDrawn(xs, ys, 2);
    f.FlushDisplay();
    QRectF r = f.functionChart->VisibleRange();
    QCOMPARE(r.left(), 10.0);
    QCOMPARE(r.right(), 20.0);
    QCOMPARE(r.top(), -3.0);
    QCOMPARE(r.bottom(), 8.0);
    f.BestPointShown(20, 8);
    f.FlushDisplay();
    r = f.functionChart->VisibleRange();
    QVERIFY(r.right() > 20.0);
    QVERIFY(r.bottom() > 8.0);
    QCOMPARE(r.left(), 10.0);
  }

  // ResetZoom on a chart nobody zoomed only redraws it; after a zoom by
  // dragging, a scroll by the wheel or the right button, it brings back the
  // automatic axes. Dragging up and to the left undoes the zoom too.
  void zoomAndReset_data() {
    QTest::addColumn<QString>("gesture");
    QTest::newRow("drag a rectangle") << "drag";
    QTest::newRow("wheel") << "wheel";
    QTest::newRow("right-button scroll") << "pan";
  }
  void zoomAndReset() {
    QFETCH(QString, gesture);
    Harness h;
    MainWindow& f = h.f();
    f.drawButton->click();  // the default curve and population
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    const QRectF automatic = f.functionChart->VisibleRange();
    f.functionChart->ResetZoom();
    QCOMPARE(f.functionChart->VisibleRange(), automatic);
    QVERIFY(!f.functionChart->IsZoomed());

    QWidget* vp = f.functionChart->viewport();
    const QPoint a(120, 60), b(260, 160);
    if (gesture == "drag") {
      QTest::mousePress(vp, Qt::LeftButton, {}, a);
      QTest::mouseMove(vp, b);
      QTest::mouseRelease(vp, Qt::LeftButton, {}, b);
    } else if (gesture == "wheel") {
      QWheelEvent wheel(QPointF(a), vp->mapToGlobal(QPointF(a)), QPoint(), QPoint(0, 240), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(vp, &wheel);
    } else {
      QTest::mousePress(vp, Qt::RightButton, {}, a);
      QTest::mouseMove(vp, b);
      QTest::mouseRelease(vp, Qt::RightButton, {}, b);
      QVERIFY(!f.historyChartMenu->isVisible());
    }
    QVERIFY(f.functionChart->IsZoomed());
    QVERIFY(f.functionChart->VisibleRange() != automatic);
    if (gesture == "drag") QVERIFY(f.functionChart->VisibleRange().width() < automatic.width());
    // New points do not move a zoomed chart.
    const QRectF zoomed = f.functionChart->VisibleRange();
    std::vector<float> pop_x, pop_y;
    for (const SeriesPoint& p : f.SeriesPoints(Plot::Population)) {
      pop_x.push_back(float(p.x));
      pop_y.push_back(float(p.y));
    }
    const float far = 1000;
    f.PopulationShown(&far, &far, 1);
    f.FlushDisplay();
    QCOMPARE(f.functionChart->VisibleRange(), zoomed);
    f.PopulationShown(pop_x.data(), pop_y.data(), int(pop_x.size()));
    f.FlushDisplay();

    f.functionChart->ResetZoom();
    QVERIFY(!f.functionChart->IsZoomed());
    QCOMPARE(f.functionChart->VisibleRange(), automatic);
    f.functionChart->ResetZoom();
    QCOMPARE(f.functionChart->VisibleRange(), automatic);

    if (gesture == "drag") {
      QTest::mousePress(vp, Qt::LeftButton, {}, a);
      QTest::mouseMove(vp, b);
      QTest::mouseRelease(vp, Qt::LeftButton, {}, b);
      QVERIFY(f.functionChart->IsZoomed());
      QTest::mousePress(vp, Qt::LeftButton, {}, b);
      QTest::mouseMove(vp, a);
      QTest::mouseRelease(vp, Qt::LeftButton, {}, a);
      QVERIFY(!f.functionChart->IsZoomed());
      QCOMPARE(f.functionChart->VisibleRange(), automatic);
    }
  }

  // Whatever the axes go through (a problem drawn and reset, a tiny zoom and
  // back, values of very different sizes), no axis ever holds a range with
  // thousands of ticks, even for a moment: laying those out freezes the window.
  void axesNeverHoldThousandsOfTicks() {
    Harness h;
    MainWindow& f = h.f();
    double worst = 0;
    for (ChartView* chart : {f.functionChart, f.historyChart}) {
      for (QValueAxis* axis : {chart->AxisX(), chart->AxisY()}) {
        auto check = [axis, &worst] {
          if (axis->tickInterval() > 0) worst = std::max(worst, (axis->max() - axis->min()) / axis->tickInterval());
        };
        connect(axis, &QValueAxis::rangeChanged, this, check);
        connect(axis, &QValueAxis::tickIntervalChanged, this, check);
      }
    }
    h.Draw();
    f.resetButton->click();
    h.Draw();
    f.functionChart->ZoomTo(QRectF(20, 0, 0.001, 0.001));
    f.functionChart->ResetZoom();
    f.resetButton->click();
    f.HistoryPoint(0, 1e-6, std::nullopt);
    f.HistoryPoint(1, 2e-6, std::nullopt);
    f.FlushDisplay();
    f.HistoryPoint(2, 3e30, std::nullopt);
    f.FlushDisplay();
    f.HistoryCleared();
    f.FlushDisplay();
    QVERIFY2(worst > 0 && worst < 100, qPrintable(QString::number(worst)));
  }

  // The history chart's zoom is animated and ends where the rectangle says;
  // ResetZoom brings back the automatic axes, and so does a new history
  // (the next run's) once its points come.
  void historyZoomAnimatesAndResets() {
    Harness h;
    MainWindow& f = h.f();
    auto fill = [&f] {
      for (int g = 0; g < 50; ++g) f.HistoryPoint(g, g * 2.0, g);
      f.FlushDisplay();
    };
    fill();
    const QRectF automatic = f.historyChart->VisibleRange();
    f.historyChart->ZoomTo(QRectF(10, 10, 20, 30));
    QVERIFY(f.historyChart->IsZoomed());
    QTRY_COMPARE(f.historyChart->VisibleRange(), QRectF(10, 10, 20, 30));
    f.historyChart->ResetZoom();
    QVERIFY(!f.historyChart->IsZoomed());
    QCOMPARE(f.historyChart->VisibleRange(), automatic);

    f.historyChart->ZoomTo(QRectF(10, 10, 20, 30));
    QTRY_COMPARE(f.historyChart->VisibleRange(), QRectF(10, 10, 20, 30));
    f.HistoryCleared();
    QVERIFY(!f.historyChart->IsZoomed());
    fill();
    QCOMPARE(f.historyChart->VisibleRange(), automatic);
  }

  // A history far longer than the chart is wide is drawn from the first,
  // lowest, highest and last point of each pixel column: the extremes stay
  // on the chart, and zooming in brings back every point of the range shown.
  void longLinesAreThinnedToPixelColumns() {
    Harness h;
    MainWindow& f = h.f();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    const int n = 100000;
    for (int g = 0; g < n; ++g) f.HistoryPoint(g, std::sin(g * 0.001) * 100 + (g == 54321 ? 500 : 0), std::nullopt);
    f.FlushDisplay();
    const QList<QPointF> shown = f.historyChart->ShownPoints(0);
    const int columns = int(f.historyChart->chart()->plotArea().width());
    QVERIFY2(shown.size() <= 4 * columns + 2, qPrintable(QString::number(shown.size())));
    QVERIFY2(shown.size() > columns, qPrintable(QStringLiteral("%1 points, %2 columns, range %3..%4").arg(shown.size()).arg(columns).arg(f.historyChart->VisibleRange().left()).arg(f.historyChart->VisibleRange().right())));
    QCOMPARE(shown.first(), QPointF(0, 0));
    QCOMPARE(shown.last().x(), double(n - 1));
    QVERIFY(shown.contains(QPointF(54321, std::sin(54321 * 0.001) * 100 + 500)));
    for (int i = 1; i < shown.size(); ++i) QVERIFY(shown[i - 1].x() < shown[i].x());
    QCOMPARE(f.SeriesSize(Plot::BestHistory), std::size_t(n));
    f.historyChart->ZoomTo(QRectF(1000, -200, 50, 800));
    QTRY_COMPARE(f.historyChart->VisibleRange().left(), 1000.0);
    const QList<QPointF> zoomed = f.historyChart->ShownPoints(0);
    int inside = 0;
    for (const QPointF& p : zoomed) inside += p.x() >= 1000 && p.x() <= 1050;
    QCOMPARE(inside, 51);
  }

  // The bar shows the position of the maximum the run reports; a maximum of
  // 0 (a run of no generation) keeps a plain, empty bar.
  void progressBarShowsTheReport() {
    Harness h;
    MainWindow& f = h.f();
    f.ProgressShown(1, 5);
    QCOMPARE(f.ProgressPosition(), 1);
    f.FlushDisplay();
    QCOMPARE(f.progressBar->maximum(), 5);
    QCOMPARE(f.progressBar->value(), 1);
    f.ProgressShown(0, 0);
    f.FlushDisplay();
    QVERIFY(f.progressBar->maximum() > f.progressBar->minimum());
    QCOMPARE(f.progressBar->value(), 0);
    // Cleared empties the bar.
    f.ProgressShown(3, 5);
    f.Cleared();
    f.FlushDisplay();
    QCOMPARE(f.ProgressPosition(), 0);
    QCOMPARE(f.progressBar->value(), 0);
  }

  // The label formats, as the result labels show them (with the separator
  // of the problem drawn).
  void labelFormats_data() {
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("label11");
    QTest::addColumn<QString>("label13");
    QTest::newRow("12.5") << 12.5f << "(12.5" << "12.5)";
    QTest::newRow("20") << 20.0f << "(20" << "20)";
    QTest::newRow("0.25") << 0.25f << "(.25" << ".25)";
    QTest::newRow("0") << 0.0f << "(" << ")";
    QTest::newRow("-3.75") << -3.75f << "-(3.75" << "-3.75)";
    QTest::newRow("1234567.5") << 1234567.5f << "(1234567.5" << "1234567.5)";
    QTest::newRow("12.345") << 12.345f << "(12.35" << "12.35)";
  }
  void labelFormats() {
    QFETCH(float, value);
    QFETCH(QString, label11);
    QFETCH(QString, label13);
    Harness h;
    h.Draw();
    h.f().ResultShown(value, value);
    h.f().FlushDisplay();
    QCOMPARE(QString::fromStdString(h.f().ResultModelText(ResultText::BestX)), label11);
    QCOMPARE(h.f().bestXLabel->text(), label11);
    QCOMPARE(h.f().bestValueLabel->text(), label13);
  }

  // Both copies work at any time: on an empty chart, after a run, and
  // between two steps of a running search.
  void clipboardCopies_data() {
    QTest::addColumn<QString>("when");
    QTest::newRow("empty chart") << "empty";
    QTest::newRow("after a run") << "after";
    QTest::newRow("during a run") << "during";
  }
  void clipboardCopies() {
    QFETCH(QString, when);
    Harness h;
    MainWindow& f = h.f();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QImage bitmap;
    QByteArray svg;
    bool svg_has_image = false;
    bool copied_during_run = false;
    auto copy_both = [&] {
      copied_during_run = f.RunGoing();
      QGuiApplication::clipboard()->clear();
      f.copyBitmapAction->trigger();
      bitmap = QGuiApplication::clipboard()->image();
      f.copySvgAction->trigger();
      const QMimeData* data = QGuiApplication::clipboard()->mimeData();
      if (data) {
        svg = data->data("image/svg+xml");
        svg_has_image = data->hasImage();
      }
    };
    if (when == "empty") {
      copy_both();
    } else {
      h.SetBox(f.generationsEdit, "40");
      h.Draw();
      if (when == "during") h.OnTick([] {}), h.OnTick([] {}), h.OnTick(copy_both);
      h.Start();
      if (when == "after") copy_both();
    }
    QCOMPARE(copied_during_run, when == "during");
    QVERIFY(h.messages.isEmpty());
    QCOMPARE(bitmap.size(), f.historyChart->size());
    QVERIFY(!svg.isEmpty());
    QVERIFY(svg_has_image);
    QSvgRenderer renderer(svg);
    QVERIFY(renderer.isValid());
    QCOMPARE(renderer.defaultSize(), QSize(f.historyChart->width() - 1, f.historyChart->height() - 1));
    QVERIFY(svg.contains("<svg"));
    // The white plot area shows on both; after a run the red "best" line too.
    QVERIFY(CountColour(bitmap, qRgb(255, 255, 255)) > 1000);
    QImage from_svg(renderer.defaultSize(), QImage::Format_RGB32);
    from_svg.fill(Qt::black);
    {
      QPainter p(&from_svg);
      renderer.render(&p);
    }
    QVERIFY(CountColour(from_svg, qRgb(255, 255, 255)) > 1000);
    if (when != "empty") {
      QVERIFY(CountColour(bitmap, qRgb(255, 0, 0)) > 20);
      QVERIFY(svg.contains("#ff0000") || svg.contains("#FF0000"));
    }
  }

  // A right click on either chart opens that chart's own menu.
  void popupMenuPerChart() {
    Harness h;
    MainWindow& f = h.f();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QTest::mouseClick(f.historyChart->viewport(), Qt::RightButton, {}, QPoint(100, 100));
    QTRY_VERIFY(f.historyChartMenu->isVisible());
    QVERIFY(!f.functionChartMenu->isVisible());
    f.historyChartMenu->hide();
    QTest::mouseClick(f.functionChart->viewport(), Qt::RightButton, {}, QPoint(100, 100));
    QTRY_VERIFY(f.functionChartMenu->isVisible());
    QVERIFY(!f.historyChartMenu->isVisible());
    f.functionChartMenu->hide();
  }

  // The Result group is locked with the inputs from draw to Reset, but what
  // it holds is output: in every state of a run its captions and values are
  // drawn in the window's normal text colour, and the fixed captions look
  // exactly as they do in the idle window, pixel for pixel.
  void resultTextsReadableInEveryState() {
    Harness h;
    MainWindow& f = h.f();
    h.SetBox(f.generationsEdit, "3");
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    const QColor normal = f.palette().color(QPalette::Active, QPalette::WindowText);
    const std::vector<QLabel*> labels = {f.countCaptionLabel, f.maximumCaptionLabel, f.countLabel, f.bestXLabel, f.bestValueLabel};
    const std::vector<QLabel*> captions = {f.countCaptionLabel, f.maximumCaptionLabel};
    // The fixed captions and the group's own caption, "Result", across its
    // top edge, as the idle window shows them.
    const QRect title(0, 0, f.resultGroup->width(), f.resultGroup->fontMetrics().height());
    std::vector<QImage> idle;
    QImage idle_title;
    auto take_idle = [&] {
      idle.clear();
      for (QLabel* l : captions) idle.push_back(l->grab().toImage());
      idle_title = f.resultGroup->grab(title).toImage();
    };
    take_idle();

    QStringList faults;
    std::vector<QString> seen;
    auto check = [&](const QString& state) {
      seen.push_back(state);
      f.FlushDisplay();
      for (QLabel* l : labels) {
        const QPalette::ColorGroup group = l->isEnabled() ? QPalette::Active : QPalette::Disabled;
        const QColor c = l->palette().color(group, l->foregroundRole());
        if (c != normal)
          faults << QStringLiteral("%1: %2 is drawn in %3, not %4")
                        .arg(state, l->objectName(), c.name(), normal.name());
      }
      for (std::size_t i = 0; i < captions.size(); ++i)
        if (captions[i]->grab().toImage() != idle[i])
          faults << QStringLiteral("%1: %2 looks different from the idle window").arg(state, captions[i]->objectName());
      if (f.resultGroup->grab(title).toImage() != idle_title)
        faults << QStringLiteral("%1: the caption \"Result\" looks different from the idle window").arg(state);
    };

    check("idle");
    h.Draw();
    QVERIFY(!f.resultGroup->isEnabled());  // still locked with the inputs
    check("drawn");
    h.OnTick([&] { check("running"); });
    h.OnTick([&] {
      f.stopButton->click();
      check("paused");
    });
    h.OnTick([&] { f.stopButton->click(); });
    h.Start();
    QVERIFY(!f.RunGoing());
    check("finished");
    f.resetButton->click();
    check("after Reset");
    f.sahcRadio->click();  // a climber's run locks the same way
    take_idle();               // countCaptionLabel now reads "Evaluation Time :"
    h.Draw();
    check("climber drawn");

    // A new desktop colour scheme while the group is locked: the texts take
    // its normal colour, not the one the window started with.
    const QPalette before = QApplication::palette();
    QPalette scheme = before;
    scheme.setColor(QPalette::WindowText, QColor(0, 0, 160));
    scheme.setColor(QPalette::Disabled, QPalette::WindowText, QColor(200, 200, 200));
    QApplication::setPalette(scheme);
    QCoreApplication::processEvents();
    for (QLabel* l : labels)
      if (l->palette().color(QPalette::Disabled, l->foregroundRole()) != QColor(0, 0, 160))
        faults << QStringLiteral("new colour scheme: %1 is drawn in %2")
                      .arg(l->objectName(), l->palette().color(QPalette::Disabled, l->foregroundRole()).name());
    QApplication::setPalette(before);
    QCoreApplication::processEvents();

    QVERIFY2(h.messages.isEmpty(), qPrintable(h.messages.join("\n")));
    QCOMPARE(int(seen.size()), 7);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
  }

  // An error in a handler is shown in a message box with the program's
  // title, no icon and one OK; the handler ends and the window goes on.
  void errorMessageBox() {
    SetUpTestApplication();
    MainWindow plain;  // with the window's own message box
    plain.show();
    plain.populationSizeEdit->setText("thirty");
    QString title, text;
    int buttons = -1;
    QMessageBox::Icon icon = QMessageBox::Critical;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      buttons = int(box->buttons().size());
      box->button(QMessageBox::Ok)->click();
    });
    plain.drawButton->click();
    QCOMPARE(title, QString("Allelon ver.1.1"));
    QVERIFY2(text.contains("thirty"), qPrintable(text));
    QVERIFY2(text.contains("population", Qt::CaseInsensitive), qPrintable(text));
    QCOMPARE(icon, QMessageBox::NoIcon);
    QCOMPARE(buttons, 1);
    // draw failed: the states are as before and draw can be pressed again.
    QVERIFY(plain.drawButton->isEnabled());
    QVERIFY(!plain.startButton->isEnabled());
    plain.populationSizeEdit->setText("30");
    plain.drawButton->click();
    QVERIFY(plain.startButton->isEnabled());
  }
};

QTEST_MAIN(DisplayTest)
#include "display_test.moc"
