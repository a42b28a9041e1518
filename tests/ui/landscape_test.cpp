// The landscape window: opened from the Run menu, it shows the figures the
// library works out for the problem on the charts, follows draw and Load,
// stops its thread at Reset, a new problem and closing, and asks before a
// landscape of more than 2^24 points.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QScreen>
#include <QTableWidget>

#include "landscape/landscape.h"
#include "ui/landscape_window.h"
#include "ui_test_support.h"

using namespace allelon;
using namespace allelon::ui;
using namespace allelon::ui::testing;

namespace {

LandscapeWindow* Open(Harness& h) {
  h.f().landscapeAction->trigger();
  LandscapeWindow* w = h.f().Landscape();
  if (w) w->ask = [](const QString&) { return false; };
  QCoreApplication::processEvents();  // the work starts once the window is up
  return w;
}

void WaitForLandscape(LandscapeWindow* w) { QTRY_VERIFY_WITH_TIMEOUT(!w->Working() && w->Result(), 60000); }

QString Cell(LandscapeWindow* w, int row, int column) {
  const QTableWidgetItem* item = w->table->item(row, column);
  return item ? item->toolTip() : QString();
}

}  // namespace

class LandscapeWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void showsTheFiguresOfTheProblemOnTheCharts() {
    Harness h;
    h.Draw();
    QCOMPARE(h.f().landscapeAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
    LandscapeWindow* w = Open(h);
    QVERIFY(w);
    WaitForLandscape(w);
    // The default problem: 8 bits of the default expression on [10, 30).
    const landscape::Landscape l =
        landscape::OfProblem(FunctionChoice::Input, DefaultSettingText(Setting::Expression), 10, 30, 8);
    for (int c = 0; c < 3; ++c) {
      const landscape::Figures& f = l.figures[static_cast<std::size_t>(c)];
      QCOMPARE(Cell(w, 0, c), QString::number(f.points));
      QCOMPARE(Cell(w, 5, c), QString::number(f.optima_weak));
      QCOMPARE(Cell(w, 6, c), QString::number(f.sahc_global_basin, 'g', 17));
      QCOMPARE(Cell(w, 7, c), QString::number(f.fdc, 'g', 17));
    }
    QCOMPARE(w->summaryLabel->text(),
             QStringLiteral("Gray coding removes 7 of 9 local optima; a steepest-ascent climb from a random start "
                            "reaches the global optimum 80 % of the time under Gray, 33 % under binary"));
    // Every basin of the band is one of the chosen neighbourhood's optima.
    for (int nb = 0; nb < 3; ++nb) {
      const landscape::Figures& f = w->Result()->figures[static_cast<std::size_t>(nb)];
      QCOMPARE(f.band.size(), std::size_t{256});
      for (uint32_t b : f.band) QVERIFY(b == landscape::kNoOptimum || b < f.optima.size());
    }
    w->grayRadio->click();
    QCOMPARE(w->Chosen(), landscape::Neighbourhood::Gray);

    if (const QByteArray shot = qgetenv("ALLELON_LANDSCAPE_SCREENSHOT"); !shot.isEmpty()) {
      w->move(0, 0);
      w->raise();
      QTest::qWait(500);
      w->screen()->grabWindow(0).save(QString::fromLocal8Bit(shot));
    }
  }

  void followsDrawAndLoadAndStopsAtReset() {
    Harness h;
    h.Draw();
    LandscapeWindow* w = Open(h);
    WaitForLandscape(w);
    h.f().resetButton->click();
    h.SetBox(h.f().bitLengthEdit, QStringLiteral("6"));
    h.Draw();
    WaitForLandscape(w);
    QCOMPARE(w->Result()->points, uint64_t{64});
    QCOMPARE(Cell(w, 0, 2), QStringLiteral("64"));

    // A landscape of 2^22 points is under way when Reset comes: it stops.
    h.f().resetButton->click();
    h.SetBox(h.f().bitLengthEdit, QStringLiteral("22"));
    h.Draw();
    QVERIFY(w->Working());
    h.f().resetButton->click();
    QVERIFY(!w->Result());
    QTRY_VERIFY_WITH_TIMEOUT(!w->Working(), 60000);
    QCOMPARE(Cell(w, 0, 0), QString());
    QVERIFY(w->summaryLabel->text().isEmpty());

    // A new problem after it: the old work is dropped, the new one shown.
    h.Draw();
    QVERIFY(w->Working());
    h.f().resetButton->click();
    h.SetBox(h.f().bitLengthEdit, QStringLiteral("5"));
    h.Draw();
    WaitForLandscape(w);
    QCOMPARE(w->Result()->points, uint64_t{32});

    // Load: the loaded problem's landscape.
    h.f().resetButton->click();
    h.SetBox(h.f().bitLengthEdit, QStringLiteral("7"));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("rows.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    for (int i = 0; i < 30; ++i) file.write("0110101\r\n");
    file.close();
    const QString current = QDir::currentPath();
    h.dialog_answers << path;
    h.f().loadButton->click();
    QDir::setCurrent(current);
    QVERIFY2(h.messages.isEmpty(), qPrintable(h.messages.join(QStringLiteral("\n"))));
    WaitForLandscape(w);
    QCOMPARE(w->Result()->points, uint64_t{128});
  }

  void closingStopsTheWorkAndTheWindowStaysLive() {
    Harness h;
    h.SetBox(h.f().bitLengthEdit, QStringLiteral("22"));
    h.Draw();
    LandscapeWindow* w = Open(h);
    // Opening returned while the work goes on: it runs beside the event loop,
    // which keeps turning (a timer of 10 ms keeps firing).
    QVERIFY(w->Working());
    int beats = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] { ++beats; });
    beat.start(10);
    QTRY_VERIFY_WITH_TIMEOUT(beats >= 20, 60000);
    beat.stop();
    // Closing stops the work and waits for its thread before it returns.
    w->close();
    QVERIFY(!w->Working());
    // Opened again, it works the problem out again.
    Open(h);
    WaitForLandscape(w);
    QCOMPARE(w->Result()->bits, 22);
  }

  void asksBeforeMoreThanTwoToTheTwentyFourPoints() {
    Harness h;
    h.SetBox(h.f().bitLengthEdit, QStringLiteral("25"));
    h.SetBox(h.f().populationSizeEdit, QStringLiteral("2"));
    h.Draw();
    QStringList questions;
    h.f().landscapeAction->trigger();
    LandscapeWindow* w = h.f().Landscape();
    w->ask = [&](const QString& q) {
      questions << q;
      return false;
    };
    QCoreApplication::processEvents();  // asked once the window is up
    QCOMPARE(questions.size(), 1);
    QVERIFY2(questions[0].startsWith(QStringLiteral("The landscape of 33554432 points (25 bits) takes about ")),
             qPrintable(questions[0]));
    QVERIFY(questions[0].endsWith(QStringLiteral(" Work it out now?")));
    QVERIFY(!w->Working());
    QVERIFY(w->computeButton->isVisible());
    // Agreed, the work starts; Reset stops it at once.
    w->ask = [&](const QString& q) {
      questions << q;
      return true;
    };
    w->computeButton->click();
    QVERIFY(w->Working());
    h.f().resetButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w->Working(), 60000);
    QVERIFY(!w->Result());
  }

  void sentencesInWords() {
    auto landscape_of = [](std::vector<float> f) { return landscape::OfValues(std::move(f)); };
    // One optimum under both: nothing removed, every climb succeeds.
    QCOMPARE(LandscapeWindow::Summary(landscape_of({0, 1, 2, 3})),
             QStringLiteral("Gray coding keeps binary's 1 local optimum; a steepest-ascent climb from a random start "
                            "reaches the global optimum 100 % of the time under Gray, 100 % under binary"));
    QCOMPARE(LandscapeWindow::Summary(landscape_of({NAN, NAN})), QStringLiteral("f has no value at any point of the grid."));
  }
};

QTEST_MAIN(LandscapeWindowTest)
#include "landscape_test.moc"
