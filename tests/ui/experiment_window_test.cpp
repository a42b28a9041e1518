// The experiment window: its runs and tables are allelon-batch's byte for
// byte, a run in its table opens in the main window as the same run, Cancel
// and closing keep what was done and stop the workers, bad settings start
// nothing, and an export that cannot be written leaves nothing behind.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QClipboard>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QHeaderView>
#include <QChart>
#include <QChartView>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QScreen>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QtTest>
#include <cerrno>

#include "core/format.h"
#include "core/recording_observer.h"
#include "experiment/command_line.h"
#include "io/bitstring_file.h"
#include "ui/experiment_window.h"
#include "ui_test_support.h"

using namespace allelon;
using namespace allelon::ui;
using namespace allelon::ui::testing;

namespace {

// Opens the experiment window as the menu does, its messages and file
// dialogs answered by the test.
struct ExperimentHarness {
  Harness h;
  ExperimentWindow* x = nullptr;
  QStringList messages;
  QStringList answers;  // the paths the file dialogs answer, in order

  ExperimentHarness() {
    h.f().experimentAction->trigger();
    x = h.f().Experiment();
    x->show_message = [this](const QString& text) { messages << text; };
    x->save_file_dialog = [this](const QString&, const QString&, const QString&) {
      return answers.isEmpty() ? QString() : answers.takeFirst();
    };
  }
  MainWindow& f() { return h.f(); }

  void SetB(const QString& option, const QString& value) {
    x->bCheck->setChecked(true);
    x->bSettingCombo->setCurrentIndex(x->bSettingCombo->findData(option));
    if (x->bValueEdit->isVisibleTo(x))
      x->bValueEdit->setText(value);
    else
      x->bChoiceCombo->setCurrentIndex(x->bChoiceCombo->findText(value));
  }
  // Waits until the experiment has ended.
  void Wait() {
    QElapsedTimer waited;
    waited.start();
    while (x->Running() && waited.elapsed() < 120000) QTest::qWait(20);
    QVERIFY(!x->Running());
  }
  // Waits until at least `n` runs are in.
  void WaitFor(std::size_t n) {
    QElapsedTimer waited;
    waited.start();
    while (x->Running() && x->Records().size() < n && waited.elapsed() < 120000) QTest::qWait(10);
  }
};

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Runs allelon-batch with `args`; its stdout.
QByteArray Batch(const std::vector<std::string>& args, int* status = nullptr) {
  QStringList list;
  for (const std::string& a : args) list << QString::fromStdString(a);
  QProcess batch;
  batch.start(QStringLiteral(ALLELON_BATCH_EXE), list);
  batch.waitForFinished(120000);
  if (status) *status = batch.exitCode();
  return batch.readAllStandardOutput();
}

}  // namespace

class ExperimentWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // The menu entry, its shortcut, and one window raised again.
  void menuOpensOneWindow() {
    Harness h;
    MainWindow& f = h.f();
    QVERIFY(f.runMenu->actions().contains(f.experimentAction));
    QCOMPARE(f.experimentAction->text(), QString("Experiment…"));
    QCOMPARE(f.experimentAction->shortcut(), QKeySequence(QStringLiteral("Ctrl+E")));
    QVERIFY(!f.Experiment());
    f.experimentAction->trigger();
    ExperimentWindow* first = f.Experiment();
    QVERIFY(first && first->isVisible() && first->isWindow());
    first->close();
    f.experimentAction->trigger();
    QCOMPARE(f.Experiment(), first);
    QVERIFY(first->isVisible());
  }

  // The window's runs and tables, exported, against the batch runner given
  // the window's exported command line (run by a POSIX shell).
  void identityWithBatchRunner_data() {
    QTest::addColumn<QString>("b_option");
    QTest::addColumn<QString>("b_value");
    QTest::addColumn<int>("target");  // experiment::TargetKind
    QTest::addColumn<QString>("target_text");
    QTest::addColumn<QString>("seed");
    QTest::newRow("A alone, a target value") << "" << "" << 1 << "242.5" << "3";
    QTest::newRow("B tournament, a gap below f*") << "selection" << "tournament" << 2 << "0.5" << "1";
    QTest::newRow("B PopSize, no target") << "pop" << "12" << 0 << "" << "4000000000";
    QTest::newRow("B the RMHC climber, a gap below f*") << "method" << "rmhc" << 2 << "1" << "7";
  }
  void identityWithBatchRunner() {
    QFETCH(QString, b_option);
    QFETCH(QString, b_value);
    QFETCH(int, target);
    QFETCH(QString, target_text);
    QFETCH(QString, seed);
    QTemporaryDir dir;
    ExperimentHarness e;
    e.h.SetBox(e.f().generationsEdit, "25");
    ExperimentWindow& x = *e.x;
    if (!b_option.isEmpty()) e.SetB(b_option, b_value);
    x.runsEdit->setText("24");
    x.seedEdit->setText(seed);
    x.targetCombo->setCurrentIndex(target);
    x.targetEdit->setText(target_text);
    x.startButton->click();
    e.Wait();
    QVERIFY2(e.messages.isEmpty(), qPrintable(e.messages.join("\n")));
    QVERIFY(!x.Partial());
    QCOMPARE(x.Records().size(), std::size_t(b_option.isEmpty() ? 24 : 48));
    QCOMPARE(x.countLabel->text(), QStringLiteral("%1 of %1 runs").arg(x.Records().size()));
    QCOMPARE(x.table->model()->rowCount(), int(x.Records().size()));
    if (target == 2) QVERIFY(x.optimumLabel->text().contains(QRegularExpression("f\\* = [0-9.]+ at x\\* = [0-9.]+")));
    if (!b_option.isEmpty()) {
      QVERIFY(x.comparisonLabel->text().contains("Mann–Whitney"));
      QCOMPARE(x.comparisonLabel->text().contains("Fisher"), target != 0);
    }

    e.answers << dir.filePath("window-runs.csv") << dir.filePath("window-summary.csv") << dir.filePath("experiment.sh");
    x.ExportRuns();
    x.ExportSummary();
    x.ExportCommandLine();
    QVERIFY2(e.messages.isEmpty(), qPrintable(e.messages.join("\n")));

    QProcess sh;
    sh.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", QFileInfo(QStringLiteral(ALLELON_BATCH_EXE)).absolutePath() + ":" + env.value("PATH"));
    sh.setProcessEnvironment(env);
    sh.start("sh", {dir.filePath("experiment.sh")});
    QVERIFY(sh.waitForFinished(120000));
    QVERIFY2(sh.exitCode() == 0, sh.readAllStandardError().constData());
    const QByteArray runs = ReadAll(dir.filePath("runs.csv"));
    QCOMPARE(ReadAll(dir.filePath("window-runs.csv")), runs);
    QCOMPARE(ReadAll(dir.filePath("window-summary.csv")), ReadAll(dir.filePath("summary.csv")));
    QCOMPARE(QByteArray::fromStdString(x.RunsCsv()), runs);
    x.CopyCommandLine();
    QVERIFY(ReadAll(dir.filePath("experiment.sh")).contains(QGuiApplication::clipboard()->text().toUtf8() + "\n"));
    // Every chart file names the command line; a chart not drawn yet is not exported.
    for (int k = 0; k < ExperimentCharts::kKinds; ++k) {
      const auto kind = static_cast<ExperimentCharts::Kind>(k);
      if (!x.charts->SvgBytes(kind).isEmpty())
        QVERIFY(x.ChartFile(kind, true).contains("<desc>allelon-batch --runs=24"));
      if (!x.charts->PngBytes(kind).isEmpty())
        QVERIFY(QImage::fromData(x.ChartFile(kind, false)).text("Description").startsWith("allelon-batch --runs=24"));
    }
    // The rows carry the seeds; the script the settings and the first seed.
    QVERIFY(runs.contains("\n0," + seed.toLatin1() + ","));
    QVERIFY(ReadAll(dir.filePath("experiment.sh")).contains("--seed=" + seed.toLatin1()));
    // Without allelon-batch on PATH the script takes the one beside the program.
    env.insert("PATH", "/usr/bin:/bin");
    QProcess bare;
    bare.setWorkingDirectory(dir.path());
    const QString copy = QDir(QCoreApplication::applicationDirPath()).filePath("allelon-batch");
    const bool created = !QFile::exists(copy) && QFile::link(QStringLiteral(ALLELON_BATCH_EXE), copy);
    if (created || QFile::exists(copy)) {
      bare.setProcessEnvironment(env);
      bare.start("sh", {dir.filePath("experiment.sh")});
      QVERIFY(bare.waitForFinished(120000));
      QVERIFY2(bare.exitCode() == 0, bare.readAllStandardError().constData());
      QCOMPARE(ReadAll(dir.filePath("runs.csv")), runs);
    }
    if (created) QFile::remove(copy);
  }

  // A run of the table, double-clicked, is drawn in the main window with its
  // configuration and seed; started, it ends where the batch runner's run of
  // that seed ends. While a run goes, the double-click is refused.
  void doubleClickWatchesTheRun() {
    ExperimentHarness e;
    MainWindow& f = e.f();
    ExperimentWindow& x = *e.x;
    e.h.SetBox(f.generationsEdit, "40");
    e.SetB("selection", "tournament");
    x.runsEdit->setText("5");
    x.seedEdit->setText("11");
    x.startButton->click();
    e.Wait();
    QCOMPARE(x.Records().size(), std::size_t(10));

    // Sorted by best value, descending; the first of B's rows.
    x.table->sortByColumn(3, Qt::DescendingOrder);
    QAbstractItemModel* m = x.table->model();
    int row = 0;
    while (row < m->rowCount() && m->index(row, 0).data().toString() != "B") ++row;
    QVERIFY(row < m->rowCount());
    const uint32_t seed = m->index(row, 1).data().toUInt();
    const QString best_value = m->index(row, 3).data().toString();

    // Something else on the panel, and a problem drawn, before the double-click.
    e.h.SetBox(f.populationSizeEdit, "50");
    f.randomRadio->setChecked(true);
    e.h.Draw();
    QVERIFY(QTest::qWaitForWindowExposed(&x));
    x.table->scrollTo(m->index(row, 1));
    const QRect cell = x.table->visualRect(m->index(row, 1));
    QVERIFY(cell.isValid());
    QSignalSpy spy(x.table, &QTableView::doubleClicked);
    QTest::mouseClick(x.table->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(x.table->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(spy.size(), 1);
    QVERIFY2(e.h.messages.isEmpty(), qPrintable(e.h.messages.join("\n")));
    QCOMPARE(f.ProblemSeed().value_or(0), seed);
    const PanelSettings panel = f.ReadPanel();
    QCOMPARE(panel.selection, SelectionMethod::Tournament);
    QCOMPARE(panel.text(Setting::PopulationSize), std::string("30"));
    QCOMPARE(panel.text(Setting::Generations), std::string("40"));
    QVERIFY(f.startButton->isEnabled());
    QVERIFY(!f.tournamentSizeEdit->testAttribute(Qt::WA_ForceDisabled));  // as a click on tournament leaves it

    // A double-click while the run goes is refused; paused, it is taken.
    e.h.OnTick([&] { x.WatchRow(row); });
    e.h.OnTick([&] { f.stopButton->click(); });
    e.h.Start();
    QCOMPARE(e.h.messages.size(), 1);
    QVERIFY(e.h.messages[0].contains("stop it first"));
    QVERIFY(f.run().paused());
    x.WatchRow(row);
    QVERIFY(!f.RunGoing());
    QCOMPARE(f.ProblemSeed().value_or(0), seed);
    e.h.Start();
    QVERIFY(!f.RunGoing());

    // The batch runner's single run of that seed and configuration.
    experiment::Setup one;
    one.a = x.Plan().configs[1].panel;
    one.first_seed = seed;
    one.runs = 1;
    const QList<QByteArray> lines = Batch(experiment::CommandLine(one)).split('\n');
    QVERIFY(lines.size() >= 2);
    const QList<QByteArray> fields = lines[1].split(',');
    QCOMPARE(fields[1].toUInt(), seed);
    QCOMPARE(QString::fromLatin1(fields[3]), best_value);
    QCOMPARE(f.bestXLabel->text().toStdString(), FormatBestX(fields[2].toFloat(), panel.decimal_separator));
    QCOMPARE(f.bestValueLabel->text().toStdString(), FormatBestValue(fields[3].toFloat(), panel.decimal_separator));
  }

  // Watching a run of B puts B's settings in the main window; the next
  // Start still compares A with B. Once the main window's panel is changed,
  // it is A again.
  void watchingBKeepsTheComparison() {
    ExperimentHarness e;
    MainWindow& f = e.f();
    ExperimentWindow& x = *e.x;
    e.h.SetBox(f.generationsEdit, "20");
    e.SetB("selection", "tournament");
    x.runsEdit->setText("2");
    x.startButton->click();
    e.Wait();
    const std::vector<std::string> names = {x.Plan().configs[0].name, x.Plan().configs[1].name};
    QCOMPARE(names[0], std::string("selection=roulette"));
    QCOMPARE(names[1], std::string("selection=tournament"));
    int row = 0;
    QAbstractItemModel* m = x.table->model();
    while (row < m->rowCount() && m->index(row, 0).data().toString() != "B") ++row;
    QVERIFY(row < m->rowCount());
    x.WatchRow(row);
    QVERIFY(f.tournamentRadio->isChecked());
    e.h.Start();  // the watched run, watched to its end
    x.startButton->click();
    e.Wait();
    QCOMPARE(x.Plan().configs[0].name, names[0]);
    QCOMPARE(x.Plan().configs[1].name, names[1]);
    QCOMPARE(x.Plan().configs[0].panel.selection, SelectionMethod::Roulette);
    // Reset, B's panel still there: still the experiment's A.
    f.resetButton->click();
    x.startButton->click();
    e.Wait();
    QCOMPARE(x.Plan().configs[0].name, names[0]);
    // A change of the user's on the main window's panel makes it A.
    e.h.SetBox(f.populationSizeEdit, "20");
    x.startButton->click();
    e.Wait();
    QCOMPARE(x.Plan().configs[0].panel.selection, SelectionMethod::Tournament);
    QCOMPARE(x.Plan().configs[0].panel.text(Setting::PopulationSize), std::string("20"));
  }

  // A normal deviate kept by an earlier run of the window does not reach the
  // watched run: it is the run of the table, as the batch runner makes it.
  void doubleClickWatchesTheRunWhateverTheWindowKept() {
    ExperimentHarness e;
    MainWindow& f = e.f();
    ExperimentWindow& x = *e.x;
    f.codingGroup->Item(2)->click();
    f.normalMutationRadio->setChecked(true);
    e.h.SetBox(f.mutationRateEdit, "0.05");
    e.h.SetBox(f.generationsEdit, "30");
    x.runsEdit->setText("2");
    x.seedEdit->setText("21");
    x.startButton->click();
    e.Wait();
    QCOMPARE(x.Records().size(), std::size_t(2));
    RandomSource& rng = f.run().state().rng;
    if (!rng.spare_ready()) rng.RandomNormal(0.0f, 1.0f);  // as a run that ended on the first of a pair
    QVERIFY(rng.spare_ready());
    for (int row = 0; row < 2; ++row) {
      x.WatchRow(row);
      e.h.Start();
      QVERIFY(!f.RunGoing());
      QVERIFY2(e.h.messages.isEmpty(), qPrintable(e.h.messages.join("\n")));
      // The run of that seed in a generator of its own, gene for gene.
      const uint32_t seed = x.table->model()->index(row, 1).data().toUInt();
      RecordingObserver observer;
      RunController alone(observer);
      alone.SetSeedSource([seed] { return seed; });
      alone.Draw(x.Plan().configs[0].panel);
      alone.Start();
      alone.RunToEnd();
      QVERIFY(alone.state().store.RealGene == f.run().state().store.RealGene);
    }
  }

  // WritePanel is ReadPanel's inverse, whatever the choices and texts.
  void writePanelReadsBack_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("the defaults") << 0;
    QTest::newRow("a climber on multimodal2, gray") << 1;
    QTest::newRow("real coding, tournament, UNDX, normal, sharing, no elite") << 2;
    QTest::newRow("random selection, binary, an expression of its own") << 3;
  }
  void writePanelReadsBack() {
    QFETCH(int, kind);
    Harness h;
    MainWindow& f = h.f();
    PanelSettings p = f.ReadPanel();
    if (kind == 1) {
      p.method = SearchMethod::RMHC;
      p.function = FunctionChoice::Multimodal2;
      p.coding = Coding::Gray;
      p.text(Setting::EvaluationBudget) = "1234";
    } else if (kind == 2) {
      p.coding = Coding::Real;
      p.selection = SelectionMethod::Tournament;
      p.blx_crossover = false;
      p.uniform_mutation = false;
      p.sharing = true;
      p.elitism = false;
      p.text(Setting::UndxSd) = "0.25";
      p.text(Setting::TournamentSize) = "3";
    } else if (kind == 3) {
      p.selection = SelectionMethod::Random;
      p.text(Setting::Expression) = "x*x";
      p.text(Setting::XLow) = "-5";
      p.text(Setting::MutationRate) = "0.2";
    }
    // From another panel, so that every difference must be written.
    f.WritePanel(kind == 2 ? PanelSettings() : experiment::WithOption(experiment::WithOption(PanelSettings(), "coding", "real"), "method", "sahc"));
    f.WritePanel(p);
    const PanelSettings back = f.ReadPanel();
    QVERIFY(back.texts == p.texts);
    QCOMPARE(back.method, p.method);
    QCOMPARE(back.function, p.function);
    QCOMPARE(back.coding, p.coding);
    QCOMPARE(back.selection, p.selection);
    QCOMPARE(back.elitism, p.elitism);
    QCOMPARE(back.sharing, p.sharing);
    QCOMPARE(back.blx_crossover, p.blx_crossover);
    QCOMPARE(back.uniform_mutation, p.uniform_mutation);
    // The boxes enabled as the clicks on those choices leave them.
    QCOMPARE(OwnEnabled(f.evaluationsEdit), p.method != SearchMethod::GA);
    QCOMPARE(OwnEnabled(f.expressionEdit), p.function == FunctionChoice::Input);
    QCOMPARE(OwnEnabled(f.bitLengthEdit), p.coding != Coding::Real);
  }

  // Cancel: the runs done stay, in order, marked as partial, and the tables
  // are those of the runs done.
  void cancelKeepsPartialResults() {
    ExperimentHarness e;
    ExperimentWindow& x = *e.x;
    e.SetB("crossover", "0.3");
    x.runsEdit->setText("100000");
    x.startButton->click();
    e.WaitFor(30);
    x.cancelButton->click();
    e.Wait();
    const std::size_t n = x.Records().size();
    QVERIFY(n >= 30 && n < 200000);
    QVERIFY(x.Partial());
    QCOMPARE(x.countLabel->text(), QStringLiteral("cancelled after %1 of 200000 runs").arg(n));
    QVERIFY(x.summaryLabel->text().contains("Partial results"));
    // B's runs come after all of A's: none has finished, and the summary says so.
    QVERIFY2(x.summaryLabel->text().contains(QStringLiteral("B: crossover=0.3 — no runs yet")), qPrintable(x.summaryLabel->text()));
    QVERIFY(!x.summaryLabel->text().contains(QStringLiteral("nan")));
    QCOMPARE(x.table->model()->rowCount(), int(n));
    for (std::size_t i = 0; i < n; ++i) {
      QCOMPARE(x.Records()[i].config, x.Plan().ConfigOf(int64_t(i)));
      QCOMPARE(x.Records()[i].seed, x.Plan().SeedOf(int64_t(i)));
    }
    QCOMPARE(QByteArray::fromStdString(x.RunsCsv()).count('\n'), qsizetype(n + 1));
    QVERIFY(QString::fromStdString(x.SummaryCsv()).contains(QStringLiteral(",crossover=0.7,%1,").arg(n)));
    QVERIFY(x.startButton->isEnabled() && !x.cancelButton->isEnabled());
  }

  // The whole window fits a 1024 × 768 screen: it can be made that small
  // with every control, the charts and the Export buttons inside, and it
  // opens no larger than the screen it is on; the runs' last column is whole.
  void fitsASmallScreen() {
    ExperimentHarness e;
    ExperimentWindow& x = *e.x;
    const QSize least = x.minimumSizeHint();
    QVERIFY2(least.width() <= 1024 - 16 && least.height() <= 768 - 48, qPrintable(QStringLiteral("%1x%2").arg(least.width()).arg(least.height())));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(x.width() <= std::max(screen.width(), least.width()) && x.height() <= std::max(screen.height(), least.height()));
    x.resize(1024 - 16, 768 - 48);
    QCoreApplication::processEvents();
    for (QWidget* w : {static_cast<QWidget*>(x.exportRunsButton), static_cast<QWidget*>(x.copyCommandButton), static_cast<QWidget*>(x.charts),
                       static_cast<QWidget*>(x.table)}) {
      const QRect inside(w->mapTo(&x, QPoint(0, 0)), w->size());
      QVERIFY2(x.rect().contains(inside), qPrintable(w->objectName()));
    }
    // At the size it opens at on a large screen, the runs' columns are whole,
    // with rows enough for the table to scroll.
    x.resize(1280, 820);
    x.runsEdit->setText("40");
    x.startButton->click();
    e.Wait();
    // Once the table is laid out again (a few turns of the event loop).
    QTRY_VERIFY_WITH_TIMEOUT(x.table->verticalScrollBar()->isVisible(), 20000);
    QHeaderView* header = x.table->horizontalHeader();
    const int last = header->count() - 1;
    QTRY_VERIFY_WITH_TIMEOUT(header->sectionViewportPosition(last) + header->sectionSize(last) <= x.table->viewport()->width(),
                             20000);
    QVERIFY2(header->sectionSize(last) >= header->defaultSectionSize(),
             qPrintable(QStringLiteral("%1 < %2").arg(header->sectionSize(last)).arg(header->defaultSectionSize())));
  }

  // At 1024 × 768 after an experiment of a GA against a climber with a
  // target, no title, axis title, label or legend name of any chart is cut
  // short with "...", and each chart's files carry its whole title (at
  // least 640 × 480, whatever the window's size); exporting leaves the
  // window's charts as they were.
  void noChartTextCutOnASmallScreen() {
    ExperimentHarness e;
    ExperimentWindow& x = *e.x;
    e.SetB("method", "sahc");
    x.runsEdit->setText("5");
    x.targetCombo->setCurrentIndex(static_cast<int>(experiment::TargetKind::Value));
    x.targetEdit->setText("243");
    x.resize(1024 - 16, 768 - 48);
    x.startButton->click();
    e.Wait();
    auto cut = [&x] {
      QStringList found;
      for (int k = 0; k < ExperimentCharts::kKinds; ++k) {
        QChartView* view = x.charts->chart(static_cast<ExperimentCharts::Kind>(k));
        for (QGraphicsItem* item : view->scene()->items()) {
          auto* text = dynamic_cast<QGraphicsTextItem*>(item);
          if (text && text->isVisible() && (text->toPlainText().contains("...") || text->toPlainText().contains(QChar(0x2026))))
            found << text->toPlainText();
        }
      }
      return found;
    };
    // The titles are fitted once the charts are laid out, a few turns of the
    // event loop later.
    QTRY_VERIFY2_WITH_TIMEOUT(cut().isEmpty(), qPrintable(cut().join(" | ")), 20000);
    for (int k = 0; k < ExperimentCharts::kKinds; ++k) {
      const auto kind = static_cast<ExperimentCharts::Kind>(k);
      const QString title = x.charts->chart(kind)->chart()->title().replace("<br>", " ");
      QVERIFY(!title.isEmpty());
      const QImage png = QImage::fromData(x.ChartFile(kind, false), "PNG");
      QVERIFY(png.width() >= 640 && png.height() >= 480);
      const QByteArray svg = x.ChartFile(kind, true);
      QVERIFY(QSvgRenderer(svg).isValid());
      QVERIFY2(!svg.contains("...") && !svg.contains("\xe2\x80\xa6"), qPrintable(title));
      // Every word of the title is drawn as text in the file (its lines may
      // break elsewhere than on the screen); the description is no drawing.
      QString drawn;
      static const QRegularExpression kText(QStringLiteral("<text[^>]*>([^<]*)</text>"));
      for (const QRegularExpressionMatch& m : kText.globalMatch(QString::fromUtf8(svg))) drawn += m.captured(1);
      for (const QString& word : title.split(' ', Qt::SkipEmptyParts))
        QVERIFY2(drawn.contains(word.toHtmlEscaped()), qPrintable(word + " in " + drawn));
    }
    QCoreApplication::processEvents();
    QVERIFY2(cut().isEmpty(), qPrintable(cut().join(" | ")));
  }

  // B's settings are named by the main window's captions.
  void settingsNamedByTheWindowsCaptions_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("label");
    QTest::newRow("pop") << "pop" << "populationSizeLabel";
    QTest::newRow("crossover") << "crossover" << "crossoverRateLabel";
    QTest::newRow("mutation") << "mutation" << "mutationRateLabel";
    QTest::newRow("bits") << "bits" << "bitLengthLabel";
    QTest::newRow("generations") << "generations" << "generationsLabel";
    QTest::newRow("sigma") << "sigma" << "sigmaShareLabel";
  }
  void settingsNamedByTheWindowsCaptions() {
    QFETCH(QString, option);
    QFETCH(QString, label);
    ExperimentHarness e;
    const int at = e.x->bSettingCombo->findData(option);
    QVERIFY(at >= 0);
    QCOMPARE(e.x->bSettingCombo->itemText(at), e.f().findChild<QLabel*>(label)->text().trimmed());
  }

  // Closing during an experiment stops and joins the workers: the
  // experiment window, the main window, or the main window destroyed.
  void closeDuringRun_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("experiment window closed") << "experiment";
    QTest::newRow("main window closed") << "main";
    QTest::newRow("main window destroyed") << "destroyed";
  }
  void closeDuringRun() {
    QFETCH(QString, how);
    ExperimentHarness e;
    ExperimentWindow& x = *e.x;
    x.runsEdit->setText("100000");
    x.targetCombo->setCurrentIndex(2);
    x.startButton->click();
    e.WaitFor(10);
    QVERIFY(x.Running());
    if (how == "destroyed") {
      e.h.form.reset();  // the experiment window goes with it
      return;
    }
    if (how == "experiment") x.close();
    if (how == "main") e.f().close();
    QVERIFY(!x.Running());
    QVERIFY(!x.isVisible());
    QVERIFY(x.Partial());
    QVERIFY(x.countLabel->text().startsWith("cancelled after"));
  }

  // A setting that does not convert: draw's message, and nothing starts.
  // B's value and the experiment's own boxes are checked too.
  void badSettingsStartNothing_data() {
    QTest::addColumn<QString>("box");  // a main window box set to "abc", or ""
    QTest::addColumn<QString>("b_option");
    QTest::addColumn<QString>("b_value");
    QTest::addColumn<QString>("runs");
    QTest::addColumn<QString>("message");  // "draw": the one draw gives for the same panel
    QTest::newRow("A's mutation rate") << "mutationRateEdit" << "" << "" << "100" << "draw";
    QTest::newRow("B's PopSize") << "" << "pop" << "3x" << "100" << "draw";
    QTest::newRow("B's bit length too long") << "" << "bits" << "40" << "100" << "draw";
    QTest::newRow("runs") << "" << "" << "" << "0" << "The number of runs '0' is not a whole number from 1 to 10000000";
    QTest::newRow("B's value with a comma") << "" << "tournament" << "1,5" << "100" << "holds a comma";
  }
  void badSettingsStartNothing() {
    QFETCH(QString, box);
    QFETCH(QString, b_option);
    QFETCH(QString, b_value);
    QFETCH(QString, runs);
    QFETCH(QString, message);
    ExperimentHarness e;
    MainWindow& f = e.f();
    ExperimentWindow& x = *e.x;
    if (!box.isEmpty()) f.findChild<QLineEdit*>(box)->setText("abc");
    if (!b_option.isEmpty()) e.SetB(b_option, b_value);
    x.runsEdit->setText(runs);
    x.startButton->click();
    QVERIFY(!x.Running());
    QVERIFY(x.Records().empty());
    QVERIFY(x.countLabel->text().isEmpty());
    QCOMPARE(e.messages.size(), 1);
    if (message == "draw") {
      // The same panel in the main window, drawn.
      if (!b_option.isEmpty()) f.WritePanel(experiment::WithOption(f.ReadPanel(), b_option.toStdString(), b_value.toStdString()));
      e.h.Draw();
      QCOMPARE(e.h.messages.size(), 1);
      QCOMPARE(e.messages[0], e.h.messages[0]);
    } else {
      QVERIFY2(e.messages[0].contains(message), qPrintable(e.messages[0]));
    }
  }

  // SAHC whose budget is no multiple of the bit length makes more
  // evaluations than it says: the window says how many, and what a success
  // and a hit are measured on.
  void climberBudgetIsExplained() {
    ExperimentHarness e;
    ExperimentWindow& x = *e.x;
    e.f().sahcRadio->click();
    e.h.SetBox(e.f().evaluationsEdit, "100");
    e.h.SetBox(e.f().bitLengthEdit, "8");
    x.runsEdit->setText("3");
    x.targetCombo->setCurrentIndex(static_cast<int>(experiment::TargetKind::Value));
    x.targetEdit->setText("240");
    x.startButton->click();
    e.Wait();
    const QString text = x.summaryLabel->text();
    QVERIFY2(text.contains("SAHC with a budget of 100 evaluations on 8 bits climbs 504 evaluations"), qPrintable(text));
    QVERIFY2(text.contains("a run makes 534 evaluations"), qPrintable(text));
    QVERIFY2(text.contains("best value it found at any evaluation"), qPrintable(text));
    for (const experiment::RunRecord& r : x.Records()) QCOMPARE(r.evaluations, int64_t{534});

    // A budget the passes make exactly needs no word.
    e.h.SetBox(e.f().evaluationsEdit, "96");
    x.startButton->click();
    e.Wait();
    QVERIFY2(!x.summaryLabel->text().contains("climbs"), qPrintable(x.summaryLabel->text()));
  }

  // A and B that make different numbers of evaluations per run (a GA and a
  // climber, or two population sizes): the comparison names both counts,
  // the runs' own, and says the results are not like for like; the same
  // count needs no word.
  void differentEvaluationsAreSaid_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("value");
    QTest::addColumn<qlonglong>("a");  // evaluations per run; 0: no note
    QTest::addColumn<qlonglong>("b");
    QTest::newRow("GA against SAHC") << "method" << "sahc" << 6030ll << 430ll;
    QTest::newRow("GA against RMHC") << "method" << "rmhc" << 6030ll << 430ll;
    QTest::newRow("two population sizes") << "pop" << "50" << 6030ll << 10050ll;
    QTest::newRow("fewer generations") << "generations" << "20" << 6030ll << 630ll;
    QTest::newRow("the same count") << "selection" << "tournament" << 0ll << 0ll;
  }
  void differentEvaluationsAreSaid() {
    QFETCH(QString, option);
    QFETCH(QString, value);
    QFETCH(qlonglong, a);
    QFETCH(qlonglong, b);
    ExperimentHarness e;
    ExperimentWindow& x = *e.x;
    e.SetB(option, value);
    x.runsEdit->setText("2");
    x.targetCombo->setCurrentIndex(static_cast<int>(experiment::TargetKind::Value));
    x.targetEdit->setText("240");
    x.startButton->click();
    e.Wait();
    QCOMPARE(x.Records().size(), std::size_t{4});
    const QString text = x.comparisonLabel->text();
    if (a == 0) {
      QVERIFY2(!text.contains("evaluations per run") && !text.contains("like for like"), qPrintable(text));
      QCOMPARE(x.Records()[0].evaluations, x.Records()[2].evaluations);
      return;
    }
    QVERIFY2(text.contains(QStringLiteral("A makes %1 evaluations per run and B %2").arg(a).arg(b)), qPrintable(text));
    QVERIFY2(text.contains("not like for like"), qPrintable(text));
    QVERIFY2(text.contains("Mann–Whitney"), qPrintable(text));  // the comparison itself stays
    for (const experiment::RunRecord& r : x.Records()) QCOMPARE(r.evaluations, r.config == 0 ? a : b);
  }

  // An export that cannot be written: a message that names the file, and no
  // file, half-written or temporary, left; an existing file stays as it was.
  void unwritableExport() {
    QTemporaryDir dir;
    ExperimentHarness e;
    ExperimentWindow& x = *e.x;
    x.runsEdit->setText("3");
    x.startButton->click();
    e.Wait();
    const QString missing = dir.filePath("no-such-folder/runs.csv");
    e.answers << missing;
    x.ExportRuns();
    QCOMPARE(e.messages.size(), 1);
    QVERIFY2(e.messages[0].contains(missing), qPrintable(e.messages[0]));
    QVERIFY(!QFileInfo::exists(missing));

    const QString existing = dir.filePath("summary.csv");
    QFile old(existing);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old\n");
    old.close();
    io::SetWriteFaultForTesting([](io::WriteStep step) { return step == io::WriteStep::Sync ? ENOSPC : 0; });
    e.answers << existing;
    x.ExportSummary();
    io::SetWriteFaultForTesting(nullptr);
    QCOMPARE(e.messages.size(), 2);
    QVERIFY2(e.messages[1].contains(existing), qPrintable(e.messages[1]));
    QCOMPARE(ReadAll(existing), QByteArray("old\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"summary.csv"});
  }

  // The comparison line in words.
  void comparisonText_data() {
    QTest::addColumn<std::vector<double>>("a");
    QTest::addColumn<std::vector<double>>("b");
    QTest::addColumn<int>("a_successes");  // -1: no target
    QTest::addColumn<int>("b_successes");
    QTest::addColumn<QString>("text");
    std::vector<double> low, high, mixed;
    for (int i = 0; i < 100; ++i) {
      low.push_back(i);
      high.push_back(i + 60);
      mixed.push_back(99 - i);
    }
    QTest::newRow("B higher, no target") << low << high << -1 << -1
                                         << "B's final best is higher (p < 0.001, Mann–Whitney)";
    QTest::newRow("B lower, success differs")
        << high << low << 61 << 92
        << "B's final best is lower (p < 0.001, Mann–Whitney); success 92 % (B) vs 61 % (A) (p < 0.001, Fisher)";
    QTest::newRow("no difference") << low << mixed << 50 << 52
                                   << "no significant difference in final best (p = 1, Mann–Whitney); success 52 % (B) "
                                      "vs 50 % (A), no significant difference (p = 0.89, Fisher)";
  }
  void comparisonText() {
    QFETCH(std::vector<double>, a);
    QFETCH(std::vector<double>, b);
    QFETCH(int, a_successes);
    QFETCH(int, b_successes);
    QFETCH(QString, text);
    const auto successes = a_successes < 0 ? std::nullopt : std::optional(std::pair<int64_t, int64_t>(a_successes, b_successes));
    QCOMPARE(ComparisonText(a, b, successes), text);
  }
};

QTEST_MAIN(ExperimentWindowTest)
#include "experiment_window_test.moc"
