// Whole runs through the window with ALLELON_SEED: the labels, the series,
// the progress bar and the best point are those of the same run made by
// the in-memory view and by the batch runner.
#include <QLocale>
#include <QProcess>

#include "core/recording_view.h"
#include "ui_test_support.h"

using namespace allelon;
using namespace allelon::ui;
using namespace allelon::ui::testing;

namespace {

struct RunCase {
  const char* name;
  const char* method_button;  // RadioButton4 ... 7
  const char* batch_method;
  std::vector<const char*> clicks;  // other options, clicked before draw
  std::vector<const char*> batch_args;
};

const std::vector<RunCase>& Runs() {
  static const std::vector<RunCase> runs = {
      {"GA default", "RadioButton4", "ga", {}, {}},
      {"SAHC default", "RadioButton5", "sahc", {}, {}},
      {"NAHC default", "RadioButton6", "nahc", {}, {}},
      {"RMHC default", "RadioButton7", "rmhc", {}, {}},
      {"GA real, UNDX, normal, tournament, sharing",
       "RadioButton4",
       "ga",
       {"RadioGroup2:2", "RadioButton9", "RadioButton11", "RadioButton2", "CheckBox2"},
       {"--coding", "real", "--real-crossover", "undx", "--real-mutation", "normal", "--selection", "tournament",
        "--sharing"}},
      {"GA gray, random, no elite",
       "RadioButton4",
       "ga",
       {"RadioGroup2:1", "RadioButton3", "CheckBox1"},
       {"--coding", "gray", "--selection", "random", "--no-elite"}},
  };
  return runs;
}

void Click(TForm1& f, const QString& what) {
  if (what.contains(':')) {
    const QStringList parts = what.split(':');
    f.findChild<TRadioGroup*>(parts[0])->Item(parts[1].toInt())->click();
  } else {
    f.findChild<QAbstractButton*>(what)->click();
  }
}

// The same settings on an in-memory panel.
void CopyPanel(TForm1& f, PlainPanel& p) {
  for (int box = 1; box <= kEditBoxCount; ++box) p.edit[static_cast<std::size_t>(box)] = f.EditText(box);
  p.coding = f.CodingChoice();
  p.function = f.Function();
  p.method = f.Method();
  p.selection = f.Selection();
  p.elite = f.EliteStrategy();
  p.sharing = f.Sharing();
  p.blx = f.BlxAlphaChosen();
  p.uniform = f.UniformMutation();
  p.separator = f.DecimalSeparator();
}

bool SamePoints(const std::vector<SeriesPoint>& a, const std::vector<SeriesPoint>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const bool same_x = a[i].x == b[i].x || (std::isnan(a[i].x) && std::isnan(b[i].x));
    const bool same_y = a[i].y == b[i].y || (std::isnan(a[i].y) && std::isnan(b[i].y));
    if (!same_x || !same_y) return false;
  }
  return true;
}

int Finite(const std::vector<SeriesPoint>& points) {
  int n = 0;
  for (const SeriesPoint& p : points) n += std::isfinite(p.x) && std::isfinite(p.y);
  return n;
}

}  // namespace

class RunResultsTest : public QObject {
  Q_OBJECT

 private slots:
  void sameRunAsTheBatchRunner_data() {
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(Runs().size()); ++i) QTest::newRow(Runs()[i].name) << i;
  }
  void sameRunAsTheBatchRunner() {
    QFETCH(int, index);
    const RunCase& run = Runs()[static_cast<std::size_t>(index)];
    Harness h("7");
    TForm1& f = h.f();
    for (const char* c : run.clicks) Click(f, QString::fromLatin1(c));
    Click(f, QString::fromLatin1(run.method_button));
    h.Draw();
    QCOMPARE(f.Label10->text(), QString("1"));
    h.Start();
    QVERIFY2(h.messages.isEmpty(), qPrintable(h.messages.join("\n")));

    PlainPanel panel;
    CopyPanel(f, panel);
    // Draw wrote its suggestion into Edit12 before the run; start from the
    // texts the window had before draw, as the batch runner does.
    panel.edit[12] = "0";
    RecordingView view;
    Simulator sim(panel, view);
    sim.SetSeedSource([] { return 7u; });
    sim.Draw();
    sim.Start();

    QCOMPARE(f.Label10->text().toStdString(), view.label(ResultLabel::Label10));
    QCOMPARE(f.Label11->text().toStdString(), view.label(ResultLabel::Label11));
    QCOMPARE(f.Label13->text().toStdString(), view.label(ResultLabel::Label13));
    QCOMPARE(f.ProgressBar1->maximum(), std::max(1, view.progress.maximum));
    QCOMPARE(f.ProgressBar1->value(), view.progress.position);
    QCOMPARE(f.ProgressMax(), view.progress.maximum);
    QCOMPARE(f.ProgressPosition(), view.progress.position);
    for (Series s : {Series::Series1, Series::Series2, Series::Series3, Series::Series4, Series::Series5}) {
      const auto mine = f.SeriesPoints(s);
      QVERIFY2(SamePoints(mine, view.series(s).points()),
               qPrintable(QStringLiteral("Series%1: %2 points against %3").arg(int(s)).arg(mine.size()).arg(view.series(s).size())));
    }
    // What the charts show: every finite point of every series.
    QCOMPARE(f.Chart1->ShownPoints(0).size(), Finite(view.series(Series::Series1).points()));
    QCOMPARE(f.Chart1->ShownPoints(1).size(), Finite(view.series(Series::Series2).points()));
    QCOMPARE(f.Chart1->ShownPoints(2).size(), Finite(view.series(Series::Series4).points()));
    QCOMPARE(f.Chart2->ShownPoints(0).size(), Finite(view.series(Series::Series3).points()));
    QCOMPARE(f.Chart2->ShownPoints(1).size(), Finite(view.series(Series::Series5).points()));
    QCOMPARE(h.sim().ResultBestX(), sim.ResultBestX());
    QCOMPARE(h.sim().ResultBestValue(), sim.ResultBestValue());

    // The batch runner prints the same best point for the same seed.
    QStringList args = {"--seed", "7", "--method", QString::fromLatin1(run.batch_method)};
    for (const char* a : run.batch_args) args << QString::fromLatin1(a);
    QProcess batch;
    batch.start(QStringLiteral(ALLELON_BATCH_EXE), args);
    QVERIFY(batch.waitForFinished(120000));
    QCOMPARE(batch.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(batch.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    const QStringList fields = lines[1].split(',');
    QCOMPARE(fields.size(), 3);
    QCOMPARE(fields[1].toFloat(), h.sim().ResultBestX());
    QCOMPARE(fields[2].toFloat(), h.sim().ResultBestValue());
  }

  // The default GA run in numbers: a full run ends at generation 200 with
  // 200 history points, 30 stars and one best point.
  void defaultGaRunCounts() {
    Harness h("1");
    h.Draw();
    QCOMPARE(h.f().SeriesSize(Series::Series2), std::size_t{30});
    QCOMPARE(h.f().SeriesSize(Series::Series3), std::size_t{0});
    h.Start();
    QCOMPARE(h.f().Label10->text(), QString("200"));
    QCOMPARE(h.f().SeriesSize(Series::Series3), std::size_t{200});
    QCOMPARE(h.f().SeriesSize(Series::Series5), std::size_t{200});
    QCOMPARE(h.f().SeriesSize(Series::Series2), std::size_t{30});
    QCOMPARE(h.f().SeriesSize(Series::Series4), std::size_t{1});
    QCOMPARE(h.f().ProgressBar1->maximum(), 200);
    QCOMPARE(h.f().ProgressBar1->value(), 200);
    QVERIFY(h.f().Label11->text().startsWith('('));
    QVERIFY(h.f().Label13->text().endsWith(')'));
  }

  // ALLELON_SEED makes two runs alike; a different seed makes another run.
  void seedFromTheEnvironment() {
    auto run = [](const char* seed) {
      Harness h(seed);
      h.SetBox(h.f().Edit4, "30");
      h.Draw();
      h.Start();
      return h.f().SeriesPoints(Series::Series3);
    };
    const auto a = run("11"), b = run("11"), c = run("12");
    QVERIFY(SamePoints(a, b));
    QVERIFY(!SamePoints(a, c));
    qputenv("ALLELON_SEED", "12");
    QCOMPARE(SeedFromEnvironment().value_or(0), 12u);
    qputenv("ALLELON_SEED", "4294967296");
    QVERIFY(!SeedFromEnvironment().has_value());
    qputenv("ALLELON_SEED", "");
    QVERIFY(!SeedFromEnvironment().has_value());
  }

  // In a locale that writes "0,7" the numbers are typed, read and suggested
  // with a comma.
  void decimalCommaLocale() {
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
      Harness h("3");
      QCOMPARE(h.f().DecimalSeparator(), ',');
      QCOMPARE(h.f().Edit6->text(), QString("0,7"));
      QCOMPARE(h.f().Edit7->text(), QString("0,01"));
      QCOMPARE(h.f().Edit1->text(), QString("-(x-12)*(x-12)*sin(x+2)-10"));
      h.SetBox(h.f().Edit4, "5");
      h.Draw();
      QVERIFY2(h.messages.isEmpty(), qPrintable(h.messages.join("\n")));
      const QString offset = h.f().Edit12->text();
      QVERIFY2(offset.contains(',') && !offset.contains('.'), qPrintable(offset));
      h.Start();
      QVERIFY2(h.messages.isEmpty(), qPrintable(h.messages.join("\n")));
      QVERIFY2(!h.f().Label11->text().contains('.'), qPrintable(h.f().Label11->text()));
    }
    QLocale::setDefault(saved);
  }
};

QTEST_MAIN(RunResultsTest)
#include "run_results_test.moc"
