// The Generation view: Run > Generation (Ctrl+G), the step on screen string
// by string, live when paused or stepped and at any step of the replay; a
// row marked on the function chart and a chart point selecting its row;
// sorting; a climber's pass; copy and export; nothing heard when closed.
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>

#include "ui/generation_view.h"
#include "ui_test_support.h"

using namespace allelon;
using namespace allelon::ui;
using namespace allelon::ui::testing;

namespace {

QAction* Entry(MainWindow& f) { return f.findChild<QAction*>(QStringLiteral("generationAction")); }

GenerationView* Open(MainWindow& f) {
  Entry(f)->trigger();
  GenerationView* view = FindGenerationView(f);
  if (view) view->Refresh();
  return view;
}

// Runs until step `pause_at`, then waits paused.
void RunAndPause(Harness& h, int64_t pause_at) {
  MainWindow& f = h.f();
  h.OnTickWhen([&f, pause_at] { return f.StepsMade() >= pause_at; }, [&f] { f.stopButton->click(); });
  h.Start();
}

// The chart's population (kept in x order) against the new individuals.
bool SamePopulation(std::vector<SeriesPoint> shown, const GenerationTrace& g) {
  std::vector<std::pair<double, double>> a, b;
  for (const SeriesPoint& p : shown) a.emplace_back(p.x, p.y);
  for (int i = 0; i < g.pop; ++i) b.emplace_back(g.child_x[i], g.child_f[i]);
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

QString Cell(GenerationView* v, int row, int column) {
  return v->model->data(v->model->index(row, column)).toString();
}

}  // namespace

class GenerationViewTest : public QObject {
  Q_OBJECT

 private slots:
  void entryOpensTheView() {
    Harness h;
    MainWindow& f = h.f();
    QAction* entry = Entry(f);
    QVERIFY(entry);
    QCOMPARE(entry->text(), QString("Generation"));
    QCOMPARE(entry->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_G));
    QVERIFY(f.runMenu->actions().contains(entry));
    GenerationView* view = Open(f);
    QVERIFY(view && view->isVisible());
    QVERIFY(view->model->Empty());
    QVERIFY(view->stepLabel->text().startsWith("No run"));
    h.Draw();
    view->Refresh();
    QVERIFY(view->stepLabel->text().startsWith("No step made yet"));
    // Asked again, the same view comes to the front.
    QCOMPARE(Open(f), view);
    QCOMPARE(f.findChildren<GenerationView*>().size(), 1);
  }

  // Paused, then stepped: the table is the step the window shows, its new
  // individuals the population on the function chart; closed, the run
  // reports to nobody.
  void liveWhenPausedAndStepped() {
    Harness h;
    MainWindow& f = h.f();
    h.Draw();
    GenerationView* view = Open(f);
    RunAndPause(h, 3);
    view->Refresh();
    const GenerationTrace* g = view->model->Generation();
    QVERIFY(g);
    QCOMPARE(g->generation, f.StepsMade());
    QCOMPARE(view->model->rowCount(), 30);
    f.FlushDisplay();
    const std::vector<SeriesPoint> shown = f.SeriesPoints(Plot::Population);
    QCOMPARE(shown.size(), std::size_t{30});
    QVERIFY(SamePopulation(shown, *g));
    for (int i = 0; i < 30; ++i) {
      QString bits;
      for (int k = 0; k < g->len; ++k) bits += QChar('0' + g->ChildRow(i)[k]);
      QCOMPARE(Cell(view, i, 10), bits);
    }
    QVERIFY(view->totalsLabel->text().startsWith("Sum: f(x)"));
    const int64_t before = f.StepsMade();
    f.stepButton->click();
    h.WaitForRun();
    QTRY_COMPARE_WITH_TIMEOUT(f.StepsMade(), before + 1, 60000);
    view->Refresh();
    QCOMPARE(view->model->Step(), before + 1);
    QCOMPARE(f.run().trace_observer() != nullptr, true);
    view->close();
    QCOMPARE(f.run().trace_observer(), nullptr);
  }

  // Opened after the run paused, and at replayed steps: the step is made
  // again and matches what the chart shows for it.
  void replayedStepsAndLateOpening() {
    Harness h;
    MainWindow& f = h.f();
    h.SetBox(f.generationsEdit, "12");
    h.Draw();
    h.Start();
    GenerationView* view = Open(f);
    QCOMPARE(view->model->Step(), 12);
    f.replayAction->trigger();
    QVERIFY(f.Replay());
    for (int64_t step : {4, 1, 11}) {
      f.Replay()->SetStep(step);
      view->Refresh();
      QCOMPARE(view->model->Step(), step);
      f.FlushDisplay();
      const std::vector<SeriesPoint> shown = f.SeriesPoints(Plot::Population);
      const GenerationTrace* g = view->model->Generation();
      QVERIFY(SamePopulation(shown, *g));
    }
    f.Replay()->close();
    QCoreApplication::processEvents();
    view->Refresh();
    QCOMPARE(view->model->Step(), 12);
  }

  // A row chosen marks its new individual on the function chart; hovering
  // that point chooses the row again. Sorting by f(x) orders the rows.
  void marksSelectsAndSorts() {
    Harness h;
    MainWindow& f = h.f();
    h.Draw();
    GenerationView* view = Open(f);
    RunAndPause(h, 2);
    view->Refresh();
    view->resize(1000, 500);
    f.FlushDisplay();
    view->table->selectRow(5);
    const int source = view->proxy->mapToSource(view->proxy->index(5, 0)).row();
    const QPointF point = *view->model->ChartPoint(source);
    const QList<QPointF> marked = f.functionChart->ShownPoints(view->MarkSlot());
    QCOMPARE(marked.size(), 1);
    QCOMPARE(marked[0], point);
    view->table->clearSelection();
    QVERIFY(f.functionChart->ShownPoints(view->MarkSlot()).isEmpty());
    const int row = view->SelectRowAt(f.functionChart->DataToViewport(point).toPoint());
    QVERIFY(row >= 0);
    QCOMPARE(*view->model->ChartPoint(row), point);  // that row, or one at the same point
    QCOMPARE(view->table->selectionModel()->selectedRows().size(), 1);
    // The pointer moved over the chart, no button down, does the same.
    view->table->clearSelection();
    const QPointF at = f.functionChart->DataToViewport(point);
    QMouseEvent move(QEvent::MouseMove, at, f.functionChart->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(f.functionChart->viewport(), &move);
    const QModelIndexList hovered = view->table->selectionModel()->selectedRows();
    QCOMPARE(hovered.size(), 1);
    QCOMPARE(*view->model->ChartPoint(view->proxy->mapToSource(hovered.first()).row()), point);

    view->table->sortByColumn(3, Qt::DescendingOrder);  // f(x)
    for (int r = 1; r < view->proxy->rowCount(); ++r)
      QVERIFY(view->proxy->index(r - 1, 3).data(GenerationModel::SortRole).toDouble() >=
              view->proxy->index(r, 3).data(GenerationModel::SortRole).toDouble());
    view->close();
    QVERIFY(f.functionChart->ShownPoints(view->MarkSlot()).isEmpty());
  }

  // A climber's pass: the row before, every bit tried, the row after.
  void climberPass() {
    Harness h;
    MainWindow& f = h.f();
    f.sahcRadio->setChecked(true);
    h.Draw();
    GenerationView* view = Open(f);
    RunAndPause(h, 2);
    view->Refresh();
    QVERIFY(view->model->IsPass());
    const PassTrace* p = view->model->Pass();
    QCOMPARE(view->model->rowCount(), 8 + 2);
    QCOMPARE(Cell(view, 0, 0), QString("before"));
    QCOMPARE(Cell(view, 9, 0), QString("after"));
    for (int k = 1; k <= 8; ++k) {
      QCOMPARE(Cell(view, k, 1), QString::number(k - 1));
      QVERIFY(Cell(view, k, 5) == "accepted" || Cell(view, k, 5) == "rejected");
      QCOMPARE(view->model->data(view->model->index(k, 2), GenerationModel::MutatedRole).toUInt(), 1u << (k - 1));
    }
    QVERIFY(view->totalsLabel->text().contains(p->restart >= 0 ? "restart on row" : "no restart"));
  }

  // Goldberg's four strings loaded in the window: the table as exported,
  // CSV in full and Markdown as shown, written whole.
  void goldbergTableExported() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString strings = dir.filePath("table.txt");
    {
      QFile file(strings);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("01101\n11000\n01000\n10011\n");
    }
    Harness h;
    MainWindow& f = h.f();
    h.SetBox(f.expressionEdit, "x*x");
    h.SetBox(f.xLowEdit, "0");
    h.SetBox(f.xHighEdit, "32");
    h.SetBox(f.bitLengthEdit, "5");
    h.SetBox(f.populationSizeEdit, "4");
    h.SetBox(f.rouletteFactorEdit, "1");
    h.SetBox(f.rouletteOffsetEdit, "0");
    f.eliteCheck->setChecked(false);
    h.dialog_answers << strings;
    f.loadButton->click();
    QVERIFY2(h.messages.isEmpty(), qPrintable(h.messages.join("; ")));
    GenerationView* view = Open(f);
    RunAndPause(h, 1);
    view->Refresh();
    QCOMPARE(view->model->Step(), 1);
    const QStringList csv = view->model->Csv().split('\n');
    QCOMPARE(csv[0], QString("#,string,x,f(x),fitness,p,expected,picked,parents,cut,new_string,new_x,new_f(x),elite"));
    QVERIFY2(csv[1].startsWith("0,01101,13,169,169,0.1446533203125,0.57861328125,"), qPrintable(csv[1]));
    QVERIFY2(csv[2].startsWith("1,11000,24,576,576,0.4921875,1.96875,"), qPrintable(csv[2]));
    const QString markdown = view->model->Markdown();
    QVERIFY2(markdown.contains("| 2 | 01000 | 8 | 64 | 64 | 0.05469 | 0.219 |"), qPrintable(markdown));
    QVERIFY(markdown.contains("Sum: f(x) 1170, fitness 1170, p 1, expected 4, picked 4"));
    if (const QByteArray shot = qgetenv("ALLELON_GENERATION_SCREENSHOT"); !shot.isEmpty()) {
      view->resize(1100, 300);
      view->move(0, 0);
      view->raise();
      QTest::qWait(500);
      view->screen()->grabWindow(0).save(QString::fromLocal8Bit(shot));
    }

    // Copied, the clipboard holds the same texts.
    view->copyCsvButton->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), view->model->Csv());
    view->copyMarkdownButton->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), markdown);

    // The dialog is given the kind of file; a name without a suffix gets it.
    f.save_file_dialog = [&](const QString& filter) {
      return filter == "Markdown (*.md)" ? dir.filePath("table_1_2") : filter == "CSV (*.csv)" ? dir.filePath("table.csv") : QString();
    };
    view->exportMarkdownButton->click();
    view->exportCsvButton->click();
    QFile md(dir.filePath("table_1_2.md")), cs(dir.filePath("table.csv"));
    QVERIFY(md.open(QIODevice::ReadOnly) && cs.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(md.readAll()), markdown);
    QCOMPARE(QString::fromUtf8(cs.readAll()), view->model->Csv());
    // A folder that cannot be written to: a message, no file.
    f.save_file_dialog = [&](const QString&) { return dir.filePath("missing/generation.csv"); };
    view->exportCsvButton->click();
    QCOMPARE(h.messages.size(), 1);
  }
};

QTEST_MAIN(GenerationViewTest)
#include "generation_view_test.moc"
