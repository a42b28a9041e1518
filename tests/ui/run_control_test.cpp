// Run control: the control states every action leaves, action by action,
// and how stop, Resume, step and Reset act on a run between two of its steps.
#include <QSignalSpy>
#include <QTimer>

#include "core/expression.h"
#include "ui_test_support.h"

using namespace allelon;
using namespace allelon::ui;
using namespace allelon::ui::testing;

namespace {

// The state table: one row per control, one cell per action, in the order
// start-up, draw, start, stop, Resume, step, finish step, Reset.
// "-" leaves the control as the action before left it.
enum Action { kStartUp, kDraw, kStart, kStop, kResume, kStep, kFinish, kReset, kActions };

struct Row {
  const char* control;
  const char* cells[kActions];
};

const Row kTable[] = {
    {"drawButton", {"on", "off", "off", "-", "-", "-", "-", "on"}},
    {"startButton", {"off", "on", "off", "-", "-", "off", "-", "off"}},
    {"stopButton", {"off", "off", "on", "on", "on", "on", "off", "off"}},
    {"stepButton", {"off", "off", "off", "on", "off", "-", "off", "off"}},
    {"resetButton", {"off", "on", "off", "on", "on", "-", "on", "off"}},
    {"loadButton", {"on", "off", "off", "-", "-", "-", "-", "on"}},
    {"saveButton", {"off", "-", "-", "on", "on", "-", "-", "off"}},
    {"rangeGroup", {"on", "off", "-", "-", "-", "-", "-", "on"}},
    {"parameterGroup", {"on", "off", "-", "-", "-", "-", "-", "on"}},
    {"resultGroup", {"on", "off", "-", "-", "-", "-", "-", "on"}},
    {"sharingGroup", {"on", "off", "-", "-", "-", "-", "-", "on"}},
    {"selectionGroup", {"on", "off", "-", "-", "-", "-", "-", "on"}},
    {"methodGroup", {"on", "off", "-", "-", "-", "-", "-", "on"}},
    // Reset: as the coding leaves them, off under binary (the run's coding here)
    {"realCrossoverGroup", {"off", "off", "-", "-", "-", "-", "-", "off"}},
    {"realMutationGroup", {"off", "off", "-", "-", "-", "-", "-", "off"}},
    {"codingGroup", {"on", "off", "-", "-", "-", "-", "-", "on"}},  // Reset: "on" with GA chosen
    {"functionGroup", {"on", "off", "-", "-", "-", "-", "-", "on"}},
    {"expressionEdit", {"on", "off", "-", "-", "-", "-", "-", "on"}},
};
const char* const kCaption5[kActions] = {"stop", "-", "-", "Resume", "Stop", "Resume", "-", "stop"};

ControlStates Apply(ControlStates s, Action a) {
  for (const Row& row : kTable) {
    const QString cell = QString::fromLatin1(row.cells[a]);
    if (cell != "-") s.enabled[QString::fromLatin1(row.control)] = cell == "on";
  }
  if (QString::fromLatin1(kCaption5[a]) != "-") s.caption5 = QString::fromLatin1(kCaption5[a]);
  return s;
}

const char* ActionName(Action a) {
  static const char* const kNames[] = {"start-up", "draw", "start", "stop", "Resume", "step", "finish step", "Reset"};
  return kNames[a];
}

bool Idle(MainWindow& f) {
  return f.drawButton->isEnabled() && f.loadButton->isEnabled() && !f.startButton->isEnabled() && !f.stepButton->isEnabled() &&
         !f.resetButton->isEnabled() && !f.stopButton->isEnabled() && !f.saveButton->isEnabled() &&
         f.stopButton->text() == "stop";
}

}  // namespace

class RunControlTest : public QObject {
  Q_OBJECT

 private slots:
  // Start-up, draw, start, stop, Resume, stop, step, Resume, the finish step
  // and Reset, one after the other in one GA run: after each, every control
  // of the table is as the table says, the unchanged cells included.
  void stateTableActionByAction() {
    Harness h;
    h.SetBox(h.f().generationsEdit, "40");
    struct Seen {
      Action action;
      ControlStates states;
    };
    std::vector<Seen> seen;
    auto record = [&](Action a) { seen.push_back({a, TakeStates(h.f())}); };

    record(kStartUp);
    h.Draw();
    record(kDraw);
    h.OnTick([&] { record(kStart); });
    h.OnTick([&] {
      h.f().stopButton->click();
      record(kStop);
    });
    h.OnTick([&] {
      h.f().stopButton->click();
      record(kResume);
    });
    h.OnTick([&] {
      h.f().stopButton->click();
      record(kStop);
    });
    h.OnTick([&] {
      h.f().stepButton->click();
      record(kStep);
    });
    h.OnTick([&] {
      h.f().stopButton->click();
      record(kResume);
    });
    h.Start();
    record(kFinish);
    QVERIFY(!h.f().RunGoing());
    QVERIFY(h.StorePresent());
    h.f().resetButton->click();
    record(kReset);

    QVERIFY2(h.messages.isEmpty(), qPrintable(h.messages.join("\n")));
    QCOMPARE(int(seen.size()), 10);
    ControlStates want;
    for (const Seen& s : seen) {
      want = Apply(want, s.action);
      QVERIFY2(s.states == want, qPrintable(QStringLiteral("after %1: %2").arg(ActionName(s.action), Diff(s.states, want))));
    }
  }

  // A run that ends by its pass limit makes no finish step: stop stays on and
  // Reset off until stop is pressed; stop then pauses nothing but enables
  // Reset and Save, and Reset returns to idle.
  void runEndingWithoutFinishStep() {
    Harness h;
    h.f().sahcRadio->click();  // SAHC
    h.SetBox(h.f().evaluationsEdit, "399");
    h.SetBox(h.f().bitLengthEdit, "8");
    h.Draw();
    h.Start();
    QVERIFY2(h.messages.isEmpty(), qPrintable(h.messages.join("\n")));
    QVERIFY(!h.f().RunGoing());
    QVERIFY(h.StorePresent());
    QVERIFY(h.f().stopButton->isEnabled());
    for (QPushButton* b : {h.f().drawButton, h.f().startButton, h.f().stepButton, h.f().resetButton, h.f().loadButton, h.f().saveButton})
      QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
    h.f().stopButton->click();
    QVERIFY(h.f().resetButton->isEnabled());
    QVERIFY(h.f().saveButton->isEnabled());
    h.f().resetButton->click();
    QVERIFY(Idle(h.f()));
    QVERIFY(!h.StorePresent());
  }

  // start, stop, step, step: exactly two generations after the pause, the
  // stop button reading "Resume" throughout.
  void stepMakesExactlyOneGenerationEach() {
    Harness h;
    h.Draw();
    std::size_t at_stop = 0, after_first = 0, after_second = 0;
    QStringList captions;
    h.OnTick([] {});
    h.OnTick([&] { h.f().stopButton->click(); });
    h.OnTick([&] {
      at_stop = h.f().SeriesSize(Plot::BestHistory);
      captions << h.f().stopButton->text();
      h.f().stepButton->click();
    });
    // The step's generation is made; the next tick waits again.
    h.OnTickWhen([&] { return h.f().SeriesSize(Plot::BestHistory) > at_stop; },
                 [&] {
                   after_first = h.f().SeriesSize(Plot::BestHistory);
                   captions << h.f().stopButton->text();
                 });
    // A few more ticks while paused: nothing moves.
    h.OnTick([] {});
    h.OnTick([] {});
    std::size_t while_paused = 0;
    h.OnTick([&] {
      while_paused = h.f().SeriesSize(Plot::BestHistory);
      h.f().stepButton->click();
    });
    h.OnTickWhen([&] { return h.f().SeriesSize(Plot::BestHistory) > after_first; },
                 [&] { captions << h.f().stopButton->text(); });
    h.OnTick([] {});
    h.OnTick([] {});
    h.OnTick([&] {
      after_second = h.f().SeriesSize(Plot::BestHistory);
      captions << h.f().stopButton->text();
      h.f().resetButton->click();
    });
    h.Start();
    QVERIFY(at_stop >= 1);
    QCOMPARE(after_first, at_stop + 1);
    QCOMPARE(while_paused, after_first);
    QCOMPARE(after_second, at_stop + 2);
    QCOMPARE(captions, QStringList({"Resume", "Resume", "Resume", "Resume"}));
    QVERIFY(Idle(h.f()));
  }

  // Reset while paused, and Reset after a resume: the run ends in the tick
  // that handled the click, no step of it runs after, and its closing steps
  // never run (progress 0, countLabel empty, empty charts); the window is idle.
  void resetEndsTheRun_data() {
    QTest::addColumn<bool>("resume_first");
    QTest::newRow("while paused") << false;
    QTest::newRow("after Resume") << true;
  }
  void resetEndsTheRun() {
    QFETCH(bool, resume_first);
    Harness h;
    h.Draw();
    long ticks_after_reset = -1;
    h.OnTick([] {});
    h.OnTick([&] { h.f().stopButton->click(); });
    if (resume_first) h.OnTick([&] { h.f().stopButton->click(); });
    h.OnTick([&] {
      h.f().resetButton->click();
      ticks_after_reset = h.f().Ticks();
    });
    h.Start();
    QVERIFY(!h.f().RunGoing());
    QCOMPARE(h.f().Ticks(), ticks_after_reset);  // not one tick more: the driver stopped at once
    QVERIFY(Idle(h.f()));
    QCOMPARE(h.f().progressBar->value(), 0);
    QCOMPARE(h.f().countLabel->text(), QString());
    QCOMPARE(h.f().bestXLabel->text(), QString());
    QCOMPARE(h.f().bestValueLabel->text(), QString());
    for (Plot s : {Plot::Curve, Plot::Population, Plot::BestHistory, Plot::BestPoint, Plot::AverageHistory})
      QCOMPARE(h.f().SeriesSize(s), std::size_t{0});
    for (int slot = 0; slot < 3; ++slot) QCOMPARE(h.f().functionChart->ShownPoints(slot).size(), 0);
    for (int slot = 0; slot < 2; ++slot) QCOMPARE(h.f().historyChart->ShownPoints(slot).size(), 0);
    QVERIFY(!h.StorePresent());
  }

  // Clicks that arrive through the event queue while a run goes (as a
  // user's do) are handled between two of its steps: queued calls keep
  // getting their turn while the run goes, a queued stop pauses it with no
  // step after, and a Reset queued while it waits ends it.
  void queuedClicksReachARunningLoop() {
    Harness h;
    h.Draw();
    std::size_t at_stop = 0, at_reset = 0;
    bool going_at_stop = false, paused_at_reset = false;
    int turns = 0;
    std::function<void()> look = [&] {
      ++turns;
      if (h.f().RunGoing() && h.f().SeriesSize(Plot::BestHistory) < 3) {
        QTimer::singleShot(0, h.form.get(), look);  // again, after what is queued meanwhile
        return;
      }
      going_at_stop = h.f().RunGoing();
      at_stop = h.f().SeriesSize(Plot::BestHistory);
      h.f().stopButton->click();
      QTimer::singleShot(30, h.form.get(), [&] {
        paused_at_reset = h.f().run().paused();
        at_reset = h.f().SeriesSize(Plot::BestHistory);
        h.f().resetButton->click();
      });
    };
    QTimer::singleShot(0, h.form.get(), look);
    h.Start();
    QTRY_VERIFY(!h.StorePresent());
    QVERIFY(going_at_stop);
    QVERIFY(turns >= 2);
    QVERIFY2(at_stop >= 3 && at_stop < 200, qPrintable(QString::number(at_stop)));
    QVERIFY(paused_at_reset);
    QCOMPARE(at_reset, at_stop);
    QVERIFY(!h.f().RunGoing());
    QVERIFY(Idle(h.f()));
  }

  // Reset then draw inside one tick: the old run never goes on; the window
  // is ready with the new problem, whose history is empty.
  void resetThenDrawWithinOneTick() {
    Harness h;
    h.Draw();
    h.OnTick([] {});
    h.OnTick([] {});
    h.OnTick([&] {
      h.f().stopButton->click();
      h.f().resetButton->click();
      h.f().drawButton->click();
    });
    h.Start();
    QVERIFY2(h.messages.isEmpty(), qPrintable(h.messages.join("\n")));
    const ControlStates want = Apply(Apply(ControlStates{}, kStartUp), kDraw);
    const ControlStates got = TakeStates(h.f());
    QVERIFY2(got == want, qPrintable(Diff(got, want)));
    QCOMPARE(h.f().SeriesSize(Plot::BestHistory), std::size_t{0});
    QCOMPARE(h.f().SeriesSize(Plot::AverageHistory), std::size_t{0});
    QCOMPARE(h.f().SeriesSize(Plot::BestPoint), std::size_t{0});
    QCOMPARE(h.f().SeriesSize(Plot::Population), std::size_t{30});
    QCOMPARE(h.f().countLabel->text(), QString("1"));
    QCOMPARE(h.f().progressBar->value(), 0);
    QVERIFY(!h.f().RunGoing());
    QVERIFY(h.StorePresent());
  }

  // Reset, draw and start inside one tick: the new run is driven to its end
  // and the old one leaves no trace.
  void startAfterResetAndDrawWithinOneTick() {
    Harness h;
    h.SetBox(h.f().generationsEdit, "30");
    h.Draw();
    h.OnTick([] {});
    h.OnTick([] {});
    h.OnTick([&] {
      h.f().stopButton->click();
      h.f().resetButton->click();
      h.f().drawButton->click();
      h.f().startButton->click();
    });
    h.Start();
    QVERIFY2(h.messages.isEmpty(), qPrintable(h.messages.join("\n")));
    QCOMPARE(h.f().SeriesSize(Plot::BestHistory), std::size_t{30});
    QCOMPARE(h.f().countLabel->text(), QString("30"));
    QCOMPARE(h.f().progressBar->value(), 30);
    QVERIFY(h.StorePresent());
    QVERIFY(!h.f().stopButton->isEnabled());
    QVERIFY(h.f().resetButton->isEnabled());
    QVERIFY(!h.f().RunGoing());
  }

  // After draw, start and Reset are on; Reset discards the problem without a run.
  void resetAfterDrawWithoutRun() {
    Harness h;
    h.Draw();
    QVERIFY(h.f().startButton->isEnabled());
    QVERIFY(h.f().resetButton->isEnabled());
    h.f().resetButton->click();
    QVERIFY(Idle(h.f()));
    QVERIFY(!h.StorePresent());
    QCOMPARE(h.f().SeriesSize(Plot::Curve), std::size_t{0});
  }

  // A run that completes without a stop leaves Save off; one stop keeps it
  // on until Reset. After the finish step stopButton keeps its caption.
  void saveStaysOnAfterAStop_data() {
    QTest::addColumn<bool>("stop_once");
    QTest::addColumn<QString>("caption_after");
    QTest::newRow("never stopped") << false << "stop";
    QTest::newRow("stopped and resumed") << true << "Stop";
  }
  void saveStaysOnAfterAStop() {
    QFETCH(bool, stop_once);
    QFETCH(QString, caption_after);
    Harness h;
    h.SetBox(h.f().generationsEdit, "20");
    h.Draw();
    if (stop_once) {
      h.OnTick([&] { h.f().stopButton->click(); });
      h.OnTick([&] { h.f().stopButton->click(); });
    }
    h.Start();
    QCOMPARE(h.f().saveButton->isEnabled(), stop_once);
    QCOMPARE(h.f().stopButton->text(), caption_after);
    h.f().resetButton->click();
    QVERIFY(!h.f().saveButton->isEnabled());
  }

  // A message box shown while a run goes (Save refusing "real" coding after
  // a stop and Resume) holds the run until it is closed, however long the
  // box stays and whatever events its own loop handles meanwhile.
  void messageHoldsTheRun() {
    Harness h;
    h.f().codingGroup->SetItemIndex(static_cast<int>(Coding::Real));
    h.Draw();
    std::size_t shown_at = 0, closed_at = 0;
    bool going = false;
    h.f().show_message = [&](const QString& text) {
      h.messages << text;
      shown_at = h.f().SeriesSize(Plot::BestHistory);
      QTest::qWait(200);  // the box's own event loop
      closed_at = h.f().SeriesSize(Plot::BestHistory);
      going = h.f().RunGoing();
    };
    h.OnTick([&] { h.f().stopButton->click(); });
    h.OnTick([&] {
      h.f().stopButton->click();
      // Clicked as a user clicks: through the event queue, between two steps.
      QTimer::singleShot(0, h.form.get(), [&] { h.f().saveButton->click(); });
    });
    h.Start();
    QCOMPARE(h.messages, QStringList({"You can't select \"real\" mode."}));
    QVERIFY(going);
    QCOMPARE(closed_at, shown_at);
    QCOMPARE(h.f().SeriesSize(Plot::BestHistory), std::size_t{200});  // and it went on to its end afterwards
  }

  // A run that ends on an error: the message is shown, the driver stops and
  // the controls keep the states of the running run. (With sharing on and
  // sigma 0 every niche is empty, so draw rates the population without f;
  // the run's first generation needs f, and the expression does not compile.)
  void runEndedByAnError() {
    Harness h;
    h.f().sharingCheck->click();
    h.SetBox(h.f().sigmaShareEdit, "0");
    h.SetBox(h.f().expressionEdit, "x+");
    h.Draw();
    QVERIFY2(h.messages.isEmpty(), qPrintable(h.messages.join("\n")));
    QVERIFY(h.f().startButton->isEnabled());
    h.Start();
    Expression parsed;
    parsed.SetText("x+");
    QVERIFY(!parsed.ok());
    QCOMPARE(h.messages, QStringList{QString::fromStdString(parsed.error())});
    QCOMPARE(h.f().SeriesSize(Plot::BestHistory), std::size_t{0});
    QVERIFY(h.f().stopButton->isEnabled());
    for (QPushButton* b : {h.f().drawButton, h.f().startButton, h.f().stepButton, h.f().resetButton, h.f().loadButton})
      QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
    QVERIFY(!h.f().RunGoing());
    QVERIFY(h.StorePresent());
    const long ticks = h.f().Ticks();
    QCoreApplication::processEvents();
    QCOMPARE(h.f().Ticks(), ticks);
    // stop then pauses nothing but opens Reset and Save; Reset returns to idle.
    h.f().stopButton->click();
    QVERIFY(h.f().resetButton->isEnabled());
    QVERIFY(h.f().saveButton->isEnabled());
    h.f().resetButton->click();
    QVERIFY(Idle(h.f()));
  }

  // Reset with NAHC chosen leaves the coding locked and the real-coded panels
  // off (the coding is binary); with GA it unlocks the coding too. Reset with
  // Multimodal1 unlocks the expression box although it is not used.
  void resetUnlocksThePanel_data() {
    QTest::addColumn<bool>("nahc");
    QTest::addColumn<bool>("coding_on");
    QTest::newRow("NAHC") << true << false;
    QTest::newRow("GA") << false << true;
  }
  void resetUnlocksThePanel() {
    QFETCH(bool, nahc);
    QFETCH(bool, coding_on);
    Harness h;
    if (nahc) h.f().nahcRadio->click();
    h.f().functionGroup->Item(1)->click();  // Multimodal1
    QVERIFY(!OwnEnabled(h.f().expressionEdit));
    h.Draw();
    h.f().resetButton->click();
    // The real-coded panels stay as the coding leaves them: off under binary.
    QVERIFY(!OwnEnabled(h.f().realCrossoverGroup));
    QVERIFY(!OwnEnabled(h.f().realMutationGroup));
    QCOMPARE(OwnEnabled(h.f().codingGroup), coding_on);
    QVERIFY(OwnEnabled(h.f().expressionEdit));
  }

  // Closing the window during a run: the request is recorded, the window
  // stays and the run goes on to its end, then the window closes and the
  // program leaves its event loop.
  void closeDuringARun() {
    Harness h;
    h.SetBox(h.f().generationsEdit, "25");
    h.Draw();
    bool close_accepted = true;
    bool visible_after = false;
    h.OnTick([] {});
    h.OnTick([&] {
      close_accepted = h.f().close();
      visible_after = h.f().isVisible();
    });
    h.Start();
    QVERIFY(!close_accepted);
    QVERIFY(visible_after);
    QCOMPARE(h.f().countLabel->text(), QString("25"));  // the run went to its end
    QCOMPARE(h.quits, 1);
    QVERIFY(!h.f().isVisible());
    QVERIFY(!h.f().CloseRequested());
  }

  // Closing when no run is on closes at once; Exit asks for code 0
  // at once, even while paused.
  void closeAndExitOutsideAndInsideARun() {
    Harness h;
    h.f().exitAction->trigger();
    QCOMPARE(h.exit_codes, std::vector<int>{0});
    h.Draw();
    h.OnTick([&] { h.f().stopButton->click(); });
    h.OnTick([&] {
      h.f().exitAction->trigger();
      h.f().resetButton->click();
    });
    h.Start();
    QCOMPARE(h.exit_codes, (std::vector<int>{0, 0}));
    QVERIFY(h.f().close());
    QCOMPARE(h.quits, 1);
  }

  // The about box: About shows it (again: it stays shown), OK hides it. Web
  // Site is in guide_test.cpp.
  void aboutBox() {
    Harness h;
    h.f().aboutAction->trigger();
    QVERIFY(h.about->isVisible());
    h.f().aboutAction->trigger();
    QVERIFY(h.about->isVisible());
    QVERIFY(h.about->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(h.about->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(h.about->size(), QSize(312, 179));
    QCOMPARE(h.about->pictureLabel->pixmap().size(), QSize(250, 70));
    QCOMPARE(h.about->addressLabel->text(), WebsiteAddress());
    QCOMPARE(h.about->creditLabel->text(), CreditLine());
    h.about->okButton->click();
    QVERIFY(!h.about->isVisible());
  }
};

QTEST_MAIN(RunControlTest)
#include "run_control_test.moc"
