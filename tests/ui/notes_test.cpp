// Settings with a defined but surprising result, in the window: the note in
// the status bar and on the box, the run kept as it is; a range typed the
// wrong way round drawn; infinite values read as words in the result and
// the legend, and the history drawn through them.
#include <QStatusBar>
#include <QtTest>

#include "core/format.h"
#include "core/recording_observer.h"
#include "ui_test_support.h"

using namespace allelon;
using namespace allelon::ui;
using namespace allelon::ui::testing;

namespace {

// The result the batch runner's run of `panel` with `seed` ends with.
PlotPoint RunOf(const PanelSettings& panel, uint32_t seed) {
  RecordingObserver recording;
  RunController same(recording);
  same.SetSeedSource([seed] { return seed; });
  same.Draw(panel);
  same.Start();
  same.RunToEnd();
  return recording.result.value_or(PlotPoint{});
}

const PlotLegend::Entry* LegendEntry(ChartView* chart, const QString& starting) {
  for (const PlotLegend::Entry& e : chart->Legend()->Entries())
    if (e.text.startsWith(starting)) return &e;
  return nullptr;
}

}  // namespace

class NotesTest : public QObject {
  Q_OBJECT

 private slots:
  // Each odd setting: its note in the status bar and as its box's tool tip,
  // the box tinted; the run the same as the run made without the window.
  void oddSettingsAreExplained_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("tournament");
    QTest::addColumn<QString>("note");
    QTest::newRow("crossover 2") << "crossoverRateEdit" << "2" << false << "crossover rate 2 is above 1: every pair is crossed";
    QTest::newRow("mutation -1") << "mutationRateEdit" << "-1" << false << "mutation rate -1 is below 0: no bit is flipped";
    QTest::newRow("mutation 5") << "mutationRateEdit" << "5" << false << "mutation rate 5 is above 1: every bit is flipped in every generation";
    QTest::newRow("tournament 0") << "tournamentSizeEdit" << "0" << true
                                  << "tournament size 0 is below 1: each parent is picked at random, as Random picks";
    QTest::newRow("tournament 40") << "tournamentSizeEdit" << "40" << true
                                   << "tournament size 40 is above the population size 30: the best individual wins nearly every tournament";
    QTest::newRow("reversed") << "xLowEdit" << "40" << false << "x runs from 40 down to 30: the search looks at 30 < x ≤ 40";
    QTest::newRow("pole") << "expressionEdit" << "1/(x-20)" << false
                          << "f is infinite at x = 20: a run that finds such a point keeps it as its best";
    QTest::newRow("1/0") << "expressionEdit" << "1/0" << false
                         << "f is infinite at every x: no point is better than another, so the result keeps its starting x of 0";
    QTest::newRow("exp(1000)") << "expressionEdit" << "exp(1000)" << false
                               << "f is infinite at every x: no point is better than another, so the result keeps its starting x of 0";
  }
  void oddSettingsAreExplained() {
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(bool, tournament);
    QFETCH(QString, note);
    Harness h("7");
    MainWindow& f = h.f();
    QVERIFY(f.settingNotesLabel->text().isEmpty());
    if (tournament) f.tournamentRadio->click();
    if (box == QStringLiteral("xLowEdit")) h.SetBox(f.xHighEdit, "30");
    auto* edit = f.findChild<QLineEdit*>(box);
    QVERIFY(edit);
    const QColor plain = edit->palette().color(QPalette::Active, QPalette::Base);
    h.SetBox(edit, text);
    QTRY_COMPARE(f.settingNotesLabel->text(), QStringLiteral("Note: ") + note);
    QCOMPARE(edit->toolTip(), note);
    QVERIFY(edit->palette().color(QPalette::Active, QPalette::Base) != plain);
    const PanelSettings panel = f.ReadPanel();
    h.Draw();
    h.Start();
    const PlotPoint alone = RunOf(panel, 7);
    QCOMPARE(f.ResultModelText(ResultText::BestX), FormatBestX(alone.x, '.'));
    QCOMPARE(f.ResultModelText(ResultText::BestValue), FormatBestValue(alone.y, '.'));
    // Put back, the note goes and the box is plain again.
    f.resetButton->click();
    f.WritePanel(PanelSettings());
    QTRY_VERIFY(f.settingNotesLabel->text().isEmpty());
    QCOMPARE(edit->toolTip(), QString());
    QCOMPARE(edit->palette().color(QPalette::Active, QPalette::Base), plain);
  }

  // The result and the legend read infinities as words, inside both
  // parentheses; the history goes on through them.
  void infinitiesReadAsWords_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QByteArray>("seed");
    QTest::addColumn<QString>("x");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("legend");
    QTest::newRow("finite") << "-(x-12)*(x-12)*sin(x+2)-10" << QByteArray("13") << "(28.12" << "239.9)" << "optimum f* = 243.05501, gap 3.16";
    QTest::newRow("pole at 20") << "1/(x-20)" << QByteArray("7") << "(20" << "inf)" << "optimum f* = inf, gap 0";
  }
  void infinitiesReadAsWords() {
    QFETCH(QString, expression);
    QFETCH(QByteArray, seed);
    QFETCH(QString, x);
    QFETCH(QString, value);
    QFETCH(QString, legend);
    Harness h(seed.constData());
    MainWindow& f = h.f();
    h.SetBox(f.expressionEdit, expression);
    h.SetBox(f.generationsEdit, "60");
    h.Draw();
    h.Start();
    QTRY_VERIFY_WITH_TIMEOUT(!f.OptimumSearchRunning(), 60000);
    f.FlushDisplay();
    QCOMPARE(f.bestXLabel->text(), x);
    QCOMPARE(f.bestValueLabel->text(), value);
    const PlotLegend::Entry* entry = LegendEntry(f.functionChart, QStringLiteral("optimum"));
    QVERIFY(entry);
    QCOMPARE(entry->text, legend);
    // One history point a generation, each drawn.
    QCOMPARE(f.historyChart->ShownPoints(0).size(), f.SeriesPoints(Plot::BestHistory).size());
    QVERIFY(f.SeriesPoints(Plot::BestHistory).size() > 2);
  }

  // A range typed the wrong way round has its curve, over the span searched,
  // and the run is the one made without the window.
  void reversedRangeIsDrawn() {
    Harness h("7");
    MainWindow& f = h.f();
    h.SetBox(f.xLowEdit, "40");
    h.SetBox(f.xHighEdit, "30");
    const PanelSettings panel = f.ReadPanel();
    h.Draw();
    const std::vector<SeriesPoint> curve = f.SeriesPoints(Plot::Curve);
    QVERIFY(curve.size() > 100);
    QCOMPARE(curve.front().x, 30.0);
    QCOMPARE(curve.back().x, 40.0);
    QVERIFY(f.functionChart->ShownPoints(0).size() > 100);
    h.Start();
    const PlotPoint alone = RunOf(panel, 7);
    QCOMPARE(f.bestXLabel->text().toStdString(), FormatBestX(alone.x, '.'));
    QCOMPARE(f.bestValueLabel->text().toStdString(), FormatBestValue(alone.y, '.'));
  }
};

QTEST_MAIN(NotesTest)
#include "notes_test.moc"
