/*
 * Runs a one- or two-configuration experiment from its window and shows the results as they
 * arrive. Start reads configuration A from the main window's panel and, if asked, a B that differs
 * from it in one sweepable setting. It checks the runs, the seed and the target, then runs the
 * plan on a background thread. That thread puts records, progress and found optima into a shared
 * Worker behind a mutex, and a 100 ms timer on the window's thread drains them into records_, the
 * report, the charts and the table's model, redrawing charts and statistics at most every 400 ms.
 * Double-clicking a row replays that run in the main window, and the exports write CSV, chart
 * files carrying the command line, and a shell script.
 */
#include "ui/experiment_window.h"

#include <QAbstractTableModel>
#include <QBuffer>
#include <QImage>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <sstream>
#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "core/errors.h"
#include "experiment/usable_cores.h"
#include "experiment/optimum.h"
#include "experiment/statistics.h"
#include "io/bitstring_file.h"
#include "ui/app_settings.h"
#include "ui/main_window.h"

namespace allelon::ui {

// --- The table's model: one row per run, over the window's records ----------------

class ExperimentRunsModel : public QAbstractTableModel {
 public:
  // Start casts nothing from these, but headerData's names and the six-column table width in
  // BuildWindow both follow this order; kColumns is the count.
  enum Column { Config, Seed, BestX, BestValue, Evaluations, Hit, kColumns };

  // The model holds a reference to the window's records vector, not a copy. rows_ counts how many
  // of them the views are shown, so a record appears only once Appended reports it, not as soon as
  // the vector grows.
  ExperimentRunsModel(const std::vector<experiment::RunRecord>& records, QObject* parent)
      : QAbstractTableModel(parent), records_(records) {}

  // The records grew (by `added` rows at the end) or were emptied.
  void Appended(int added) {
    // A count of zero or less does nothing, since beginInsertRows needs first ≤ last. Example:
    // rows_ 10 and added 3 insert rows 10 to 12 and leave rows_ at 13. records_ must already hold
    // those records, because data() indexes it by row.
    if (added <= 0) return;
    const int first = rows_;
    beginInsertRows(QModelIndex(), first, first + added - 1);
    rows_ += added;
    endInsertRows();
  }
  // Called right after the window empties records_, so no row is left pointing past the vector.
  // with_target decides whether the hit column shows text at all.
  void Reset(bool with_target) {
    beginResetModel();
    rows_ = 0;
    with_target_ = with_target;
    endResetModel();
  }
  // Only the hit column's text depends on with_target, so only that column is reported changed,
  // over every row; with no rows there is nothing to repaint.
  void SetTarget(bool with_target) {
    with_target_ = with_target;
    if (rows_ > 0) emit dataChanged(index(0, Hit), index(rows_ - 1, Hit));
  }

  // A flat table: an index that is itself a cell has no children.
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kColumns; }

  // Only the horizontal display headers have text (the vertical header is hidden); a section
  // outside the six gives an empty value.
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* kNames[] = {"configuration", "seed", "best x", "best value", "evaluations", "hit"};
    return section >= 0 && section < kColumns ? QString::fromLatin1(kNames[section]) : QVariant();
  }

  QVariant data(const QModelIndex& index, int role) const override {
    // Rows past rows_ give nothing, even when records_ already holds more records than the model
    // has announced.
    if (!index.isValid() || index.row() >= rows_) return {};
    const experiment::RunRecord& r = records_[static_cast<std::size_t>(index.row())];
    // The configuration letter keeps the default alignment; the numeric columns are right-aligned.
    if (role == Qt::TextAlignmentRole)
      return index.column() == Config ? QVariant() : QVariant(int(Qt::AlignRight | Qt::AlignVCenter));
    // The proxy sorts by Qt::UserRole, so these raw numbers are compared, not the display text: 9
    // sorts before 10 here, where the text "10" would sort before "9".
    if (role == Qt::UserRole) {  // what the rows are sorted by
      switch (index.column()) {
        case Config:
          return r.config;
        case Seed:
          return static_cast<qulonglong>(r.seed);
        case BestX:
          return static_cast<double>(r.best_x);
        case BestValue:
          return static_cast<double>(r.best_value);
        case Evaluations:
          return static_cast<qlonglong>(r.evaluations);
        default:  // a miss sorts after every hit
          // A miss is given the largest qlonglong, so an ascending sort puts it after every hit
          // count.
          return r.hit_evaluations ? static_cast<qlonglong>(*r.hit_evaluations) : std::numeric_limits<qlonglong>::max();
      }
    }
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
      case Config:
        // Configuration 0 shows as A and any other as B.
        return QString(QChar(r.config == 0 ? 'A' : 'B'));
      case Seed:
        return QString::number(r.seed);
      case BestX:
        return QString::fromStdString(experiment::NumberText(r.best_x));
      case BestValue:
        return QString::fromStdString(experiment::NumberText(r.best_value));
      case Evaluations:
        return QString::number(r.evaluations);
      default:
        // Without a target the hit cell is empty rather than "no".
        if (!with_target_) return QString();
        return r.hit_evaluations ? QStringLiteral("at %1").arg(*r.hit_evaluations) : QStringLiteral("no");
    }
  }

 private:
  const std::vector<experiment::RunRecord>& records_;
  int rows_ = 0;
  bool with_target_ = false;
};

// --- The workers' side: what they hand over, behind a lock ------------------------

struct ExperimentWindow::Worker {
  // Set from the window's thread (Cancel, StopWorker, closeEvent) and read by the runs and the
  // optimum search without taking the mutex.
  std::atomic<bool> cancel{false};
  // Guards every field below; both sides hold it only to copy or swap values.
  std::mutex mutex;
  // The runs callback appends here; Drain swaps the whole vector out at each tick.
  std::vector<experiment::RunRecord> records;  // delivered, not yet taken
  int64_t done = 0;
  std::optional<std::vector<experiment::Optimum>> optima;  // found, not yet taken
  uint64_t optimum_done = 0, optimum_total = 0;
  // True while the exact optima are searched; Drain then shows the search's progress instead of
  // the run count.
  bool finding_optimum = false;
  // Set last, after every record has been pushed under the same lock, so the Drain that sees it
  // has also taken the last records.
  bool finished = false;
  // Whether cancel was set when the thread ended; Finish uses it to tell a cancel from a failure.
  bool cancelled = false;
  // Empty unless a run failed or another exception ended the thread.
  std::string error;
};

namespace {

QString PText(double p) {
  // !(p >= 0) is also true for NaN, so a test with no defined p reads "p not defined". Example:
  // 0.0004 gives "p < 0.001" and 0.0312 gives "p = 0.031" (two significant digits).
  if (!(p >= 0)) return QStringLiteral("p not defined");
  if (p < 0.001) return QStringLiteral("p < 0.001");
  return QStringLiteral("p = %1").arg(QString::number(p, 'g', 2));
}

QString Percent(int64_t k, int64_t n) {
  // Rounded to a whole percent: 2 of 3 is 66.67, shown as "67 %". With no runs the share is a dash
  // rather than a division by zero.
  return n > 0 ? QStringLiteral("%1 %").arg(std::lround(100.0 * static_cast<double>(k) / static_cast<double>(n))) : QStringLiteral("–");
}

// Seven significant digits for the summary's statistics.
QString Number(double v) { return QString::number(v, 'g', 7); }

std::optional<double> RealNumber(std::string text) {
  while (!text.empty() && text.front() == ' ') text.erase(text.begin());
  while (!text.empty() && text.back() == ' ') text.pop_back();
  double value = 0;
  // from_chars must take the whole trimmed text, so "1.5x" is refused. It reads only '.' as the
  // decimal point, which is why Start first replaces the user's separator. "inf" and "nan" parse
  // but are refused by the isfinite test. Only spaces are trimmed.
  const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::optional<uint64_t> WholeNumber(const QString& text) {
  const std::string t = text.trimmed().toStdString();
  uint64_t value = 0;
  // Unsigned parsing: "-1" is refused, and a value past uint64_t's range gives result_out_of_range
  // and so nullopt. trimmed() removes any surrounding whitespace first.
  const auto res = std::from_chars(t.data(), t.data() + t.size(), value);
  if (t.empty() || res.ec != std::errc() || res.ptr != t.data() + t.size()) return std::nullopt;
  return value;
}

}  // namespace

// How many evaluations one run of a panel makes. For a GA it is the first population plus one
// population per generation: 50 × (100 + 1) = 5050. For a climber it is the first population plus
// its climbing evaluations. The product is taken in int64_t so that two int32 settings cannot
// overflow.
int64_t EvaluationsPerRun(const PanelSettings& panel) {
  const RunSettings settings = ReadRunSettings(panel);
  const ProblemSettings& p = settings.problem;
  if (p.method == SearchMethod::GA) return int64_t{p.population_size} * (int64_t{settings.ga.generations} + 1);
  return p.population_size + experiment::ClimbingEvaluations(p.method, settings.climber.evaluation_budget, p.bit_length);
}

QString EvaluationsNote(const experiment::Plan& plan) {
  // Only a two-configuration experiment compares lengths. The note stays empty when A and B make
  // the same number of evaluations per run.
  if (plan.configs.size() != 2) return QString();
  const int64_t a = EvaluationsPerRun(plan.configs[0].panel), b = EvaluationsPerRun(plan.configs[1].panel);
  if (a == b) return QString();
  return QStringLiteral("A makes %1 evaluations per run and B %2: their success rates and final best values come from "
                        "runs of different lengths and are not like for like. For a like comparison give both the same "
                        "number (a GA makes Population Size \u00d7 (Generation + 1), a climber Population Size + "
                        "Evaluation Time).")
      .arg(a)
      .arg(b);
}

QString ComparisonText(const std::vector<double>& a_best, const std::vector<double>& b_best,
                       std::optional<std::pair<int64_t, int64_t>> successes) {
  // With either list empty there is nothing to test, and the label gets no comparison.
  if (a_best.empty() || b_best.empty()) return QString();
  const stats::TestResult mw = stats::MannWhitneyU(a_best, b_best);
  QString text;
  if (mw.p_value < 0.05) {
    // U of A above half its range: A's values tend to be the larger.
    const bool a_higher = mw.statistic > 0.5 * static_cast<double>(a_best.size()) * static_cast<double>(b_best.size());
    // A's values being higher means B's are lower, so the wording is turned round to be about B.
    text = QStringLiteral("B's final best is %1 (%2, Mann–Whitney)").arg(a_higher ? "lower" : "higher", PText(mw.p_value));
  } else {
    text = QStringLiteral("no significant difference in final best (%1, Mann–Whitney)").arg(PText(mw.p_value));
  }
  if (successes) {
    const auto [a_s, b_s] = *successes;
    // Each configuration's n is the number of its final values, that is, its runs received so far,
    // so a partial experiment is tested on what it has.
    const int64_t a_n = static_cast<int64_t>(a_best.size()), b_n = static_cast<int64_t>(b_best.size());
    // Fisher's exact test on the hit counts, read at the same 0.05 level as the Mann–Whitney test.
    const stats::TestResult f = stats::FisherExact(a_s, a_n, b_s, b_n);
    text += QStringLiteral("; success %1 (B) vs %2 (A)").arg(Percent(b_s, b_n), Percent(a_s, a_n));
    if (f.p_value < 0.05)
      text += QStringLiteral(" (%1, Fisher)").arg(PText(f.p_value));
    else
      text += QStringLiteral(", no significant difference (%1, Fisher)").arg(PText(f.p_value));
  }
  return text;
}

// --- The window -------------------------------------------------------------------

ExperimentWindow::ExperimentWindow(MainWindow& main, QWidget* parent) : QWidget(parent, Qt::Window), main_(main) {
  setObjectName(QStringLiteral("experimentWindow"));
  setWindowTitle(QStringLiteral("%1 — Experiment").arg(kAppTitle));
  BuildWindow();
  // While an experiment runs, its results are taken every 100 ms; Start starts this timer and
  // StopWorker stops it.
  drain_timer_.setInterval(100);
  connect(&drain_timer_, &QTimer::timeout, this, &ExperimentWindow::Drain);
  // Message and WriteExport go through these two function members instead of the dialogs directly,
  // so replacing them changes how messages are shown and save paths are chosen.
  show_message = [this](const QString& text) { QMessageBox::information(this, kAppTitle, text); };
  save_file_dialog = [this](const QString& caption, const QString& filter, const QString& name) {
    // The suggested file name is offered in the current directory.
    return QFileDialog::getSaveFileName(this, caption, QDir::current().filePath(name), filter);
  };
}

// The thread must be joined before its std::thread is destroyed, because destroying a joinable
// thread calls std::terminate. StopWorker sets cancel first so that the join waits only for the
// runs in progress.
ExperimentWindow::~ExperimentWindow() { StopWorker(); }

void ExperimentWindow::BuildWindow() {
  // Sets an object name and returns the same pointer, so each widget is made and named in one
  // expression.
  auto named = [](auto* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
  };
  auto* setup = new QGroupBox(QStringLiteral("Set-up"), this);
  auto* grid = new QGridLayout(setup);
  grid->addWidget(new QLabel(QStringLiteral("Configuration A: the main window's panel, read when Start is clicked"), setup),
                  0, 0, 1, 6);
  bCheck = named(new QCheckBox(QStringLiteral("Configuration B: A with"), setup), "bCheck");
  bSettingCombo = named(new QComboBox(setup), "bSettingCombo");
  for (const experiment::SweepableSetting& s : experiment::SweepableSettings())
    bSettingCombo->addItem(QString::fromStdString(s.caption), QString::fromStdString(s.option));
  bChoiceCombo = named(new QComboBox(setup), "bChoiceCombo");
  bValueEdit = named(new QLineEdit(setup), "bValueEdit");
  grid->addWidget(bCheck, 1, 0);
  grid->addWidget(bSettingCombo, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("="), setup), 1, 2);
  grid->addWidget(bChoiceCombo, 1, 3);
  grid->addWidget(bValueEdit, 1, 4);
  runsEdit = named(new QLineEdit(QStringLiteral("100"), setup), "runsEdit");
  seedEdit = named(new QLineEdit(QStringLiteral("1"), setup), "seedEdit");
  grid->addWidget(new QLabel(QStringLiteral("Runs per configuration"), setup), 2, 0);
  grid->addWidget(runsEdit, 2, 1);
  grid->addWidget(new QLabel(QStringLiteral("First seed"), setup), 2, 3);
  grid->addWidget(seedEdit, 2, 4);
  targetCombo = named(new QComboBox(setup), "targetCombo");
  // Start casts the current index to TargetKind, and the code treats index 0 as none, so this
  // order has to follow that enum's.
  targetCombo->addItems({QStringLiteral("none"), QStringLiteral("value"), QStringLiteral("gap below f*")});
  targetEdit = named(new QLineEdit(QStringLiteral("0.5"), setup), "targetEdit");
  optimumLabel = named(new QLabel(setup), "optimumLabel");
  optimumLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  grid->addWidget(new QLabel(QStringLiteral("Target"), setup), 3, 0);
  grid->addWidget(targetCombo, 3, 1);
  grid->addWidget(targetEdit, 3, 3);
  grid->addWidget(optimumLabel, 3, 4, 1, 2);
  grid->setColumnStretch(5, 1);

  startButton = named(new QPushButton(QStringLiteral("Start"), this), "startButton");
  cancelButton = named(new QPushButton(QStringLiteral("Cancel"), this), "cancelButton");
  progressBar = named(new QProgressBar(this), "progressBar");
  countLabel = named(new QLabel(this), "countLabel");
  countLabel->setMinimumWidth(220);
  auto* controls = new QHBoxLayout;
  controls->addWidget(startButton);
  controls->addWidget(cancelButton);
  controls->addWidget(progressBar, 1);
  controls->addWidget(countLabel);

  summaryLabel = named(new QLabel(this), "summaryLabel");
  comparisonLabel = named(new QLabel(this), "comparisonLabel");
  for (QLabel* l : {summaryLabel, comparisonLabel}) {
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setWordWrap(true);
  }

  model_ = new ExperimentRunsModel(records_, this);
  proxy_ = new QSortFilterProxyModel(this);
  proxy_->setSourceModel(model_);
  proxy_->setSortRole(Qt::UserRole);
  proxy_->setDynamicSortFilter(true);
  table = named(new QTableView(this), "table");
  table->setModel(proxy_);
  table->setSortingEnabled(true);
  table->sortByColumn(-1, Qt::AscendingOrder);  // the experiment's order until a header is clicked
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->verticalHeader()->setVisible(false);
  table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  // Each column is as wide as thirteen digits.
  table->horizontalHeader()->setDefaultSectionSize(fontMetrics().horizontalAdvance(QStringLiteral("0000000000000")));
  table->horizontalHeader()->setStretchLastSection(true);
  table->setToolTip(QStringLiteral("Double-click a run to watch it in the main window"));
  // The view gives a proxy index, which may be sorted; WatchRow maps it back to the records.
  connect(table, &QTableView::doubleClicked, this, [this](const QModelIndex& index) { WatchRow(index.row()); });

  charts = named(new ExperimentCharts(this), "charts");
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->addWidget(table);
  splitter->addWidget(charts);
  // The table as wide as its columns, the charts the rest; a wider or
  // narrower window changes the charts' width, not the table's.
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  // Six columns, the vertical scroll bar, the frame on both sides and 4 pixels of slack. The 1280
  // split below matches the window's default width.
  const int table_width = 6 * table->horizontalHeader()->defaultSectionSize() + table->verticalScrollBar()->sizeHint().width() +
                          2 * table->frameWidth() + 4;
  splitter->setSizes({table_width, 1280 - table_width});

  exportRunsButton = named(new QPushButton(QStringLiteral("Export Runs…"), this), "exportRunsButton");
  exportSummaryButton = named(new QPushButton(QStringLiteral("Export Summary…"), this), "exportSummaryButton");
  exportChartsButton = named(new QPushButton(QStringLiteral("Export Chart"), this), "exportChartsButton");
  exportCommandButton = named(new QPushButton(QStringLiteral("Export Command Line…"), this), "exportCommandButton");
  copyCommandButton = named(new QPushButton(QStringLiteral("Copy Command Line"), this), "copyCommandButton");
  exportChartsMenu = named(new QMenu(this), "exportChartsMenu");
  // The names are in Kind's order, 0 to 3, because k is cast to Kind below.
  const char* kChartNames[] = {"Convergence", "Final best", "Success", "ECDF"};
  for (int k = 0; k < ExperimentCharts::kKinds; ++k) {
    for (bool svg : {false, true}) {
      QAction* a = exportChartsMenu->addAction(QStringLiteral("%1 as %2…").arg(kChartNames[k], svg ? "SVG" : "PNG"));
      // k and svg are captured by value, so each of the eight actions exports its own chart and
      // format.
      connect(a, &QAction::triggered, this, [this, k, svg] { ExportChart(static_cast<ExperimentCharts::Kind>(k), svg); });
    }
  }
  exportChartsButton->setMenu(exportChartsMenu);
  auto* exports = new QHBoxLayout;
  for (QPushButton* b : {exportRunsButton, exportSummaryButton, exportChartsButton, exportCommandButton, copyCommandButton})
    exports->addWidget(b);
  exports->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(setup);
  layout->addLayout(controls);
  layout->addWidget(summaryLabel);
  layout->addWidget(comparisonLabel);
  layout->addWidget(splitter, 1);
  layout->addLayout(exports);

  connect(startButton, &QPushButton::clicked, this, &ExperimentWindow::Start);
  connect(cancelButton, &QPushButton::clicked, this, &ExperimentWindow::Cancel);
  connect(exportRunsButton, &QPushButton::clicked, this, &ExperimentWindow::ExportRuns);
  connect(exportSummaryButton, &QPushButton::clicked, this, &ExperimentWindow::ExportSummary);
  connect(exportCommandButton, &QPushButton::clicked, this, &ExperimentWindow::ExportCommandLine);
  connect(copyCommandButton, &QPushButton::clicked, this, &ExperimentWindow::CopyCommandLine);
  connect(bSettingCombo, &QComboBox::currentIndexChanged, this, &ExperimentWindow::OnSettingChosen);
  connect(bCheck, &QCheckBox::toggled, this, [this](bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{bSettingCombo, bChoiceCombo, bValueEdit}) w->setEnabled(on);
  });
  connect(targetCombo, &QComboBox::currentIndexChanged, this,
          [this](int index) { targetEdit->setEnabled(index != 0); });
  // The starting states are set by hand: setChecked(false) on a box that is already unchecked
  // emits no toggled signal, so the B widgets are disabled explicitly in the next lines.
  targetEdit->setEnabled(false);
  bCheck->setChecked(false);
  for (QWidget* w : std::initializer_list<QWidget*>{bSettingCombo, bChoiceCombo, bValueEdit}) w->setEnabled(false);
  // Fills B's choice or text for the setting the combo starts on.
  OnSettingChosen();
  // Start enabled and Cancel disabled; the exports follow has_results_.
  SetRunningStates(false);
  // 1280 × 820, or less on a smaller screen: the whole window, its charts
  // and Export buttons included, stays on the screen.
  QSize size(1280, 820);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    size = size.boundedTo(screen->availableGeometry().size() - QSize(16, 48)).expandedTo(minimumSizeHint());
  resize(size);
}

void ExperimentWindow::OnSettingChosen() {
  // B's value starts as something other than A's: the next word of a
  // choice, or A's text of a number to edit.
  const experiment::SweepableSetting* s = experiment::FindSweepable(bSettingCombo->currentData().toString().toStdString());
  // An option that is not found leaves B's widgets as they are.
  if (!s) return;
  const PanelSettings a = ConfigurationA();
  bChoiceCombo->clear();
  if (s->text) {
    // A text setting starts from A's text, for the user to edit.
    bValueEdit->setText(QString::fromStdString(a.text(*s->text)));
  } else {
    for (const std::string& w : s->words) bChoiceCombo->addItem(QString::fromStdString(w));
    const std::string now = experiment::OptionValue(a, s->option);
    const int at = bChoiceCombo->findText(QString::fromStdString(now));
    // The word after A's, wrapping round; if A's value is not among the words, the first word.
    // Example: with words a, b, c and A at c (index 2), (2 + 1) % 3 = 0 picks a.
    bChoiceCombo->setCurrentIndex(at < 0 ? 0 : (at + 1) % bChoiceCombo->count());
  }
  // Only one of the two inputs is shown: the combo for words, the edit for text.
  bChoiceCombo->setVisible(!s->text);
  bValueEdit->setVisible(static_cast<bool>(s->text));
}

void ExperimentWindow::Message(const QString& text) {
  // With no message function set, the message is dropped.
  if (show_message) show_message(text);
}

void ExperimentWindow::SetRunningStates(bool running) {
  startButton->setEnabled(!running);
  cancelButton->setEnabled(running);
  for (QPushButton* b : {exportRunsButton, exportSummaryButton, exportChartsButton, exportCommandButton, copyCommandButton})
    b->setEnabled(!running && has_results_);
}

QString ExperimentWindow::ConfigLabel(int config) const {
  // Any configuration other than 0 is B. The index must be within plan_.configs. A named
  // configuration reads, for example, "B: selection=roulette".
  const QString letter = config == 0 ? QStringLiteral("A") : QStringLiteral("B");
  const std::string& name = plan_.configs[static_cast<std::size_t>(config)].name;
  return name.empty() ? letter : QStringLiteral("%1: %2").arg(letter, QString::fromStdString(name));
}

// --- Set-up and start --------------------------------------------------------------

void ExperimentWindow::Start() {
  // Only one experiment runs at a time.
  if (Running()) return;
  experiment::Setup setup;
  std::vector<ProblemSettings> problems;
  try {
    // A and B are read and checked as draw reads them: the same message.
    // While a problem is drawn, A is what its run uses (draw's suggested
    // roulette offset waits in "f +" for the next draw).
    setup.a = ConfigurationA();
    // ReadRunSettings throws SimulatorError on a setting that does not read, which is caught below
    // with its own message, and nothing has been changed yet.
    problems.push_back(ReadRunSettings(setup.a).problem);
    if (bCheck->isChecked()) {
      const experiment::SweepableSetting* s = experiment::FindSweepable(bSettingCombo->currentData().toString().toStdString());
      setup.b_option = s->option;
      // A text setting takes B's value from the edit; a word setting takes it from the chosen
      // word.
      setup.b_value = (s->text ? bValueEdit->text() : bChoiceCombo->currentText()).toStdString();
      // B is A with that one option replaced, read and checked the same way as A.
      problems.push_back(ReadRunSettings(experiment::WithOption(setup.a, s->option, setup.b_value)).problem);
    }
  } catch (const SimulatorError& e) {
    Message(QString::fromStdString(e.what()));
    return;
  }
  const std::optional<uint64_t> runs = WholeNumber(runsEdit->text());
  // From 1 to 10 million runs per configuration.
  if (!runs || *runs < 1 || *runs > 10000000) {
    Message(QStringLiteral("The number of runs '%1' is not a whole number from 1 to 10000000").arg(runsEdit->text().trimmed()));
    return;
  }
  const std::optional<uint64_t> seed = WholeNumber(seedEdit->text());
  // The first seed must fit the uint32_t it is stored in.
  if (!seed || *seed > 0xffffffffull) {
    Message(QStringLiteral("The first seed '%1' is not a whole number from 0 to 4294967295").arg(seedEdit->text().trimmed()));
    return;
  }
  // The last seed is first + runs − 1, and it must fit too. Example: first 4294967290 with 10 runs
  // reaches 4294967299 and is refused. Both values are bounded above, so the uint64_t sum cannot
  // overflow.
  if (*seed + *runs - 1 > 0xffffffffull) {
    Message(QStringLiteral("The seeds from %1 on would pass 4294967295: choose fewer runs or a smaller first seed").arg(*seed));
    return;
  }
  setup.runs = static_cast<int64_t>(*runs);
  setup.first_seed = static_cast<uint32_t>(*seed);
  setup.target = static_cast<experiment::TargetKind>(targetCombo->currentIndex());
  if (setup.target != experiment::TargetKind::None) {
    std::string text = targetEdit->text().trimmed().toStdString();
    // A panel using ',' as its decimal separator would have "0,5" read as 0.5.
    if (setup.a.decimal_separator != '.') std::replace(text.begin(), text.end(), setup.a.decimal_separator, '.');
    const std::optional<double> v = RealNumber(text);
    const bool gap = setup.target == experiment::TargetKind::Gap;
    // A target value may be any finite number; a gap must also be at least 0.
    if (!v || (gap && *v < 0)) {
      Message(gap ? QStringLiteral("The target's gap '%1' is not a number of at least 0").arg(targetEdit->text().trimmed())
                  : QStringLiteral("The target '%1' is not a number").arg(targetEdit->text().trimmed()));
      return;
    }
    setup.target_number = *v;
    // The target is kept as its '.' text as well as its number.
    setup.target_text = text;
    if (gap) {
      // Every check comes before the previous results are cleared, so a refused start leaves the
      // last experiment on show. A gap needs every configuration's exact optimum, and that is
      // searched only up to kMaxOptimumBitLength bits.
      for (const ProblemSettings& p : problems) {
        if (const auto why = experiment::OptimumRefusal(p)) {
          Message(QStringLiteral("The target's gap needs the exact optimum, but %1").arg(QString::fromStdString(*why)));
          return;
        }
        if (p.bit_length > experiment::kMaxOptimumBitLength) {
          Message(QStringLiteral("The exact optimum is found for up to %1 bits, and the bit length is %2: choose a "
                                 "target value or none")
                      .arg(experiment::kMaxOptimumBitLength)
                      .arg(p.bit_length));
          return;
        }
      }
    }
  }
  try {
    // Configurations and CommandLine may throw; plan_ is reset first, and setup_ is kept only once
    // both have succeeded.
    plan_ = experiment::Plan();
    plan_.configs = experiment::Configurations(setup);
    command_args_ = experiment::CommandLine(setup);
  } catch (const SimulatorError& e) {
    Message(QString::fromStdString(e.what()));
    return;
  }
  setup_ = setup;
  plan_.problem_settings = problems;
  plan_.runs = setup.runs;
  plan_.first_seed = setup.first_seed;
  plan_.keep_traces = true;  // the charts' convergence lines
  // Run histories are not kept; the charts need only the traces.
  plan_.keep_histories = false;

  // A new experiment: the last one's results go.
  records_.clear();
  // records_ was emptied on the line above, so the model's reset leaves no row past the vector.
  model_->Reset(setup.target != experiment::TargetKind::None);
  report_ = std::make_unique<experiment::Report>(plan_, false);
  optima_.clear();
  optimumLabel->clear();
  summaryLabel->clear();
  comparisonLabel->clear();
  partial_ = false;
  // Set here, so the exports stay available after a cancelled or failed experiment as well.
  has_results_ = true;
  charts_begun_ = false;
  // For a gap target the target is f* − gap, which is not known yet: the charts are begun by Drain
  // once the optima arrive, and charts_begun_ tells Drain to do that.
  if (setup.target != experiment::TargetKind::Gap) {
    std::vector<ExperimentCharts::Series> series;
    for (std::size_t c = 0; c < plan_.configs.size(); ++c)
      series.push_back({ConfigLabel(static_cast<int>(c)), QColor(c == 0 ? "#1f77b4" : "#d62728"), problems[c].method,
                        problems[c].population_size});
    charts->Begin(series, plan_.configs[0].target);
    charts_begun_ = true;
  }
  // Progress is counted in thousandths.
  progressBar->setRange(0, 1000);
  progressBar->setValue(0);
  countLabel->setText(QStringLiteral("0 of %1 runs").arg(plan_.total()));

  // The thread and the window share the Worker, so it outlives worker_.reset() until the thread
  // lets go of it.
  auto worker = std::make_shared<Worker>();
  worker_ = worker;
  const int jobs = experiment::UsableCores();
  const bool gap = setup.target == experiment::TargetKind::Gap;
  const double gap_value = setup.target_number;
  // The plan is copied into a mutable lambda: the thread sets gap targets on its own copy, and
  // Drain sets the same targets on plan_ when the optima are taken.
  thread_ = std::thread([worker, plan = plan_, jobs, gap, gap_value]() mutable {
#ifdef __linux__
    // The workers (started from this thread, they inherit its priority) give
    // way to the windows' thread: the windows stay responsive on every core.
    setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 5);
#endif
    try {
      if (gap) {
        std::vector<experiment::Optimum> optima;
        {
          std::lock_guard<std::mutex> lock(worker->mutex);
          // Set under the lock before the search, so Drain shows the search's progress rather than
          // a run count of 0.
          worker->finding_optimum = true;
        }
        for (std::size_t c = 0; c < plan.configs.size(); ++c) {
          // One search per configuration, reporting its progress under the lock and watching the
          // cancel flag. OptimumCancelled is caught below with no error, so a cancelled search
          // ends the thread as a cancel, not as a failure.
          optima.push_back(experiment::OptimumOf(
              plan.problem_settings[c], jobs,
              [&](uint64_t done, uint64_t total) {
                std::lock_guard<std::mutex> lock(worker->mutex);
                worker->optimum_done = done;
                worker->optimum_total = total;
              },
              &worker->cancel));
          // Example: f* = 3.2 and a gap of 0.5 give a target of 2.7.
          plan.configs[c].target = static_cast<double>(optima.back().f) - gap_value;
        }
        // The optima and the end of the search are published in one locked step, so Drain sees
        // finding false together with the optima and can begin the charts.
        std::lock_guard<std::mutex> lock(worker->mutex);
        worker->finding_optimum = false;
        worker->optima = optima;
      }
      // Each finished record is moved into the Worker under the lock, and the progress callback
      // stores the run count; runs stop once cancel is set.
      experiment::Run(
          plan, jobs, {},
          [&](int64_t, experiment::RunRecord&& record) {
            std::lock_guard<std::mutex> lock(worker->mutex);
            worker->records.push_back(std::move(record));
          },
          [&](int64_t done, int64_t) {
            std::lock_guard<std::mutex> lock(worker->mutex);
            worker->done = done;
          },
          &worker->cancel);
    } catch (const experiment::OptimumCancelled&) {
    } catch (const experiment::RunFailed& e) {
      std::lock_guard<std::mutex> lock(worker->mutex);
      // A failed run is reported with its configuration letter and seed, so it can be replayed.
      worker->error = "Configuration " + std::string(e.config() == 0 ? "A" : "B") + ", seed " + std::to_string(e.seed()) +
                      ": " + e.what();
    } catch (const std::exception& e) {
      std::lock_guard<std::mutex> lock(worker->mutex);
      worker->error = e.what();
    }
    // The final flags are set last, after every record has been pushed.
    std::lock_guard<std::mutex> lock(worker->mutex);
    worker->cancelled = worker->cancel.load();
    worker->finished = true;
  });
  SetRunningStates(true);
  // since_refresh_ times the throttled redraw in Drain.
  since_refresh_.start();
  drain_timer_.start();
}

void ExperimentWindow::Cancel() {
  if (!worker_) return;
  // Only the flag is set: the thread stops after the runs in progress, and the next Drain that
  // sees finished calls Finish.
  worker_->cancel = true;
  cancelButton->setEnabled(false);
}

void ExperimentWindow::StopWorker() {
  // The timer is stopped first, so Drain does not run while worker_ is being joined and reset. The
  // join blocks the window until the thread ends.
  drain_timer_.stop();
  if (worker_) worker_->cancel = true;
  if (thread_.joinable()) thread_.join();
  worker_.reset();
}

void ExperimentWindow::closeEvent(QCloseEvent* event) {
  // The workers stop after the runs they are making; the results so far stay.
  if (Running()) {
    worker_->cancel = true;
    if (thread_.joinable()) thread_.join();
    // After the join finished is set, so this Drain also calls Finish, which then has no thread
    // left to join.
    Drain();  // takes the last records and marks the results partial
  }
  event->accept();
}

// --- Results as they come in ---------------------------------------------------------

void ExperimentWindow::Drain() {
  if (!worker_) return;
  std::vector<experiment::RunRecord> batch;
  std::optional<std::vector<experiment::Optimum>> optima;
  bool finished = false, finding = false;
  uint64_t optimum_done = 0, optimum_total = 0;
  {
    std::lock_guard<std::mutex> lock(worker_->mutex);
    // Everything is taken in one short locked step and handled outside the lock, so the workers
    // wait for the window only briefly.
    batch.swap(worker_->records);
    optima.swap(worker_->optima);
    finished = worker_->finished;
    finding = worker_->finding_optimum;
    optimum_done = worker_->optimum_done;
    optimum_total = worker_->optimum_total;
  }
  // The optima come once. Their targets go into plan_ as well, because Begin below reads them from
  // plan_, and f* and x* are shown to four decimals, prefixed A: and B: when there are two.
  if (optima) {
    optima_ = *optima;
    QStringList parts;
    for (std::size_t c = 0; c < optima_.size(); ++c) {
      plan_.configs[c].target = static_cast<double>(optima_[c].f) - setup_.target_number;
      const QString text = QStringLiteral("f* = %1 at x* = %2")
                               .arg(QString::number(optima_[c].f, 'f', 4), QString::number(optima_[c].x, 'f', 4));
      parts << (optima_.size() > 1 ? QStringLiteral("%1: %2").arg(c == 0 ? "A" : "B", text) : text);
    }
    optimumLabel->setText(parts.join(QStringLiteral("; ")));
  }
  // For a gap target, begins the charts once the search is over and the optima are known. optima_
  // stays filled for the later drains, but charts_begun_ stops a second Begin.
  if (!charts_begun_ && !finding && (optima || !optima_.empty())) {
    std::vector<ExperimentCharts::Series> series;
    for (std::size_t c = 0; c < plan_.configs.size(); ++c)
      series.push_back({ConfigLabel(static_cast<int>(c)), QColor(c == 0 ? "#1f77b4" : "#d62728"),
                        plan_.problem_settings[c].method, plan_.problem_settings[c].population_size});
    charts->Begin(series, plan_.configs[0].target);
    charts_begun_ = true;
  }
  if (!batch.empty()) {
    records_.reserve(records_.size() + batch.size());
    for (experiment::RunRecord& r : batch) {
      // Each record goes to the report and to the charts with its trace. The trace is then
      // dropped, so records_ keeps no traces however many runs there are.
      report_->Add(r);
      charts->AddRun(r.config, r);
      r.trace.clear();
      r.trace.shrink_to_fit();
      records_.push_back(std::move(r));
    }
    // Announced only after records_ has grown, as Appended requires.
    model_->Appended(static_cast<int>(batch.size()));
  }
  const int64_t total = plan_.total();
  const int64_t got = static_cast<int64_t>(records_.size());
  if (finding) {
    // The search's progress in thousandths, 0 while its total is unknown.
    progressBar->setValue(optimum_total ? static_cast<int>(1000.0 * optimum_done / optimum_total) : 0);
    countLabel->setText(QStringLiteral("finding the exact optimum…"));
  } else {
    // Integer thousandths: 37 of 200 runs give 185.
    progressBar->setValue(total ? static_cast<int>(1000 * got / total) : 0);
    countLabel->setText(QStringLiteral("%1 of %2 runs").arg(got).arg(total));
  }
  if (finished) {
    // Finish redraws everything, so the throttled redraw below is skipped.
    Finish();
    return;
  }
  // The charts and the statistics a few times a second, not at every batch.
  if (!batch.empty() && since_refresh_.elapsed() >= 400) {
    since_refresh_.restart();
    charts->Refresh();
    UpdateLines();
  }
}

void ExperimentWindow::Finish() {
  std::string error;
  bool cancelled = false;
  {
    std::lock_guard<std::mutex> lock(worker_->mutex);
    // The thread has finished, so its error and cancelled flag no longer change.
    error = worker_->error;
    cancelled = worker_->cancelled;
  }
  // The thread has finished its work, but it must still be joined before worker_ goes.
  StopWorker();
  const int64_t total = plan_.total(), got = static_cast<int64_t>(records_.size());
  // Fewer records than planned means a cancelled or failed experiment.
  partial_ = got < total;
  if (partial_) {
    // A cancel, or an early end with no error, reads as cancelled; otherwise as a failed run.
    countLabel->setText(cancelled || error.empty()
                            ? QStringLiteral("cancelled after %1 of %2 runs").arg(got).arg(total)
                            : QStringLiteral("stopped on a failed run after %1 of %2 runs").arg(got).arg(total));
  } else {
    countLabel->setText(QStringLiteral("%1 of %2 runs").arg(got).arg(total));
    progressBar->setValue(1000);
  }
  charts->Refresh();
  UpdateLines();
  SetRunningStates(false);
  // The error is shown after the window has taken its final state.
  if (!error.empty()) Message(QString::fromStdString(error));
}

void ExperimentWindow::UpdateLines() {
  const std::size_t n = plan_.configs.size();
  // Recomputed from all of records_ at each call, grouped by configuration index.
  std::vector<std::vector<double>> best(n);
  std::vector<int64_t> successes(n, 0);
  for (const experiment::RunRecord& r : records_) {
    best[static_cast<std::size_t>(r.config)].push_back(r.best_value);
    successes[static_cast<std::size_t>(r.config)] += r.hit_evaluations ? 1 : 0;
  }
  const bool with_target = setup_.target != experiment::TargetKind::None;
  QStringList lines;
  for (std::size_t c = 0; c < n; ++c) {
    const stats::Summary s = stats::Summarize(best[c]);
    if (s.count == 0) {
      lines << QStringLiteral("%1 — no runs yet").arg(ConfigLabel(static_cast<int>(c)));
      continue;
    }
    QString line = QStringLiteral("%1 — %2 runs, final best: median %3, mean %4, min %5, max %6")
                       .arg(ConfigLabel(static_cast<int>(c)))
                       .arg(s.count)
                       .arg(Number(s.median), Number(s.mean), Number(s.min), Number(s.max));
    // The success share is counted over the runs received so far.
    if (with_target)
      line += QStringLiteral("; success %1 of %2 (%3)").arg(successes[c]).arg(s.count).arg(Percent(successes[c], s.count));
    lines << line;
  }
  if (with_target)
    lines << QStringLiteral("A run succeeds when the best value it found at any evaluation reaches the target (the "
                            "final best is the last generation's, which can be lower); the hit is the number of the "
                            "evaluation that first reached it, the first population's evaluations counted first.");
  for (std::size_t c = 0; c < n; ++c) {
    // A climber's budget counted in passes can make more evaluations than it says.
    const RunSettings settings = ReadRunSettings(plan_.configs[c].panel);
    const ProblemSettings& p = settings.problem;
    const int32_t budget = settings.climber.evaluation_budget;
    // Only a climber whose climbing evaluations differ from its budget gets the note.
    if (p.method == SearchMethod::GA) continue;
    const int64_t made = experiment::ClimbingEvaluations(p.method, budget, p.bit_length);
    if (made == budget) continue;
    lines << QStringLiteral("%1: SAHC with a budget of %2 evaluations on %3 bits climbs %4 evaluations: it counts its "
                            "budget in passes of %3 evaluations and the count starts over at 0 when a pass would pass "
                            "the budget (a multiple of %3 is made exactly). With the first population's %5 a run makes "
                            "%6 evaluations, which the evaluations and hits count.")
                 .arg(ConfigLabel(static_cast<int>(c)))
                 .arg(budget)
                 .arg(p.bit_length)
                 .arg(made)
                 .arg(p.population_size)
                 .arg(made + p.population_size);
  }
  // Repeats the count line that Finish wrote, so the partial state shows in the summary as well.
  if (partial_) lines << QStringLiteral("Partial results: %1").arg(countLabel->text());
  summaryLabel->setText(lines.join('\n'));
  // Only a two-configuration experiment is compared; the evaluations note, if any, goes on a line
  // below the comparison.
  if (n == 2) {
    QString text = ComparisonText(best[0], best[1],
                                  with_target ? std::optional(std::pair(successes[0], successes[1])) : std::nullopt);
    const QString note = EvaluationsNote(plan_);
    if (!note.isEmpty()) text = text.isEmpty() ? note : text + QLatin1Char('\n') + note;
    comparisonLabel->setText(text);
  }
}

// --- Double-click: the run in the main window -----------------------------------------

namespace {

bool SamePanel(const PanelSettings& a, const PanelSettings& b) {
  // Two panels are the same when every one of these fields is equal; ConfigurationA uses this to
  // tell whether the main panel still shows a watched run.
  return a.texts == b.texts && a.coding == b.coding && a.function == b.function && a.method == b.method &&
         a.selection == b.selection && a.elitism == b.elitism && a.sharing == b.sharing &&
         a.blx_crossover == b.blx_crossover && a.uniform_mutation == b.uniform_mutation &&
         a.decimal_separator == b.decimal_separator;
}

}  // namespace

// Watching a run puts that run's panel in the main window, which may be B's. While the main panel
// still equals the watched panel, A stays the experiment's A. Any other change makes the panel A
// again.
PanelSettings ExperimentWindow::ConfigurationA() const {
  PanelSettings now = main_.RunPanel();
  if (!kept_a_ || !watched_panel_) return now;
  // draw's suggested roulette offset, waiting in "f +" for the next draw,
  // is no change of the user's.
  PanelSettings before_suggestion = now;
  if (const std::optional<QString> replaced = main_.ReplacedOffset())
    before_suggestion.text(Setting::RouletteOffset) = replaced->toStdString();
  if (SamePanel(now, *watched_panel_) || SamePanel(before_suggestion, *watched_panel_)) return *kept_a_;
  return now;
}

void ExperimentWindow::WatchRow(int row) {
  if (row < 0 || row >= proxy_->rowCount()) return;
  // The row is in the proxy's sorted order; mapping it to the source gives the index into
  // records_.
  const int source = proxy_->mapToSource(proxy_->index(row, 0)).row();
  const experiment::RunRecord& r = records_[static_cast<std::size_t>(source)];
  const PanelSettings& panel = plan_.configs[static_cast<std::size_t>(r.config)].panel;
  // The kept A and watched panel are recorded only when the main window accepted the run.
  if (main_.WatchRun(panel, r.seed)) {
    // Watching B's run puts B's settings in the main window; A stays the
    // experiment's A until that panel is changed.
    kept_a_ = setup_.a;
    watched_panel_ = panel;
    main_.raise();
    main_.activateWindow();
  }
}

// --- Exports --------------------------------------------------------------------------

std::string ExperimentWindow::RunsCsv() const {
  std::string text = experiment::RunRowHeader();
  // The header, then one row per run in the order received.
  for (const experiment::RunRecord& r : records_) text += experiment::RunRow(r);
  return text;
}

std::string ExperimentWindow::SummaryCsv() const {
  // Empty before any experiment has been started.
  if (!report_) return std::string();
  std::ostringstream out;
  report_->WriteSummary(out);
  return out.str();
}

namespace {

// The folder this program was started from, where allelon-batch is installed beside it.
std::string BatchRunnerFolder() {
  // The program's folder in the file system's encoding, quoted for the shell.
  return experiment::ShellQuote(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString());
}

}  // namespace

std::string ExperimentWindow::CommandScript() const {
  // The last seed is computed in uint64_t; first seed 1 with 100 runs reads "seeds 1 to 100".
  std::string text = "#!/bin/sh\n# The experiment window's experiment: seeds " + std::to_string(plan_.first_seed) + " to " +
                     std::to_string(static_cast<uint64_t>(plan_.first_seed) + static_cast<uint64_t>(plan_.runs) - 1) +
                     " of each configuration";
  // A partial experiment is noted, because the script makes every planned run.
  if (partial_) text += " (the window's runs were cancelled after " + std::to_string(records_.size()) + " of " +
                        std::to_string(plan_.total()) + "; this makes them all)";
  // The script uses allelon-batch from PATH if it is there, and otherwise adds the writing
  // program's folder to PATH.
  text += ".\n# allelon-batch is taken from PATH, or else from the folder of the program that wrote this.\n"
          "command -v allelon-batch >/dev/null 2>&1 || PATH=" + BatchRunnerFolder() + ":$PATH\n";
  return text + experiment::ShellCommand(command_args_) + "\n";
}

void ExperimentWindow::WriteExport(const QString& caption, const QString& filter, const QString& name,
                                   const std::string& bytes) {
  // No path, because the dialog was cancelled or no dialog function is set, writes nothing.
  const QString path = save_file_dialog ? save_file_dialog(caption, filter, name) : QString();
  if (path.isEmpty()) return;
  try {
    // The file is written whole; an exception's message is shown with the path in native
    // separators.
    io::WriteFileAtomically(QFile::encodeName(path).toStdString(), bytes);
  } catch (const std::exception& e) {
    Message(QStringLiteral("%1 could not be written: %2").arg(QDir::toNativeSeparators(path), QString::fromStdString(e.what())));
  }
}

void ExperimentWindow::ExportRuns() {
  WriteExport(QStringLiteral("Export Runs"), QStringLiteral("CSV file (*.csv)"), QStringLiteral("runs.csv"), RunsCsv());
}

void ExperimentWindow::ExportSummary() {
  WriteExport(QStringLiteral("Export Summary"), QStringLiteral("CSV file (*.csv)"), QStringLiteral("summary.csv"),
              SummaryCsv());
}

QByteArray ExperimentWindow::ChartFile(ExperimentCharts::Kind kind, bool svg) const {
  // The chart carries the experiment: the command line that makes it.
  const QString command = QString::fromStdString(experiment::ShellCommand(command_args_));
  if (svg) {
    QByteArray bytes = charts->SvgBytes(kind);
    // The desc element goes right after the opening svg tag's '>'. With no "<svg" or no '>' the
    // bytes are left as they are. The command is HTML-escaped so that its quotes and ampersands
    // keep the XML well formed.
    const qsizetype open = bytes.indexOf("<svg");
    const qsizetype end = open < 0 ? -1 : bytes.indexOf('>', open);
    if (end >= 0) bytes.insert(end + 1, "\n<desc>" + command.toHtmlEscaped().toUtf8() + "</desc>");
    return bytes;
  }
  // The PNG is decoded, given a Description text and re-encoded. An image that does not decode
  // gives empty bytes, which ExportChart reports as nothing to export.
  QImage image = QImage::fromData(charts->PngBytes(kind), "PNG");
  if (image.isNull()) return QByteArray();
  image.setText(QStringLiteral("Description"), command);
  QBuffer png;
  png.open(QIODevice::WriteOnly);
  image.save(&png, "PNG");
  return png.data();
}

void ExperimentWindow::ExportChart(ExperimentCharts::Kind kind, bool svg) {
  // File names in Kind's order, indexed by the cast kind.
  static const char* kFiles[] = {"convergence", "final-best", "success", "ecdf"};
  const QByteArray bytes = ChartFile(kind, svg);
  if (bytes.isEmpty()) {
    Message(QStringLiteral("The chart has nothing to export yet."));
    return;
  }
  WriteExport(svg ? QStringLiteral("Export Chart as SVG") : QStringLiteral("Export Chart as PNG"),
              svg ? QStringLiteral("SVG picture (*.svg)") : QStringLiteral("PNG image (*.png)"),
              QStringLiteral("%1.%2").arg(kFiles[static_cast<int>(kind)], svg ? "svg" : "png"),
              std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void ExperimentWindow::ExportCommandLine() {
  WriteExport(QStringLiteral("Export Command Line"), QStringLiteral("Shell script (*.sh)"), QStringLiteral("experiment.sh"),
              CommandScript());
}

void ExperimentWindow::CopyCommandLine() {
  // Only the command itself goes to the clipboard, without the script's PATH lines.
  QApplication::clipboard()->setText(QString::fromStdString(experiment::ShellCommand(command_args_)));
}

}  // namespace allelon::ui
