// Replay: "Replay…" in the Run menu, a replayed step shown as it was shown
// live (population, best point, the history's cursor), the way back to the
// live view, the slider's range, and Reset during play.
#include <QAction>
#include <QMenu>
#include <QSlider>
#include <QTimer>
#include <map>

#include "ui_test_support.h"

using namespace allelon;
using namespace allelon::ui;
using namespace allelon::ui::testing;

namespace {

// What the window showed after a step.
struct Shown {
  std::vector<SeriesPoint> population, best;
  double history_x = -1;
  QString result;  // the result group's best point
  std::vector<uint8_t> colours;  // the population's niche colours (sharing on)
};

Shown TakeShown(MainWindow& f) {
  Shown s;
  f.FlushDisplay();
  s.colours = f.functionChart->PointSeries(1)->ColourIndices();
  s.population = f.SeriesPoints(Plot::Population);
  s.best = f.SeriesPoints(Plot::BestPoint);
  const std::vector<SeriesPoint> history = f.SeriesPoints(Plot::BestHistory);
  if (!history.empty()) s.history_x = history.back().x;
  s.result = QString::fromStdString(f.ResultModelText(ResultText::BestX) + "  " + f.ResultModelText(ResultText::BestValue));
  return s;
}

bool SamePoints(const std::vector<SeriesPoint>& a, const std::vector<SeriesPoint>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i].x == b[i].x && a[i].y == b[i].y) && !(std::isnan(a[i].y) && std::isnan(b[i].y) && a[i].x == b[i].x)) return false;
  return true;
}

enum Method { kGa, kSahc, kRmhc };

void Choose(MainWindow& f, int method) {
  if (method == kSahc) f.sahcRadio->setChecked(true);
  if (method == kRmhc) f.rmhcRadio->setChecked(true);
}

// Runs the drawn problem from start, recording what the window shows after
// every step, and pauses after step `pause_at` (0: to the end).
std::map<int64_t, Shown> RunRecording(Harness& h, int64_t pause_at) {
  MainWindow& f = h.f();
  std::map<int64_t, Shown> shown;
  f.on_tick = [&] {
    if (f.StepsMade() > 0) shown[f.StepsMade()] = TakeShown(f);
    if (pause_at > 0 && f.StepsMade() == pause_at && !h.run().paused()) f.stopButton->click();
  };
  h.Start();
  f.on_tick = nullptr;
  shown[f.StepsMade()] = TakeShown(f);
  return shown;
}

void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

}  // namespace

class ReplayTest : public QObject {
  Q_OBJECT

 private slots:
  // The entry: after the seed's entries and a separator, with its own
  // shortcut; nothing to replay before a run, nor while a run goes.
  void menuEntryAndWhenItOpens() {
    Harness h;
    MainWindow& f = h.f();
    const QList<QAction*> entries = f.runMenu->actions();
    QCOMPARE(f.replayAction->text(), QString("Replay…"));
    QCOMPARE(f.replayAction->shortcut(), QKeySequence(QStringLiteral("Ctrl+R")));
    const qsizetype at = entries.indexOf(f.replayAction);
    QVERIFY(at > entries.indexOf(f.clockSeedAction));
    QVERIFY(entries[at - 1]->isSeparator());
    for (QAction* a : f.findChildren<QAction*>())
      if (a != f.replayAction) QVERIFY(a->shortcut() != f.replayAction->shortcut());

    f.replayAction->trigger();
    QVERIFY(!f.Replay());
    h.Draw();
    f.replayAction->trigger();
    QVERIFY(!f.Replay());
    bool opened_while_going = true;
    h.SetBox(f.generationsEdit, "30");  // read at draw only: the run keeps its 200
    h.OnTick([] {});
    h.OnTick([&] {
      f.replayAction->trigger();
      opened_while_going = f.Replay() != nullptr;
      f.stopButton->click();
    });
    h.Start();
    QVERIFY(!opened_while_going);
    QVERIFY(h.run().paused());
    QCOMPARE(f.StepsMade(), int64_t{1});
    f.replayAction->trigger();
    QVERIFY(f.Replay());
    QCOMPARE(f.Replay()->stepSlider->minimum(), 1);
    QCOMPARE(f.Replay()->stepSlider->maximum(), 1);
    QCOMPARE(f.Replay()->stepLabel->text(), QString("Generation 1 of 1"));
  }

  // Each replayed step shows the population (in its niche colours, with
  // sharing on) and the best point exactly as the window showed them live at
  // that step, and the history's cursor at that step's point; closing brings
  // back the live view.
  void replayedStepEqualsLiveStep_data() {
    QTest::addColumn<int>("method");
    QTest::addColumn<QString>("pop");
    QTest::addColumn<qlonglong>("cap");
    QTest::addColumn<bool>("sharing");
    QTest::addRow("GA") << int(kGa) << "30" << qlonglong(RunTimeline::kDefaultCapBytes) << false;
    QTest::addRow("GA, keyframes only") << int(kGa) << "30" << qlonglong(0) << false;
    QTest::addRow("GA 300, keyframes thinned") << int(kGa) << "300" << qlonglong(16 * 1024) << false;
    QTest::addRow("GA, sharing") << int(kGa) << "30" << qlonglong(RunTimeline::kDefaultCapBytes) << true;
    QTest::addRow("GA, sharing, keyframes only") << int(kGa) << "30" << qlonglong(0) << true;
    QTest::addRow("SAHC") << int(kSahc) << "30" << qlonglong(RunTimeline::kDefaultCapBytes) << false;
    QTest::addRow("RMHC, keyframes only") << int(kRmhc) << "30" << qlonglong(0) << false;
  }
  void replayedStepEqualsLiveStep() {
    QFETCH(int, method);
    QFETCH(QString, pop);
    QFETCH(qlonglong, cap);
    QFETCH(bool, sharing);
    Harness h;
    MainWindow& f = h.f();
    Choose(f, method);
    f.sharingCheck->setChecked(sharing);
    h.SetBox(f.populationSizeEdit, pop);
    h.SetBox(f.generationsEdit, "60");
    f.replay_cap_bytes = static_cast<std::size_t>(cap);
    h.Draw();
    std::map<int64_t, Shown> live = RunRecording(h, 0);
    const int64_t n = f.StepsMade();
    QVERIFY(!f.RunGoing());
    QCOMPARE(static_cast<int64_t>(live.size()), n);
    QVERIFY(n > 20);

    f.replayAction->trigger();
    ReplayWindow* replay = f.Replay();
    QVERIFY(replay);
    QVERIFY(replay->isVisible());
    QCOMPARE(replay->stepSlider->maximum(), static_cast<int>(n));
    QCOMPARE(replay->Step(), n);
    ReplayCursor* cursor = f.ReplayHistoryCursor();
    QVERIFY(cursor);
    // Made when asked for, and then once the window has made the run
    // ahead from the event loop (the last step shown from the live view
    // until it is made).
    QVERIFY(replay->Making());
    const std::vector<int64_t> steps = {1, n, 2, n / 2, n - 1, 7, 1, n};
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1) {
        QTRY_VERIFY_WITH_TIMEOUT(!replay->Making(), 5000);
        QCOMPARE(f.Timeline()->made_to(), n);
      }
      for (int64_t g : steps) {
        replay->SetStep(g);
        const Shown& want = live[g];
        const QString at = QStringLiteral("step %1, pass %2").arg(g).arg(pass);
        QVERIFY2(SamePoints(f.SeriesPoints(Plot::Population), want.population), qPrintable(at));
        QVERIFY2(SamePoints(f.SeriesPoints(Plot::BestPoint), want.best), qPrintable(at));
        QVERIFY2(f.functionChart->PointSeries(1)->ColourIndices() == want.colours, qPrintable(at));
        QCOMPARE(want.colours.empty(), !sharing);
        // What the chart draws: the same points (the finite ones).
        QCOMPARE(f.functionChart->ShownPoints(1).size(), static_cast<qsizetype>(want.population.size()));
        QCOMPARE(replay->bestLabel->text(), "Maximum (X,Y) = " + want.result);
        QVERIFY(cursor->Step().has_value());
        QCOMPARE(*cursor->Step(), want.history_x);
        QVERIFY(cursor->Shown());
        QChart* chart = f.historyChart->chart();
        const double x = chart->mapToPosition(QPointF(want.history_x, 0), f.historyChart->LineSeries(0)).x();
        QCOMPARE(cursor->Line().x1(), x);
        QCOMPARE(cursor->Line().x2(), x);
        QVERIFY(cursor->Line().y1() < cursor->Line().y2());
      }
    }
    if (method == kRmhc) QCOMPARE(f.SeriesSize(Plot::Population), std::size_t{0});  // RMHC shows no climber

    // Closing: the live view of the last step at once.
    replay->SetStep(3);
    replay->close();
    QVERIFY(!f.Replay());
    QVERIFY(!f.ReplayHistoryCursor());
    QVERIFY(SamePoints(f.SeriesPoints(Plot::Population), live[n].population));
    QVERIFY(SamePoints(f.SeriesPoints(Plot::BestPoint), live[n].best));
    QCOMPARE(f.functionChart->ShownPoints(1).size(), static_cast<qsizetype>(live[n].population.size()));
    if (cap > 0 && cap < qlonglong(RunTimeline::kDefaultCapBytes)) {
      QVERIFY(f.Timeline()->keyframe_interval() > RunTimeline::kFirstKeyframeInterval);
      QVERIFY(f.Timeline()->frames_kept() < static_cast<std::size_t>(n));
    }
  }

  // Paused: the slider covers the steps made so far and grows with the
  // steps made between two replays; Resume and step bring the live view back
  // and the run goes on as if never replayed.
  void pausedRunRangeAndResume() {
    Harness h;
    MainWindow& f = h.f();
    h.SetBox(f.generationsEdit, "40");
    h.Draw();
    std::map<int64_t, Shown> live = RunRecording(h, 5);
    QVERIFY(h.run().paused());
    QCOMPARE(f.StepsMade(), int64_t{5});
    f.replayAction->trigger();
    QVERIFY(f.Replay());
    QCOMPARE(f.Replay()->stepSlider->maximum(), 5);
    f.Replay()->SetStep(2);
    QVERIFY(SamePoints(f.SeriesPoints(Plot::Population), live[2].population));

    // step: the replay closes, the live view of step 5 is back, then step 6 comes.
    f.stepButton->click();
    QVERIFY(!f.Replay());
    QVERIFY(SamePoints(f.SeriesPoints(Plot::Population), live[5].population));
    QTRY_COMPARE_WITH_TIMEOUT(f.StepsMade(), int64_t{6}, 2000);
    const Shown at6 = TakeShown(f);
    f.replayAction->trigger();
    QVERIFY(f.Replay());
    QCOMPARE(f.Replay()->stepSlider->maximum(), 6);
    QCOMPARE(f.Replay()->stepLabel->text(), QString("Generation 6 of 6"));
    f.Replay()->SetStep(1);
    QVERIFY(SamePoints(f.SeriesPoints(Plot::Population), live[1].population));

    // Resume: the live view of step 6 at once, and the run to its end.
    f.Replay()->SetStep(4);
    f.stopButton->click();
    QVERIFY(!f.Replay());
    QVERIFY(!h.run().paused());
    QVERIFY(SamePoints(f.SeriesPoints(Plot::Population), at6.population));
    QVERIFY(SamePoints(f.SeriesPoints(Plot::BestPoint), at6.best));
    h.WaitForRun();
    QCOMPARE(f.StepsMade(), int64_t{40});
    QCOMPARE(f.countLabel->text(), QString("40"));

    // The same run never replayed ends with the same population.
    Harness plain;
    plain.SetBox(plain.f().generationsEdit, "40");
    plain.Draw();
    plain.Start();
    QVERIFY(SamePoints(f.SeriesPoints(Plot::Population), plain.f().SeriesPoints(Plot::Population)));
  }

  // While a step is replayed the result group goes on showing the run as it
  // stands, and says so in its title; closing the replay takes the word away.
  void resultGroupSaysLiveDuringReplay() {
    Harness h;
    MainWindow& f = h.f();
    h.SetBox(f.generationsEdit, "6");
    h.Draw();
    h.Start();
    QCOMPARE(f.resultGroup->title(), QStringLiteral("Result"));
    f.replayAction->trigger();
    QVERIFY(f.Replay());
    f.Replay()->SetStep(2);
    QCOMPARE(f.resultGroup->title(), QStringLiteral("Result (live)"));
    QCOMPARE(f.countLabel->text(), QStringLiteral("6"));
    f.Replay()->close();
    FlushDeletes();
    QTRY_VERIFY(!f.Replay());
    QCOMPARE(f.resultGroup->title(), QStringLiteral("Result"));
  }

  // Play goes forward at the Speed menu's beat and stops at the last step;
  // Reset during play ends everything at once: no timer left, no window.
  void playAndResetDuringPlay() {
    Harness h;
    MainWindow& f = h.f();
    h.SetBox(f.generationsEdit, "30");
    h.Draw();
    h.Start();
    f.replayAction->trigger();
    ReplayWindow* replay = f.Replay();
    QVERIFY(replay);
    QPointer<ReplayWindow> watch(replay);
    f.speedActions[2]->trigger();  // 20 a second
    replay->SetStep(1);
    replay->playButton->click();
    QVERIFY(replay->Playing());
    QCOMPARE(replay->PlayTimer().interval(), 50);
    QCOMPARE(replay->playButton->text(), QString("Pause"));
    QTRY_VERIFY_WITH_TIMEOUT(replay->Step() >= 3, 2000);
    f.speedActions[0]->trigger();  // as fast as possible: about 30 a second
    QTRY_COMPARE_WITH_TIMEOUT(replay->PlayTimer().interval(), 33, 2000);
    QTRY_VERIFY_WITH_TIMEOUT(!replay->Playing(), 5000);
    QCOMPARE(replay->Step(), int64_t{30});
    QCOMPARE(replay->playButton->text(), QString("Play"));

    replay->playButton->click();  // from the last step: again from the first
    QVERIFY(replay->Playing());
    QVERIFY(replay->Step() <= 2);
    f.resetButton->click();
    QVERIFY(!f.Replay());
    QVERIFY(!f.Timeline());
    QVERIFY(!f.ReplayHistoryCursor());
    QVERIFY(!f.RunTimer().isActive());
    if (watch) QVERIFY(!watch->Playing() && !watch->Making());
    FlushDeletes();
    QVERIFY(!watch);
    for (QTimer* t : f.findChildren<QTimer*>()) QVERIFY2(!t->isActive(), qPrintable(t->objectName()));
    QCOMPARE(f.SeriesSize(Plot::Population), std::size_t{0});
    f.replayAction->trigger();
    QVERIFY(!f.Replay());
  }
};

QTEST_MAIN(ReplayTest)
#include "replay_test.moc"
