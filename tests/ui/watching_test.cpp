// Watching a run: the Speed menu (the run driver's beat, the same steps at
// every speed, pause, step and Reset at a slow beat), the history chart's
// diversity line, and the charts' copies and files.
#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QImage>
#include <QLegendMarker>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include "ui_test_support.h"

using namespace allelon;
using namespace allelon::ui;
using namespace allelon::ui::testing;

namespace {

// Everything a run leaves to be seen: the result texts, both history lines
// and the final population's rows and values.
struct RunOutcome {
  QStringList labels;
  std::vector<SeriesPoint> best, average;
  std::vector<Bit> bits;
  std::vector<float> x, f;
};

RunOutcome RunAtSpeed(int speed_index, const char* generations) {
  Harness h;
  h.SetBox(h.f().generationsEdit, generations);
  h.f().speedActions[static_cast<std::size_t>(speed_index)]->trigger();
  h.Draw();
  h.Start();
  RunOutcome o;
  o.labels << h.f().countLabel->text() << h.f().bestXLabel->text() << h.f().bestValueLabel->text();
  o.best = h.f().SeriesPoints(Plot::BestHistory);
  o.average = h.f().SeriesPoints(Plot::AverageHistory);
  const PopulationStore& store = h.run().state().store;
  o.bits = store.Bits;
  o.x = store.XValue;
  o.f = store.FValue;
  return o;
}

bool SamePoints(const std::vector<SeriesPoint>& a, const std::vector<SeriesPoint>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
  return true;
}

// The mean Hamming distance over all pairs of rows, pair by pair, each
// digit by its low bit.
double BruteForceMeanHamming(const PopulationStore& store) {
  const int n = store.pop(), len = store.len();
  if (n < 2) return 0;
  long long differing = 0;
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b)
      for (int j = 0; j < len; ++j) differing += (store.BitsRow(a)[j] & 1) != (store.BitsRow(b)[j] & 1);
  return static_cast<double>(differing) / (static_cast<double>(n) * (n - 1) / 2);
}

QStringList LegendNames(ChartView* chart) {
  QStringList names;
  for (QLegendMarker* m : chart->chart()->legend()->markers())
    if (m->isVisible()) names << m->label();
  return names;
}

}  // namespace

class WatchingTest : public QObject {
  Q_OBJECT

 private slots:
  // The menu: a top-level "Speed(&S)" after File and before Help, five exclusive
  // checkable choices, "as fast as possible" checked at start-up, each with
  // its own shortcut (Ctrl+0 ... Ctrl+4) that no other action of the window has.
  void speedMenu() {
    Harness h;
    MainWindow& f = h.f();
    QCOMPARE(f.speedMenu->title(), QString("Speed(&S)"));
    const QList<QAction*> top = f.mainMenuBar->actions();
    const qsizetype at = top.indexOf(f.speedMenu->menuAction());
    QVERIFY(at > top.indexOf(f.fileMenu->menuAction()));
    QVERIFY(at < top.indexOf(f.helpMenu->menuAction()));
    QCOMPARE(f.speedActions[0]->text(), QString("as fast as possible"));
    QCOMPARE(f.SpeedIntervalMs(), 0);
    QList<QKeySequence> seen;
    for (QAction* a : f.findChildren<QAction*>())
      if (!a->shortcut().isEmpty() && !f.speedMenu->actions().contains(a)) seen << a->shortcut();
    for (std::size_t i = 0; i < f.speedActions.size(); ++i) {
      QAction* a = f.speedActions[i];
      QVERIFY(a->isCheckable());
      QCOMPARE(a->isChecked(), i == 0);
      QCOMPARE(a->shortcut(), QKeySequence(QStringLiteral("Ctrl+%1").arg(i)));
      QVERIFY2(!seen.contains(a->shortcut()), qPrintable(a->shortcut().toString()));
      seen << a->shortcut();
    }
  }

  // Each choice, by menu and by keyboard (the focus in a text box), sets the
  // driver's beat, checks that choice alone, and takes effect at once in a
  // run that goes.
  void speedFollowsTheChoice_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("interval");
    const int intervals[] = {0, 10, 50, 200, 1000};
    for (int i = 0; i < 5; ++i) QTest::addRow("choice %d", i) << i << intervals[i];
  }
  void speedFollowsTheChoice() {
    QFETCH(int, index);
    QFETCH(int, interval);
    Harness h;
    MainWindow& f = h.f();
    f.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    // Start from another choice, so that each choice is a change.
    f.speedActions[index == 1 ? 2 : 1]->trigger();
    f.generationsEdit->setFocus();
    QTest::keyClick(f.generationsEdit, static_cast<Qt::Key>(Qt::Key_0 + index), Qt::ControlModifier);
    QCOMPARE(f.SpeedIntervalMs(), interval);
    for (int i = 0; i < 5; ++i) QCOMPARE(f.speedActions[static_cast<std::size_t>(i)]->isChecked(), i == index);
    QCOMPARE(f.generationsEdit->text(), QString::fromStdString(DefaultSettingText(Setting::Generations)));

    // In a run: at the chosen beat from start; a change made during the run
    // holds from that moment.
    f.speedActions[1]->trigger();
    h.SetBox(f.generationsEdit, "6");
    h.Draw();
    int at_start = -1, after_change = -1;
    bool active = false;
    h.OnTick([&] { at_start = f.RunTimer().interval(); });
    h.OnTick([&] {
      f.speedActions[static_cast<std::size_t>(index)]->trigger();
      after_change = f.RunTimer().interval();
      active = f.RunTimer().isActive();
      f.speedActions[0]->trigger();  // the rest of the run at full speed
    });
    h.Start();
    QCOMPARE(at_start, 10);
    QCOMPARE(after_change, interval);
    QVERIFY(active);
  }

  // The steps are the run's own, only their timing changes: a run at 100 a
  // second ends as the same run at full speed, value for value.
  void sameResultsAtEverySpeed() {
    const RunOutcome fast = RunAtSpeed(0, "20");
    const RunOutcome slow = RunAtSpeed(1, "20");
    QCOMPARE(fast.labels.size(), 3);
    QCOMPARE(fast.labels[0], QString("20"));
    QCOMPARE(slow.labels, fast.labels);
    QCOMPARE(fast.best.size(), std::size_t{20});
    QVERIFY(SamePoints(slow.best, fast.best));
    QVERIFY(SamePoints(slow.average, fast.average));
    QVERIFY(!fast.bits.empty());
    QVERIFY(slow.bits == fast.bits);
    QVERIFY(slow.x == fast.x);
    QVERIFY(slow.f == fast.f);
  }

  // At 1 a second: stop, then each step makes exactly one generation, and at
  // once (long before the next beat); Reset leaves no timer running.
  void pauseStepAndResetAtASlowSpeed() {
    Harness h;
    MainWindow& f = h.f();
    f.speedActions[4]->trigger();
    h.Draw();
    f.startButton->click();
    QVERIFY(f.RunGoing());
    QCOMPARE(f.RunTimer().interval(), 1000);
    f.stopButton->click();
    QVERIFY(h.run().paused());
    // The driver comes to wait at its next turn, not a second later.
    const long at_pause = f.Ticks();
    QTRY_VERIFY_WITH_TIMEOUT(f.Ticks() > at_pause, 800);
    const std::size_t at_stop = f.SeriesSize(Plot::BestHistory);
    for (int k = 1; k <= 2; ++k) {
      f.stepButton->click();
      QTRY_COMPARE_WITH_TIMEOUT(f.SeriesSize(Plot::BestHistory), at_stop + k, 800);
      // Paused again: nothing more comes over several beats of the paused driver.
      QTest::qWait(200);
      QCOMPARE(f.SeriesSize(Plot::BestHistory), at_stop + k);
      QCOMPARE(f.stopButton->text(), QString("Resume"));
    }
    f.stopButton->click();  // Resume, at the slow beat
    QVERIFY(!h.run().paused());
    QCOMPARE(f.RunTimer().interval(), 1000);
    f.stopButton->click();
    f.resetButton->click();
    QVERIFY(!f.RunGoing());
    QVERIFY(!f.RunTimer().isActive());
    const long ticks = f.Ticks();
    QTest::qWait(100);
    QCOMPARE(f.Ticks(), ticks);
    QCOMPARE(f.SeriesSize(Plot::BestHistory), std::size_t{0});
  }

  // Off at start-up: two lines, one value axis, the chart as it always was.
  // On: a third line, "diversity", on its own axis at the right; off again:
  // the chart is as before, pixel for pixel.
  void diversityLineOnAndOff() {
    Harness h;
    MainWindow& f = h.f();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QVERIFY(f.diversityAction->isCheckable());
    QVERIFY(!f.diversityAction->isChecked());
    QVERIFY(f.historyChartMenu->actions().contains(f.diversityAction));
    h.SetBox(f.generationsEdit, "10");
    h.Draw();
    h.Start();
    QCOMPARE(f.SeriesSize(Plot::Diversity), std::size_t{0});
    QCOMPARE(f.historyChart->chart()->series().size(), 2);
    QCOMPARE(f.historyChart->chart()->axes().size(), 2);
    QCOMPARE(LegendNames(f.historyChart), QStringList({"best", "average"}));
    const QImage before = f.historyChart->grab().toImage();

    f.diversityAction->trigger();
    QCoreApplication::processEvents();
    QCOMPARE(f.historyChart->chart()->series().size(), 3);
    QVERIFY(f.historyChart->chart()->axes(Qt::Vertical).contains(f.historyChart->AxisRight()));
    QCOMPARE(f.historyChart->AxisRight()->alignment(), Qt::AlignRight);
    QCOMPARE(LegendNames(f.historyChart), QStringList({"best", "average", "diversity"}));

    f.diversityAction->trigger();
    QCOMPARE(f.historyChart->chart()->series().size(), 2);
    QCOMPARE(f.historyChart->chart()->axes().size(), 2);
    QTRY_COMPARE(f.historyChart->grab().toImage(), before);
  }

  // Ticked after a run, the diversity line has nothing yet: the status bar
  // says it is recorded from the next generation on, or that a run not of a
  // GA on bits has none.
  void diversityTickedAfterARunSaysWhy_data() {
    QTest::addColumn<QString>("coding");
    QTest::addColumn<QString>("said");
    QTest::newRow("binary") << "binary" << "diversity is recorded from the next generation on";
    QTest::newRow("real") << "real" << "diversity is measured for a GA on bits only";
  }
  void diversityTickedAfterARunSaysWhy() {
    QFETCH(QString, coding);
    QFETCH(QString, said);
    Harness h;
    MainWindow& f = h.f();
    if (coding == "real") f.codingGroup->SetItemIndex(2);
    h.SetBox(f.generationsEdit, "5");
    h.Draw();
    h.Start();
    f.diversityAction->trigger();
    QCOMPARE(f.statusBar()->currentMessage(), said);
    QCOMPARE(f.SeriesSize(Plot::Diversity), std::size_t{0});
  }

  // The line drawn on a window in view and taken off again: nothing of its
  // axis stays drawn (its labels, its title "bits"), and the chart is as
  // it was before, pixel for pixel.
  void diversityAxisGoesWithItsLine() {
    Harness h;
    MainWindow& f = h.f();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    h.Draw();
    h.Start();
    // The chart as drawn once it no longer changes (a loaded machine may take
    // a while to lay it out).
    auto settled = [&f] {
      QImage last = f.historyChart->grab().toImage();
      QElapsedTimer waited;
      waited.start();
      for (;;) {
        QTest::qWait(200);
        QImage now = f.historyChart->grab().toImage();
        if (now == last || waited.elapsed() > 30000) return now;
        last = std::move(now);
      }
    };
    const QImage before = settled();
    auto shown = [&f] {
      QStringList texts;
      for (QGraphicsItem* item : f.historyChart->scene()->items()) {
        auto* text = dynamic_cast<QGraphicsTextItem*>(item);
        if (text && text->isVisible() && !text->toPlainText().isEmpty()) texts << text->toPlainText();
      }
      return texts;
    };
    f.diversityAction->trigger();
    QTRY_VERIFY2_WITH_TIMEOUT(shown().contains(QStringLiteral("bits")), qPrintable(shown().join(" | ")), 20000);
    f.diversityAction->trigger();
    QTRY_VERIFY2_WITH_TIMEOUT(!shown().contains(QStringLiteral("bits")), qPrintable(shown().join(" | ")), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(f.historyChart->grab().toImage(), before, 20000);
  }

  // With the line on, each generation's value is the mean Hamming distance
  // over all pairs of rows, as counted pair by pair, for the population the
  // store holds after that generation: for drawn rows, and for loaded rows
  // with digits above 1 (counted by their low bit). A climber has no line.
  void diversityValues_data() {
    QTest::addColumn<QString>("source");
    QTest::newRow("drawn") << "draw";
    QTest::newRow("loaded, digits 0-9") << "load";
    QTest::newRow("climber") << "climber";
  }
  void diversityValues() {
    QFETCH(QString, source);
    QTemporaryDir dir;
    const QString saved = QDir::currentPath();
    Harness h;
    MainWindow& f = h.f();
    f.diversityAction->trigger();
    h.SetBox(f.generationsEdit, "6");
    h.SetBox(f.populationSizeEdit, "12");
    h.SetBox(f.bitLengthEdit, "9");
    if (source == "climber") {
      f.rmhcRadio->setChecked(true);
      h.Draw();
    } else if (source == "load") {
      QFile file(dir.filePath("rows.txt"));
      QVERIFY(file.open(QIODevice::WriteOnly));
      const char* rows[] = {"012345678", "987654321", "000000001", "123123123", "999999999", "000000000"};
      for (const char* row : rows) file.write(QByteArray(row) + "\n");
      file.close();
      h.dialog_answers << file.fileName();
      f.loadButton->click();
      QVERIFY2(h.messages.isEmpty(), qPrintable(h.messages.join('|')));
      QVERIFY(h.StorePresent());
    } else {
      h.Draw();
    }
    // At each tick the last value belongs to the population the store holds.
    std::vector<std::pair<double, double>> checked;  // (value shown, counted pair by pair)
    auto check = [&] {
      const auto points = f.SeriesPoints(Plot::Diversity);
      if (!points.empty()) checked.emplace_back(points.back().y, BruteForceMeanHamming(h.run().state().store));
    };
    for (int k = 0; k < 6; ++k) h.OnTick(check);
    h.Start();
    QDir::setCurrent(saved);
    if (source == "climber") {
      QCOMPARE(f.SeriesSize(Plot::Diversity), std::size_t{0});
      QVERIFY(f.SeriesSize(Plot::BestHistory) > 0);
      return;
    }
    check();  // the last generation's
    QCOMPARE(f.SeriesSize(Plot::Diversity), f.SeriesSize(Plot::BestHistory));
    // One value per tick after the first step, and the last generation's.
    QCOMPARE(checked.size(), f.SeriesSize(Plot::BestHistory));
    bool any_positive = false;
    for (const auto& [shown, counted] : checked) {
      QVERIFY2(std::abs(shown - counted) < 1e-9, qPrintable(QStringLiteral("%1 vs %2").arg(shown).arg(counted)));
      any_positive = any_positive || counted > 0;
    }
    QVERIFY(any_positive);
    // The x of each value is its generation's, as on the other lines.
    const auto div = f.SeriesPoints(Plot::Diversity), best = f.SeriesPoints(Plot::BestHistory);
    for (std::size_t i = 0; i < div.size(); ++i) QCOMPARE(div[i].x, best[i].x);
  }

  // Both charts copy to the clipboard as a bitmap of their size and as SVG
  // with a bitmap beside it, and save as a PNG and an SVG file of their size.
  void copiesAndFiles_data() {
    QTest::addColumn<QString>("chart");
    QTest::newRow("function chart") << "function";
    QTest::newRow("history chart") << "history";
  }
  void copiesAndFiles() {
    QFETCH(QString, chart);
    QTemporaryDir dir;
    Harness h;
    MainWindow& f = h.f();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    h.SetBox(f.generationsEdit, "5");
    h.Draw();
    h.Start();
    const bool function = chart == "function";
    ChartView* view = function ? f.functionChart : f.historyChart;
    QMenu* menu = function ? f.functionChartMenu : f.historyChartMenu;
    QCOMPARE(view->PopupMenu(), menu);
    auto action = [&](const QString& text) -> QAction* {
      for (QAction* a : menu->actions())
        if (a->text() == text) return a;
      return nullptr;
    };
    QAction* copy_bitmap = action(QStringLiteral("ビットマップ形式でコピー"));
    QAction* copy_svg = action(QStringLiteral("メタファイル形式でコピー"));
    QAction* save_png = action(QStringLiteral("Save as PNG…"));
    QAction* save_svg = action(QStringLiteral("Save as SVG…"));
    QVERIFY(copy_bitmap && copy_svg && save_png && save_svg);

    QGuiApplication::clipboard()->clear();
    copy_bitmap->trigger();
    QCOMPARE(QGuiApplication::clipboard()->image().size(), view->size());
    QGuiApplication::clipboard()->clear();
    copy_svg->trigger();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data && data->hasImage());
    QSvgRenderer copied(data->data("image/svg+xml"));
    QVERIFY(copied.isValid());
    QCOMPARE(copied.defaultSize(), QSize(view->width() - 1, view->height() - 1));

    QStringList filters;
    QString answer;
    f.save_file_dialog = [&](const QString& filter) {
      filters << filter;
      return answer;
    };
    answer = dir.filePath("chart.png");
    save_png->trigger();
    answer = dir.filePath("chart.svg");
    save_svg->trigger();
    answer = QString();  // cancelled: nothing is written
    save_png->trigger();
    QVERIFY2(h.messages.isEmpty(), qPrintable(h.messages.join('|')));
    QCOMPARE(filters.size(), 3);
    QVERIFY(filters[0].contains("*.png") && filters[1].contains("*.svg"));
    QImage png;
    QVERIFY(png.load(dir.filePath("chart.png"), "PNG"));
    QCOMPARE(png.size(), view->size());
    QSvgRenderer svg(dir.filePath("chart.svg"));
    QVERIFY(svg.isValid());
    QCOMPARE(svg.defaultSize(), QSize(view->width() - 1, view->height() - 1));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"chart.png", "chart.svg"}));
  }

  // A file that cannot be written (its folder is missing): a message naming
  // it, and no file of any name left behind.
  void unwritableFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("PNG") << "png";
    QTest::newRow("SVG") << "svg";
  }
  void unwritableFile() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    Harness h;
    MainWindow& f = h.f();
    const QString path = dir.filePath("gone/chart." + kind);
    f.save_file_dialog = [&](const QString&) { return path; };
    (kind == "png" ? f.functionSavePngAction : f.historySaveSvgAction)->trigger();
    QCOMPARE(h.messages.size(), 1);
    QVERIFY2(h.messages[0].contains(QDir::toNativeSeparators(path)), qPrintable(h.messages[0]));
    QVERIFY(!QFile::exists(path));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
  }
};

QTEST_MAIN(WatchingTest)
#include "watching_test.moc"
