// The seed in view: the title names the seed of the problem on the charts; a
// seed fixed from the Run menu serves every draw and Load until the clock is
// chosen again; the run started on a problem takes the problem's seed.
#include <QtTest>

#include "core/recording_observer.h"
#include "experiment/command_line.h"
#include "ui/app_settings.h"
#include "ui_test_support.h"

using namespace allelon;
using namespace allelon::ui;
using namespace allelon::ui::testing;

class SeedTest : public QObject {
  Q_OBJECT

 private slots:
  // The title names the problem's seed, and which seed a fixed one is; with
  // no problem and no fixed seed it is the application's title alone.
  void titleNamesTheSeed() {
    Harness h("1734");
    MainWindow& f = h.f();
    QCOMPARE(f.windowTitle(), kAppTitle);
    QVERIFY(!f.ProblemSeed());
    h.Draw();
    QCOMPARE(f.windowTitle(), kAppTitle + QStringLiteral(" — seed 1734, f + 0"));
    QCOMPARE(f.ProblemSeed().value_or(0), 1734u);
    f.resetButton->click();
    QCOMPARE(f.windowTitle(), kAppTitle);
    f.SetFixedSeed(42);
    QCOMPARE(f.windowTitle(), kAppTitle + QStringLiteral(" — seed 42 (fixed)"));
    h.Draw();
    QCOMPARE(f.windowTitle(), kAppTitle + QStringLiteral(" — seed 42 (fixed), f + 370"));
    // A setting that does not convert leaves no problem, and no seed of one.
    f.resetButton->click();
    f.SetFixedSeed(std::nullopt);
    h.SetBox(f.populationSizeEdit, "x");
    h.Draw();
    QCOMPARE(h.messages.size(), 1);
    QVERIFY(!f.ProblemSeed());
    QCOMPARE(f.windowTitle(), kAppTitle);
  }

  // The run started on a problem takes the problem's seed even when the
  // next seed would differ (the clock moving on, ALLELON_SEED changed), so
  // the window's run is the batch runner's run with the seed in the title.
  void startTakesTheProblemsSeed() {
    Harness h("5");
    MainWindow& f = h.f();
    h.SetBox(f.generationsEdit, "40");
    const PanelSettings panel = f.ReadPanel();
    h.Draw();
    qputenv("ALLELON_SEED", "9");
    h.Start();
    QCOMPARE(f.ProblemSeed().value_or(0), 5u);
    QVERIFY(h.run().state().store.Bits == FinalBitsOf(panel, 5));
    QVERIFY(h.run().state().store.Bits != FinalBitsOf(panel, 9));
  }

  // "Fix Seed…" asks for the seed; a good answer serves every draw and Load
  // ahead of ALLELON_SEED, a bad one is named in a message and changes
  // nothing, a cancel changes nothing; "Seed from Clock" ends it.
  void fixingTheSeed_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<qint64>("fixed");  // -1: nothing fixed
    QTest::addColumn<QString>("message");
    QTest::newRow("a seed") << "123" << false << qint64(123) << QString();
    QTest::newRow("spaces around") << " 4294967295 " << false << qint64(4294967295) << QString();
    QTest::newRow("zero") << "0" << false << qint64(0) << QString();
    QTest::newRow("too large") << "4294967296" << false << qint64(-1)
                               << "The seed '4294967296' is not a whole number from 0 to 4294967295";
    QTest::newRow("negative") << "-1" << false << qint64(-1) << "The seed '-1' is not a whole number from 0 to 4294967295";
    QTest::newRow("not a number") << "12a" << false << qint64(-1) << "The seed '12a' is not a whole number from 0 to 4294967295";
    QTest::newRow("empty") << "" << false << qint64(-1) << "The seed '' is not a whole number from 0 to 4294967295";
    QTest::newRow("cancelled") << "77" << true << qint64(-1) << QString();
  }
  void fixingTheSeed() {
    QFETCH(QString, answer);
    QFETCH(bool, cancelled);
    QFETCH(qint64, fixed);
    QFETCH(QString, message);
    Harness h("8");
    MainWindow& f = h.f();
    std::optional<uint32_t> offered;
    f.ask_seed = [&](uint32_t current) -> std::optional<QString> {
      offered = current;
      if (cancelled) return std::nullopt;
      return answer;
    };
    f.runMenu->setVisible(true);
    f.fixSeedAction->trigger();
    QCOMPARE(offered.value_or(1), 8u);  // the seed the next draw would take
    QCOMPARE(h.messages, message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(f.FixedSeed().has_value(), fixed >= 0);
    QCOMPARE(f.clockSeedAction->isChecked(), fixed < 0);
    h.SetBox(f.generationsEdit, "30");
    const PanelSettings panel = f.ReadPanel();
    h.Draw();
    const uint32_t seed = fixed >= 0 ? static_cast<uint32_t>(fixed) : 8u;
    QCOMPARE(f.ProblemSeed().value_or(1), seed);
    h.Start();
    QVERIFY(h.run().state().store.Bits == FinalBitsOf(panel, seed));

    // Back to the environment's seed.
    f.resetButton->click();
    f.clockSeedAction->trigger();
    QVERIFY(!f.FixedSeed());
    QVERIFY(f.clockSeedAction->isChecked());
    h.Draw();
    QCOMPARE(f.ProblemSeed().value_or(1), 8u);
  }

  // Load takes the seed as draw does.
  void loadTakesTheSeed() {
    Harness h("3");
    MainWindow& f = h.f();
    QTemporaryDir dir;
    const QString path = dir.filePath("pop.txt");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("0101010101\n1111100000\n");
    file.close();
    h.SetBox(f.populationSizeEdit, "2");
    f.SetFixedSeed(99);
    h.dialog_answers << path;
    f.loadButton->click();
    QVERIFY2(h.messages.isEmpty(), qPrintable(h.messages.join("\n")));
    QCOMPARE(f.ProblemSeed().value_or(0), 99u);
    QCOMPARE(f.windowTitle(), kAppTitle + QStringLiteral(" — seed 99 (fixed), f + 0"));
  }

  // draw writes its suggested offset into "f +" for the next draw. The run
  // on the charts keeps the offset it read: the title names it, the status
  // bar says what draw did and offers the old text back, and the
  // experiment's configuration A (and its command line) is that run's.
  // With the text restored, draw, start, Reset, draw, start makes one run twice.
  void drawsSuggestedOffsetIsShownAndUndone() {
    Harness h;
    MainWindow& f = h.f();
    f.SetFixedSeed(40);
    h.SetBox(f.generationsEdit, "30");
    const PanelSettings before = f.ReadPanel();
    h.Draw();
    h.Start();
    const std::vector<uint8_t> first = h.run().state().store.Bits;
    QVERIFY(first == FinalBitsOf(before, 40));
    QCOMPARE(f.rouletteOffsetEdit->text(), QStringLiteral("370.635803222656"));
    QCOMPARE(f.windowTitle(), kAppTitle + QStringLiteral(" — seed 40 (fixed), f + 0"));
    QVERIFY(f.offsetNoteLabel->text().contains(QStringLiteral("this run uses f + 0")));
    QVERIFY(f.restoreOffsetButton->isVisibleTo(&f));
    QCOMPARE(f.restoreOffsetButton->text(), QStringLiteral("Restore 0"));
    // The experiment reads the run's panel, not the suggestion in the box.
    QCOMPARE(f.RunPanel().text(Setting::RouletteOffset), std::string("0"));
    experiment::Setup setup;
    setup.a = f.RunPanel();
    const std::vector<std::string> args = experiment::CommandLine(setup);
    QVERIFY(std::find(args.begin(), args.end(), std::string("--roulette-b=0")) != args.end());

    f.resetButton->click();
    QVERIFY(f.offsetNoteLabel->text().contains(QStringLiteral("the next draw uses it")));
    f.restoreOffsetButton->click();
    QCOMPARE(f.rouletteOffsetEdit->text(), QStringLiteral("0"));
    QVERIFY(!f.restoreOffsetButton->isVisibleTo(&f));
    QVERIFY(f.offsetNoteLabel->text().isEmpty());
    h.Draw();
    h.Start();
    QVERIFY(h.run().state().store.Bits == first);

    // Not restored: the next run takes the suggestion, and the title says so.
    f.resetButton->click();
    h.Draw();
    QCOMPARE(f.windowTitle(), kAppTitle + QStringLiteral(" — seed 40 (fixed), f + 370"));
    QVERIFY(!f.restoreOffsetButton->isVisibleTo(&f));  // draw suggested what the box held
    // A text typed by the user ends the offer.
    f.resetButton->click();
    h.SetBox(f.rouletteOffsetEdit, "0");
    h.Draw();
    QVERIFY(f.restoreOffsetButton->isVisibleTo(&f));
    f.resetButton->click();
    QTest::keyClick(f.rouletteOffsetEdit, Qt::Key_5);
    QVERIFY(!f.restoreOffsetButton->isVisibleTo(&f));
  }

  // The status bar's notes are never cut at the window's edge: at the size
  // the window opens at, draw's note alone, and beside a note on a setting,
  // each fits its place (a shorter form where the whole does not, the whole
  // in its tip); a wider window shows the whole note.
  void statusNotesFitTheWindow_data() {
    QTest::addColumn<QString>("crossover");  // "0.7": no note on the settings
    QTest::addColumn<int>("width");          // 0: the size the window opens at
    QTest::newRow("draw's note alone") << "0.7" << 0;
    QTest::newRow("beside a setting's note") << "2" << 0;
    QTest::newRow("a wider window") << "0.7" << 1400;
  }
  void statusNotesFitTheWindow() {
    QFETCH(QString, crossover);
    QFETCH(int, width);
    Harness h;
    MainWindow& f = h.f();
    if (width > 0) f.resize(width, f.height());
    h.SetBox(f.crossoverRateEdit, crossover);
    h.SetBox(f.generationsEdit, "3");
    h.Draw();
    h.Start();
    f.UpdateSettingNotes();
    QCoreApplication::processEvents();
    QVERIFY(!f.offsetNoteLabel->text().isEmpty());
    QVERIFY(f.offsetNoteLabel->toolTip().contains(QStringLiteral("it lifts the curve's lowest point to 0")));
    QCOMPARE(f.settingNotesLabel->isVisibleTo(&f), crossover != "0.7");
    for (QLabel* label : {f.offsetNoteLabel, f.settingNotesLabel}) {
      if (!label->isVisibleTo(&f)) continue;
      // Once the status bar is laid out again (and the note fitted to it).
      auto needs = [label] { return label->fontMetrics().horizontalAdvance(label->text()); };
      QTRY_VERIFY2_WITH_TIMEOUT(needs() <= label->width(),
                                qPrintable(QStringLiteral("%1 needs %2 of %3 pixels").arg(label->text()).arg(needs()).arg(label->width())),
                                20000);
    }
    if (width > 0) QCOMPARE(f.offsetNoteLabel->text(), f.offsetNoteLabel->toolTip());
  }
};

QTEST_MAIN(SeedTest)
#include "seed_test.moc"
