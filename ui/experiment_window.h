// The experiment window: many seeded runs of the main window's panel (A) and,
// optionally, of A with one setting changed (B), on worker threads, with a
// table of the runs, the experiment's charts, the summary, a comparison of A
// and B in words, and exports that allelon-batch reproduces byte for byte.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "experiment/command_line.h"
#include "experiment/experiment.h"
#include "experiment/optimum.h"
#include "experiment/report.h"
#include "ui/experiment_charts.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

namespace allelon::ui {

class MainWindow;
class ExperimentRunsModel;

class ExperimentWindow : public QWidget {
  Q_OBJECT
 public:
  explicit ExperimentWindow(MainWindow& main, QWidget* parent = nullptr);
  ~ExperimentWindow() override;

  // --- The controls, each also findable by its name as objectName. ---
  QCheckBox* bCheck;            // "Configuration B: A with"
  QComboBox* bSettingCombo;     // the setting B changes
  QComboBox* bChoiceCombo;      // B's value of a choice
  QLineEdit* bValueEdit;        // B's value of a number
  QLineEdit *runsEdit, *seedEdit;
  QComboBox* targetCombo;       // "none", "value", "gap below f*"
  QLineEdit* targetEdit;
  QLabel* optimumLabel;         // "f* = 243.0585 at x* = 27.9726"
  QPushButton *startButton, *cancelButton;
  QProgressBar* progressBar;
  QLabel *countLabel, *summaryLabel, *comparisonLabel;
  QTableView* table;
  ExperimentCharts* charts;
  QPushButton *exportRunsButton, *exportSummaryButton, *exportChartsButton, *exportCommandButton, *copyCommandButton;
  QMenu* exportChartsMenu;

  // --- Actions (the buttons call these). ---
  // Reads A from the main window's panel and B from the set-up, checks them
  // as draw does, and starts the runs; a setting that does not convert is
  // shown with draw's message and nothing starts.
  void Start();
  // Stops the workers after the runs they are making; the results so far stay.
  void Cancel();
  // The main window draws the run in the table's row `row` (as sorted).
  void WatchRow(int row);
  void ExportRuns();
  void ExportSummary();
  void ExportChart(ExperimentCharts::Kind kind, bool svg);
  void ExportCommandLine();
  void CopyCommandLine();

  // --- What the experiment has given so far. ---
  bool Running() const { return static_cast<bool>(worker_); }
  bool Partial() const { return partial_; }  // cancelled, or stopped on a failed run
  const experiment::Plan& Plan() const { return plan_; }
  const std::vector<experiment::RunRecord>& Records() const { return records_; }
  // The files' contents: the batch runner's run rows and summary, and the
  // command line (a POSIX shell script) that makes the same experiment.
  std::string RunsCsv() const;
  std::string SummaryCsv() const;
  std::string CommandScript() const;
  // A chart's PNG or SVG file, with the command line in its description.
  QByteArray ChartFile(ExperimentCharts::Kind kind, bool svg) const;
  // Takes what the workers have delivered now (the timer does this ~10 times a second).
  void Drain();

  // --- What the tests replace. ---
  // The file an export is written to: the chosen path, or empty when
  // cancelled. Arguments: the dialog's caption, its filter, a suggested name.
  std::function<QString(const QString&, const QString&, const QString&)> save_file_dialog;
  // Shows a message box and waits.
  std::function<void(const QString&)> show_message;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  struct Worker;
  void BuildWindow();
  void Message(const QString& text);
  void OnSettingChosen();
  void Finish();
  // Stops the workers, if any, and waits for them.
  void StopWorker();
  void UpdateLines();
  void SetRunningStates(bool running);
  void WriteExport(const QString& caption, const QString& filter, const QString& name, const std::string& bytes);
  QString ConfigLabel(int config) const;

  MainWindow& main_;
  experiment::Plan plan_;
  experiment::Setup setup_;
  // While a run of the table is watched in the main window, the panel it
  // wrote there, and the configuration A the next Start keeps as long as the
  // main window's panel is still that one.
  std::optional<PanelSettings> watched_panel_, kept_a_;
  PanelSettings ConfigurationA() const;
  std::vector<std::string> command_args_;
  std::vector<experiment::Optimum> optima_;
  std::unique_ptr<experiment::Report> report_;
  std::vector<experiment::RunRecord> records_;
  ExperimentRunsModel* model_ = nullptr;
  QSortFilterProxyModel* proxy_ = nullptr;
  std::shared_ptr<Worker> worker_;
  std::thread thread_;
  QTimer drain_timer_;
  QElapsedTimer since_refresh_;
  bool charts_begun_ = false;
  bool partial_ = false;
  bool has_results_ = false;
};

// The evaluations each run of a panel's settings makes: the first
// population's, then Population Size per generation of the GA, or the
// climber's (SAHC's budget counted in passes).
int64_t EvaluationsPerRun(const PanelSettings& panel);
// When A and B make different numbers of evaluations per run, a note naming
// both and saying that their results are not like for like; else empty.
QString EvaluationsNote(const experiment::Plan& plan);

// The comparison of A's and B's final best values (Mann–Whitney) and, with a
// target, of their successes (Fisher), in words.
QString ComparisonText(const std::vector<double>& a_best, const std::vector<double>& b_best,
                       std::optional<std::pair<int64_t, int64_t>> successes);

}  // namespace allelon::ui
