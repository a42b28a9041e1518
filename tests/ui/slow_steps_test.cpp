// A run whose generations take long (a large population with sharing) is
// drawn and stepped on a thread of its own: the window answers meanwhile, a
// stop says "stopping…" until the generation under way ends, and the run is
// the batch runner's run all the same.
#include <QStatusBar>
#include <QtTest>

#include "core/recording_observer.h"
#include "ui_test_support.h"

using namespace allelon;
using namespace allelon::ui;
using namespace allelon::ui::testing;

namespace {

void WaitWhileBusy(MainWindow& f) {
  QElapsedTimer waited;
  waited.start();
  while (f.StepUnderWay() && waited.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

}  // namespace

class SlowStepsTest : public QObject {
  Q_OBJECT

 private slots:
  void whichRunsStepOnAThread_data() {
    QTest::addColumn<QString>("pop");
    QTest::addColumn<QString>("bits");
    QTest::addColumn<bool>("sharing");
    QTest::addColumn<bool>("slow");
    QTest::newRow("default") << "30" << "8" << false << false;
    QTest::newRow("10^4, sharing") << "10000" << "31" << true << false;
    QTest::newRow("2x10^4, sharing") << "20000" << "31" << true << true;
    QTest::newRow("10^5, no sharing") << "100000" << "31" << false << false;
    QTest::newRow("10^5, sharing") << "100000" << "31" << true << true;
  }
  void whichRunsStepOnAThread() {
    QFETCH(QString, pop);
    QFETCH(QString, bits);
    QFETCH(bool, sharing);
    QFETCH(bool, slow);
    PanelSettings panel;
    panel.text(Setting::PopulationSize) = pop.toStdString();
    panel.text(Setting::BitLength) = bits.toStdString();
    panel.sharing = sharing;
    QCOMPARE(MainWindow::StepsAreSlow(ReadRunSettings(panel)), slow);
  }

  // Draw and every step on the thread; a stop during a step says
  // "stopping…" and pauses after it; Resume goes on to the end, and the
  // final population is the batch runner's.
  void stopWaitsForTheStepUnderWay() {
    Harness h("3");
    MainWindow& f = h.f();
    h.SetBox(f.populationSizeEdit, "20000");
    h.SetBox(f.bitLengthEdit, "31");
    h.SetBox(f.generationsEdit, "4");
    f.sharingCheck->setChecked(true);
    const PanelSettings panel = f.ReadPanel();
    h.Draw();
    QVERIFY(f.StepUnderWay());  // the draw goes on while the window answers
    QVERIFY(!f.startButton->isEnabled());
    WaitWhileBusy(f);
    QVERIFY(f.startButton->isEnabled());
    QVERIFY(h.StorePresent());
    f.startButton->click();
    QVERIFY(f.StepsOnThread());
    QTRY_VERIFY_WITH_TIMEOUT(f.StepUnderWay(), 30000);
    f.stopButton->click();
    QCOMPARE(f.stopButton->text(), QStringLiteral("stopping…"));
    QVERIFY(!f.stopButton->isEnabled());
    QVERIFY(f.statusBar()->currentMessage().startsWith(QStringLiteral("stopping…")));
    WaitWhileBusy(f);
    QVERIFY(h.run().paused());
    QCOMPARE(f.stopButton->text(), QStringLiteral("Resume"));
    QVERIFY(f.stopButton->isEnabled());
    f.stopButton->click();
    h.WaitForRun();
    QVERIFY(!f.RunGoing());
    QVERIFY(h.run().state().store.Bits == FinalBitsOf(panel, 3));
  }
};

QTEST_MAIN(SlowStepsTest)
#include "slow_steps_test.moc"
