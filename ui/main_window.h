// The main window: the charts, the result group, the run-control buttons,
// the expression box and the option panels. It reads the run's settings from
// its panel, drives the run a step at a time from its event loop, and shows
// what the run reports as its observer.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>
#include <QUrl>
#include <array>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <exception>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "core/run_observer.h"
#include "core/series_data.h"
#include "core/settings.h"
#include "run/run_controller.h"
#include "run/run_timeline.h"
#include "run/setting_notes.h"
#include "ui/event_relay.h"
#include "ui/replay_window.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace allelon::ui {

class Bevel;
class ChartView;
class AboutDialog;
class ChoiceGroup;
class ExperimentWindow;
class LandscapeWindow;

// The window's plots: on the function chart the curve, the population (or
// the climber's point) and the best point; on the history chart the best
// and the average lines.
// The history chart's third line, the population's diversity, is drawn only when
// "diversity" is checked in its menu.
enum class Plot { Curve = 1, Population = 2, BestHistory = 3, BestPoint = 4, AverageHistory = 5, Diversity = 6 };
// The result group's values: the generation or pass count, and the best point's x and value.
enum class ResultText { Count, BestX, BestValue };

class MainWindow : public QMainWindow, public RunObserver {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // --- The controls, each also findable by its name as objectName. ---
  ChartView *functionChart, *historyChart;
  QGroupBox *rangeGroup, *parameterGroup, *resultGroup, *sharingGroup, *selectionGroup, *methodGroup, *realCrossoverGroup, *realMutationGroup;
  ChoiceGroup *codingGroup, *functionGroup;
  QLabel *expressionLabel, *rangeLabel, *generationsLabel, *populationSizeLabel, *mutationRateLabel, *bitLengthLabel, *crossoverRateLabel, *countCaptionLabel, *maximumCaptionLabel, *countLabel, *bestXLabel,
      *sigmaShareLabel, *bestValueLabel, *evaluationsLabel, *rouletteOffsetLabel, *uniformSizeLabel, *normalSdLabel, *blxAlphaLabel, *undxSdLabel;
  QLineEdit *expressionEdit, *xLowEdit, *xHighEdit, *generationsEdit, *populationSizeEdit, *crossoverRateEdit, *mutationRateEdit, *bitLengthEdit, *eliteRateEdit, *tournamentSizeEdit, *rouletteFactorEdit, *rouletteOffsetEdit,
      *sigmaShareEdit, *evaluationsEdit, *blxAlphaEdit, *undxSdEdit, *uniformSizeEdit, *normalSdEdit;
  QPushButton *drawButton, *startButton, *stepButton, *resetButton, *stopButton, *loadButton, *saveButton;
  QRadioButton *rouletteRadio, *tournamentRadio, *randomRadio, *gaRadio, *sahcRadio, *nahcRadio,
      *rmhcRadio, *blxAlphaRadio, *undxRadio, *uniformMutationRadio, *normalMutationRadio;
  QCheckBox *eliteCheck, *sharingCheck;
  QProgressBar* progressBar;
  Bevel *buttonSeparator, *methodSeparator;
  // The status bar's note: what draw or Load put in "f +" and what the run
  // uses, with the offer to put the replaced value back (restoreOffsetButton).
  QLabel* offsetNoteLabel;
  QPushButton* restoreOffsetButton;
  // The status bar's notes on settings with a surprising result (a crossover
  // rate above 1, a range typed backwards, a pole of f on the grid); each box
  // they are about is tinted, the note its tool tip (main_window_notes.cpp).
  QLabel* settingNotesLabel = nullptr;
  QMenuBar* mainMenuBar;
  QMenu *fileMenu, *runMenu, *speedMenu, *helpMenu;
  // "Fix Seed…" asks for the seed every draw and Load then takes; "Seed from
  // Clock" (checked while no seed is fixed) goes back to ALLELON_SEED or the clock.
  QAction *fixSeedAction, *clockSeedAction;
  // "Experiment…" (Ctrl+E): the experiment window, one instance, raised if open.
  QAction* experimentAction = nullptr;
  QAction *exitAction, *aboutAction, *webSiteAction, *userGuideAction;
  // "Speed(&S)": "as fast as possible", then about 100, 20, 5 and 1
  // generations or passes a second, in the order of kSpeedIntervalsMs.
  std::array<QAction*, 5> speedActions{};
  QMenu* historyChartMenu;
  QAction *copyBitmapAction, *copySvgAction, *historySavePngAction, *historySaveSvgAction, *diversityAction;
  QMenu* functionChartMenu;
  QAction *functionCopyBitmapAction, *functionCopySvgAction, *functionSavePngAction, *functionSaveSvgAction;

  RunController& run() { return run_; }
  void SetAboutBox(AboutDialog* about) { about_ = about; }
  AboutDialog* AboutBox() const { return about_; }

  // --- Run control. ---
  void onDrawClicked();  // draw
  void onStartClicked();  // start
  void onStopResumeClicked();  // stop / Resume
  void onStepClicked();  // step
  void onResetClicked();  // Reset
  void onLoadClicked();  // Load
  void onSaveClicked();  // Save

  // --- Option panels. ---
  void onEliteToggled();
  void onSharingToggled();
  void onRouletteChosen();
  void onTournamentChosen();
  void onRandomChosen();
  void onFunctionChosen();
  void onCodingChosen();
  void onGaChosen();
  void onClimberChosen();  // SAHC, NAHC or RMHC
  void onBlxAlphaChosen();
  void onUndxChosen();
  void onUniformMutationChosen();
  void onNormalMutationChosen();

  // --- Menus. ---
  void onExitTriggered();
  void onAboutTriggered();
  void onWebSiteTriggered();   // ALLELON_WEBSITE when it is a web address, else the guide
  void onUserGuideTriggered();  // the user guide's window
  void onCopyBitmapTriggered();  // historyChart to the clipboard as a bitmap
  void onCopySvgTriggered();  // historyChart to the clipboard as a vector picture (SVG) with a bitmap beside it
  // A chart to the clipboard as a bitmap, or as SVG with a bitmap beside it.
  void CopyChartBitmap(ChartView* chart);
  void CopyChartSvg(ChartView* chart);
  // "Save as PNG…", "Save as SVG…": a chart to the file the user picks.
  void SaveChartPng(ChartView* chart);
  void SaveChartSvg(ChartView* chart);
  // "diversity": the history chart's diversity line on or off.
  void onDiversityToggled(bool on);
  // Speed: the run's driver steps once per interval while the run goes.
  void onSpeedChosen(int index);  // an index into kSpeedIntervalsMs

  // --- The seed. ---
  // A problem's seed is chosen when it is drawn or loaded: the fixed seed,
  // else ALLELON_SEED, else the clock. The run started on it takes the same
  // seed, so the run is the one `allelon-batch --seed N` makes.
  void onFixSeedTriggered();
  void onClockSeedTriggered();
  // The seed every draw and Load takes from now on; none: back to ALLELON_SEED or the clock.
  void SetFixedSeed(std::optional<uint32_t> seed);
  std::optional<uint32_t> FixedSeed() const { return fixed_seed_; }
  // The seed of the problem on the charts (none when there is no problem):
  // the one its draw or Load took.
  std::optional<uint32_t> ProblemSeed() const {
    return run_.state().store.present() ? std::optional<uint32_t>(run_seed_) : std::nullopt;
  }
  // draw, with `seed` for this problem only (the fixed seed stays as it is).
  void DrawWithSeed(uint32_t seed);

  // --- The landscape (main_window_landscape.cpp). ---
  // "Landscape…" (Ctrl+L): the landscape window, one instance, raised if open.
  QAction* landscapeAction = nullptr;
  void onLandscapeTriggered();
  LandscapeWindow* Landscape() const { return landscape_window_; }

  // --- Draw's suggested roulette offset. ---
  // draw and Load write a suggestion into "f +" after reading it, for the
  // next draw. The run on the charts keeps the offset it was drawn with: the
  // title names it beside the seed, the status bar says what changed, and
  // restoreOffsetButton puts the replaced text back.
  void onRestoreOffsetClicked();
  // The text "f +" held before draw or Load replaced it (none: it was not replaced).
  std::optional<QString> ReplacedOffset() const { return replaced_offset_; }
  // The panel as the run on the charts reads it: the one its problem was
  // drawn or loaded with while there is a problem, else the panel as it
  // stands. The experiment's configuration A is read this way.
  PanelSettings RunPanel() const;

  // --- Notes on the settings (main_window_notes.cpp). ---
  // Worked out a moment after the panel changes, and at draw and Load.
  void UpdateSettingNotes();
  const std::vector<SettingNote>& SettingNotesShown() const { return notes_shown_; }

  // --- Replay (main_window_replay.cpp). ---
  // "Replay…" (Ctrl+R) in the Run menu, while the run waits or once it has
  // ended: a window over the steps made (ReplayWindow); the charts show the
  // chosen step until it closes or the run is resumed, stepped, started or Reset.
  QAction* replayAction;
  void onReplayTriggered();
  bool ReplayAvailable() const;
  // The open replay's window (none when the live view is shown).
  ReplayWindow* Replay() const { return replay_window_; }
  ReplayCursor* ReplayHistoryCursor() const { return replay_cursor_.get(); }
  // Shows step `step` (from 1) of the run, as it was shown live.
  void ShowReplayStep(int64_t step);
  // Closes the replay; the live view is back at once.
  void LeaveReplay();
  // Steps (generations or passes) the run has made since its start.
  int64_t StepsMade() const { return replay_steps_; }
  const RunTimeline* Timeline() const { return timeline_.get(); }
  RunTimeline* Timeline() { return timeline_.get(); }
  // What a run's timeline may keep, taken at each start.
  std::size_t replay_cap_bytes = RunTimeline::kDefaultCapBytes;

  // The panel as a run reads it: every box's text and every choice.
  PanelSettings ReadPanel() const;
  // --- Experiments (main_window_experiment.cpp). ---
  // Shows the experiment window, made at the first call.
  void onExperimentTriggered();
  ExperimentWindow* Experiment() const { return experiment_window_; }
  // The inverse of ReadPanel: every box's text and every choice, the
  // choices' handlers run as clicks would run them.
  void WritePanel(const PanelSettings& panel);
  // An experiment's run to watch: Reset, the panel written, and draw with
  // `seed`, ready for start. Refused with a message while a run goes.
  bool WatchRun(const PanelSettings& panel, uint32_t seed);
  // The box that holds a setting.
  QLineEdit* EditFor(Setting setting) const;
  char DecimalSeparator() const;

  // --- RunObserver ---
  void CurveDrawn(const float* x, const float* y, int n) override;
  void PopulationShown(const float* x, const float* y, int n) override;
  void BestPointShown(float x, float y) override;
  void HistoryCleared() override;
  void HistoryPoint(double step, double best, std::optional<double> average) override;
  void CountShown(int64_t count) override;
  void ResultShown(float best_x, float best_value) override;
  void ProgressShown(int position, int maximum) override;
  void Finished() override;
  void RouletteOffsetSuggested(const std::string& text) override;
  void Cleared() override;

  // Pushes what the searches wrote (series, labels, progress) to the widgets
  // now. Otherwise this happens at most once a frame while a run goes, and
  // always before the window waits for the user.
  void FlushDisplay();

  // The points of a series in the chart's order (ascending x, ties in the
  // order added), as the searches wrote them.
  std::vector<SeriesPoint> SeriesPoints(Plot p) const;
  std::size_t SeriesSize(Plot p) const;
  std::string ResultModelText(ResultText r) const { return labels_[static_cast<int>(r)]; }
  int ProgressPosition() const { return progress_position_; }

  // The exact optimum of the problem drawn or loaded last is searched for on
  // a thread of its own; true while such a thread is still alive (a
  // cancelled one included). StopOptimumSearch cancels and waits for them.
  bool OptimumSearchRunning() const;
  void StopOptimumSearch();
  // The function chart's slot for the exact optimum's marker.
  static constexpr int kOptimumSlot = 3;
  // Spaces of up to 2^20 points are searched (a moment's work); larger ones are not.
  static constexpr int32_t kOptimumMaxBitLength = 20;

  // --- Slow steps (main_window_stepping.cpp). ---
  // A run whose generations take long (a large population, above all with
  // sharing) takes each step on a thread of its own, so the window answers
  // meanwhile; what the step shows arrives when it ends. A click that acts on
  // the run (stop, step, Reset, Save) waits for that end, and stop says
  // "stopping…" meanwhile.
  static bool StepsAreSlow(const RunSettings& settings);
  bool StepsOnThread() const { return step_on_thread_; }
  bool StepUnderWay() const { return stepping_; }
  // Runs `action` now, or as soon as the step under way on its thread has
  // ended: what touches the run (its listeners, its state) waits for it.
  void WhenNoStepUnderWay(std::function<void()> action) {
    if (!DeferWhileStepping(action)) action();
  }

  // True while a run is on (going, or paused) and the window drives it.
  bool RunGoing() const { return stepping_ || run_.running(); }
  // Times the run's driver looked for a step to take (each a chance for the
  // clicks queued meanwhile to be handled).
  long Ticks() const { return ticks_; }
  bool CloseRequested() const { return close_requested_; }
  // The run driver's interval while the run goes, per choice of the Speed
  // menu: as fast as possible, then about 100, 20, 5 and 1 steps a second.
  static constexpr std::array<int, 5> kSpeedIntervalsMs = {0, 10, 50, 200, 1000};
  int SpeedIntervalMs() const { return speed_ms_; }
  // The run driver's timer (the tests look at its state).
  const QTimer& RunTimer() const { return run_timer_; }

  // --- What the tests and the benchmark replace. ---
  // The file Load reads: the chosen path, or an empty text when cancelled.
  std::function<QString()> open_file_dialog;
  // The file a chart is saved to: the chosen path, or an empty text when
  // cancelled. The argument is the dialog's filter ("PNG image (*.png)").
  std::function<QString(const QString&)> save_file_dialog;
  // Shows a message box (no icon, one OK, the application title) and waits.
  std::function<void(const QString&)> show_message;
  // Asks for a seed to fix, the current one offered: the text typed, or none when cancelled.
  std::function<std::optional<QString>(uint32_t current)> ask_seed;
  // Ends the process with the given code (Exit).
  std::function<void(int)> exit_process;
  // Leaves the main event loop once the window has closed.
  std::function<void()> quit_application;
  // Hands a web address to the desktop (Web Site, and links in the guide).
  std::function<void(const QUrl&)> open_url;
  // Called before every step the driver may take (and while paused, at each
  // wake-up), as a click queued then would be handled there.
  std::function<void()> on_tick;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildWindow();
  // Places the client area's parts for its size: as designed at 846 × 398,
  // the charts growing with a larger window.
  void LayOutClient(QSize client);
  std::vector<std::pair<QWidget*, QRect>> designed_;
  void BuildMenus();
  void AddExperimentAction();
  void AddLandscapeAction();
  // Tells the landscape window, if open, that a problem was drawn or loaded
  // (true) or has gone (false).
  void NotifyLandscape(bool drawn);
  // Closes the landscape window, if open, its work stopped.
  void CloseLandscape();
  void ConnectHandlers();
  // How often a paused run's driver looks again when nothing happens.
  static constexpr int kPausedWakeMs = 50;
  // Frame interval of the display while a run goes: at most about 60 updates a second.
  static constexpr int kFrameMs = 16;
  void SetDrawStates();
  void SetResetStates();
  void ShowMessage(const QString& text);
  template <class F>
  void Guarded(F&& action);
  void ScheduleFlush();
  // Starts driving the run from the event loop; DriveRun takes its steps.
  void ScheduleRun();
  void DriveRun();
  void LoadFile(const QString& path);
  // The seed the next problem takes, and the title that names the problem's seed.
  uint32_t ChooseSeed() const;
  void ShowSeed();
  // Adds the population's diversity to its line, after a step that made a
  // history point, when the line is on and the run is a GA on bits.
  void RecordDiversity();
  void WriteChartFile(const QString& path, const QByteArray& bytes);
  QByteArray ChartSvgText(ChartView* chart);
  // What the function chart marks (main_window_view.cpp): the exact optimum,
  // looked for after draw and Load, dropped at Reset, shown with the gap to
  // the best found; and the population's niche counts while sharing is on.
  struct ChartMarks;
  struct ChartMarksDeleter {
    void operator()(ChartMarks* marks) const;
  };
  void SeekOptimum();
  void OptimumSearchEnded(uint64_t ticket);
  void ShowOptimum();
  // The niche counts of the run's population as it stands, of `points`
  // individuals; none with sharing off. (A replayed step's come with its frame.)
  std::vector<int64_t> NicheCounts(std::size_t points);
  // The colour indices of those counts on the niche ramp.
  std::vector<uint8_t> NicheColours(const std::vector<int64_t>& counts);

  // Replay: what the next steps are made again from, the live points kept
  // while a step is replayed.
  void BuildReplay();
  void StartTimeline();
  void ForgetReplay();
  std::unique_ptr<RunTimeline> timeline_;
  int64_t replay_steps_ = 0;
  ReplayWindow* replay_window_ = nullptr;
  std::unique_ptr<ReplayCursor> replay_cursor_;
  std::vector<SeriesPoint> live_population_, live_best_;
  std::vector<int64_t> replay_niche_counts_;  // the replayed step's

  EventRelay relay_{*this};
  RunController run_{relay_};
  std::thread step_thread_;
  bool step_on_thread_ = false;
  bool stepping_ = false;
  bool step_taken_ = false;
  std::exception_ptr step_error_;
  std::vector<std::function<void()>> after_step_;
  void TakeStepOnThread();
  void DrawOnThread(std::function<void()> then);
  void StepEnded();
  // Keeps `action` for the end of the step under way; false when none is.
  bool DeferWhileStepping(std::function<void()> action);
  std::optional<uint32_t> fixed_seed_;
  uint32_t run_seed_ = 0;  // what the run's seedings take
  PanelSettings problem_panel_;  // what the problem on the charts was made from
  std::optional<QString> replaced_offset_;
  // Notes what draw or Load did to "f +" (its text before them is `before`).
  void NoteSuggestedOffset(const QString& before);
  void BuildNotes();
  QTimer notes_timer_;
  std::vector<SettingNote> notes_shown_;
  void ShowOffsetNote();
  AboutDialog* about_ = nullptr;
  ExperimentWindow* experiment_window_ = nullptr;
  LandscapeWindow* landscape_window_ = nullptr;
  std::array<QLineEdit*, kSettingCount> edits_{};

  // The display's model: what the searches wrote, pushed to the widgets by FlushDisplay.
  std::array<SeriesData, 7> line_series_;               // the curve and the three histories
  std::array<std::vector<SeriesPoint>, 7> point_series_;  // the population and the best point, as reported
  std::array<bool, 7> series_dirty_{};
  // The step of the last history point, whose diversity is still to be recorded.
  std::optional<double> diversity_due_;
  std::array<std::string, 3> labels_;
  bool labels_dirty_ = false;
  int progress_position_ = 0;
  int progress_maximum_ = 100;
  bool progress_dirty_ = false;
  bool flush_pending_ = false;
  QTimer flush_timer_;
  QElapsedTimer since_flush_;
  // Drives the run: at once while it goes, at a slow beat while it is paused.
  QTimer run_timer_;
  int speed_ms_ = 0;  // the run timer's interval while the run goes
  long ticks_ = 0;
  bool close_requested_ = false;
  std::unique_ptr<ChartMarks, ChartMarksDeleter> marks_;
};

// Every error a handler meets ends that handler with a message box; none may
// reach the event loop.
template <class F>
inline void MainWindow::Guarded(F&& action) {
  try {
    action();
  } catch (const SimulatorError& e) {
    ShowMessage(QString::fromStdString(e.what()));
  } catch (const std::bad_alloc&) {
    ShowMessage(QStringLiteral("Not enough memory for this setting."));
  } catch (const std::exception& e) {
    ShowMessage(QString::fromStdString(e.what()));
  } catch (...) {
    ShowMessage(QStringLiteral("An unexpected error ended this action."));
  }
}

}  // namespace allelon::ui
