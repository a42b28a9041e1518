// The main window's handlers: run control, the option panels, the menus and
// the clipboard copies of the history chart.
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <exception>
#include <new>

#include "core/errors.h"
#include "io/bitstring_file.h"
#include "ui/app_settings.h"
#include "ui/chart.h"
#include "ui/controls.h"
#include "ui/experiment_window.h"
#include "ui/guide_window.h"
#include "ui/main_window.h"
#include "ui/about_dialog.h"

namespace allelon::ui {

void MainWindow::ShowMessage(const QString& text) {
  // A run waits while a message is on the screen, as it waits for any
  // handler to return.
  const bool driving = run_timer_.isActive();
  run_timer_.stop();
  if (show_message) show_message(text);
  if (driving && run_.running()) run_timer_.start();
}

// --- Control states ---------------------------------------------------------

void MainWindow::SetDrawStates() {
  drawButton->setEnabled(false);
  startButton->setEnabled(true);
  stepButton->setEnabled(false);
  resetButton->setEnabled(true);
  stopButton->setEnabled(false);
  loadButton->setEnabled(false);
  for (QWidget* w : std::initializer_list<QWidget*>{rangeGroup, parameterGroup, resultGroup, sharingGroup, selectionGroup, methodGroup,
                                                    realCrossoverGroup, realMutationGroup, codingGroup, functionGroup, expressionEdit})
    w->setEnabled(false);
}

void MainWindow::SetResetStates() {
  expressionEdit->setEnabled(true);
  drawButton->setEnabled(true);
  startButton->setEnabled(false);
  stepButton->setEnabled(false);
  resetButton->setEnabled(false);
  stopButton->setText(QStringLiteral("stop"));
  stopButton->setEnabled(false);
  loadButton->setEnabled(true);
  saveButton->setEnabled(false);
  for (QWidget* w : std::initializer_list<QWidget*>{rangeGroup, parameterGroup, resultGroup, sharingGroup, selectionGroup, methodGroup,
                                                    realCrossoverGroup, realMutationGroup})
    w->setEnabled(true);
  if (gaRadio->isChecked()) codingGroup->setEnabled(true);
  functionGroup->setEnabled(true);
  // Then every part as the choices made leave it, as at start-up: the
  // real-coded panels only for real coding, the method's own boxes.
  onCodingChosen();
  if (gaRadio->isChecked()) {
    onGaChosen();
    if (tournamentRadio->isChecked()) onTournamentChosen();
    else if (randomRadio->isChecked()) onRandomChosen();
    else onRouletteChosen();
    onEliteToggled();
    onSharingToggled();
    if (blxAlphaRadio->isChecked()) onBlxAlphaChosen(); else onUndxChosen();
    if (uniformMutationRadio->isChecked()) onUniformMutationChosen(); else onNormalMutationChosen();
  } else {
    onClimberChosen();
  }
  // The expression box stays enabled whatever the function, as Reset has
  // always left it.
  expressionEdit->setEnabled(true);
}

// --- Run control ------------------------------------------------------------

void MainWindow::onDrawClicked() { DrawWithSeed(ChooseSeed()); }

void MainWindow::DrawWithSeed(uint32_t seed) {
  if (stepping_) return;
  ForgetReplay();
  run_seed_ = seed;
  const QString offset_before = rouletteOffsetEdit->text();
  problem_panel_ = ReadPanel();
  auto then = [this, offset_before] {
    NoteSuggestedOffset(offset_before);
    UpdateSettingNotes();
    ShowSeed();
    Guarded([this] { FlushDisplay(); });
  };
  // A large problem is drawn on a thread of its own, as its steps are taken.
  bool slow = false;
  try {
    slow = StepsAreSlow(ReadRunSettings(problem_panel_));
  } catch (const SimulatorError&) {
    // draw itself reports the setting
  }
  if (slow) {
    DrawOnThread(std::move(then));
    return;
  }
  Guarded([this] {
    run_.Draw(problem_panel_);
    SetDrawStates();
  });
  then();
}

// --- Draw's suggested offset ------------------------------------------------------

PanelSettings MainWindow::RunPanel() const {
  return stepping_ || run_.state().store.present() ? problem_panel_ : ReadPanel();
}

void MainWindow::NoteSuggestedOffset(const QString& before) {
  // A draw that left the box as it found it runs with what the box shows:
  // nothing to note.
  const QString now = rouletteOffsetEdit->text();
  replaced_offset_ = now != before ? std::optional<QString>(before) : std::nullopt;
  ShowOffsetNote();
}

void MainWindow::ShowOffsetNote() {
  const QString now = rouletteOffsetEdit->text();
  if (replaced_offset_ && *replaced_offset_ == now) replaced_offset_.reset();
  if (!replaced_offset_) {
    offsetNoteLabel->clear();
    offsetNoteLabel->setToolTip(QString());
    offsetNoteLabel->hide();
    restoreOffsetButton->hide();
    return;
  }
  offsetNoteLabel->show();
  QString text, shorter;
  if (run_.state().store.present() && problem_panel_.text(Setting::RouletteOffset) == replaced_offset_->toStdString()) {
    text = QStringLiteral("draw put %1 in \"f +\" for the next draw (it lifts the curve's lowest point to 0); this run uses f + %2.")
               .arg(now, *replaced_offset_);
    shorter = QStringLiteral("draw put %1 in \"f +\"; this run uses f + %2.").arg(now, *replaced_offset_);
  } else {
    text = QStringLiteral("\"f +\" holds %1, suggested by draw to lift the curve's lowest point to 0 (it was %2); the next draw uses it.")
               .arg(now, *replaced_offset_);
    shorter = QStringLiteral("\"f +\" holds %1 from draw (was %2); the next draw uses it.").arg(now, *replaced_offset_);
  }
  // The whole note where the status bar has room for it, else its shorter
  // form (the whole one in the tip), rather than a note cut at the edge; a
  // place too narrow even for that loses the middle of the shorter form,
  // its "…" saying so.
  const int room = (statusBar()->width() - restoreOffsetButton->sizeHint().width() - 32) /
                   (settingNotesLabel && settingNotesLabel->isVisibleTo(statusBar()) ? 2 : 1);
  const QFontMetrics metrics = offsetNoteLabel->fontMetrics();
  offsetNoteLabel->setText(metrics.horizontalAdvance(text) <= room ? text : metrics.elidedText(shorter, Qt::ElideMiddle, room));
  offsetNoteLabel->setToolTip(text);
  restoreOffsetButton->setText(QStringLiteral("Restore %1").arg(*replaced_offset_));
  restoreOffsetButton->show();
}

void MainWindow::onRestoreOffsetClicked() {
  if (!replaced_offset_) return;
  rouletteOffsetEdit->setText(*replaced_offset_);
  rouletteOffsetEdit->setCursorPosition(0);
  replaced_offset_.reset();
  ShowOffsetNote();
}

// --- The seed -----------------------------------------------------------------

uint32_t MainWindow::ChooseSeed() const { return fixed_seed_ ? *fixed_seed_ : NextSeed(); }

void MainWindow::ShowSeed() {
  if (const std::optional<uint32_t> seed = ProblemSeed()) {
    // The roulette's offset is named too: draw may have changed "f +" since
    // it read it, and the run is the batch runner's with this offset.
    const RunSettings& s = run_.settings();
    const QString offset = s.problem.method == SearchMethod::GA && s.ga.selection == SelectionMethod::Roulette
                               ? QStringLiteral(", f + %1").arg(s.ga.roulette_offset)
                               : QString();
    setWindowTitle(QStringLiteral("%1 — seed %2%3%4")
                       .arg(kAppTitle)
                       .arg(*seed)
                       .arg(fixed_seed_ == seed ? QStringLiteral(" (fixed)") : QString(), offset));
  }
  else if (fixed_seed_)
    setWindowTitle(QStringLiteral("%1 — seed %2 (fixed)").arg(kAppTitle).arg(*fixed_seed_));
  else
    setWindowTitle(kAppTitle);
}

void MainWindow::SetFixedSeed(std::optional<uint32_t> seed) {
  fixed_seed_ = seed;
  clockSeedAction->setChecked(!seed);
  ShowSeed();
}

void MainWindow::onFixSeedTriggered() {
  const uint32_t current = fixed_seed_ ? *fixed_seed_ : ProblemSeed().value_or(NextSeed());
  const std::optional<QString> text = ask_seed(current);
  if (!text) {
    clockSeedAction->setChecked(!fixed_seed_);
    return;
  }
  const std::optional<uint32_t> seed = ParseSeed(*text);
  if (!seed) {
    ShowMessage(QStringLiteral("The seed '%1' is not a whole number from 0 to 4294967295").arg(text->trimmed()));
    clockSeedAction->setChecked(!fixed_seed_);
    return;
  }
  SetFixedSeed(seed);
}

void MainWindow::onClockSeedTriggered() { SetFixedSeed(std::nullopt); }

void MainWindow::onStartClicked() {
  drawButton->setEnabled(false);
  startButton->setEnabled(false);
  stepButton->setEnabled(false);
  resetButton->setEnabled(false);
  stopButton->setEnabled(true);
  loadButton->setEnabled(false);
  // The run then goes a step at a time from the event loop; the states after
  // it are those the finish and the buttons pressed meanwhile leave.
  StartTimeline();
  Guarded([this] { run_.Start(); });
  step_on_thread_ = StepsAreSlow(run_.settings());
  RecordDiversity();
  if (run_.running()) ScheduleRun();
  Guarded([this] { FlushDisplay(); });
}

void MainWindow::ScheduleRun() {
  // A step asked for while paused is taken at once, at any speed; a run
  // that goes takes its steps at the chosen beat.
  const int interval = run_.paused() ? 0 : speed_ms_;
  if (!run_timer_.isActive() || run_timer_.interval() != interval) run_timer_.start(interval);
}

void MainWindow::onSpeedChosen(int index) {
  if (index < 0 || index >= static_cast<int>(kSpeedIntervalsMs.size())) return;
  speed_ms_ = kSpeedIntervalsMs[static_cast<std::size_t>(index)];
  if (!speedActions[static_cast<std::size_t>(index)]->isChecked()) speedActions[static_cast<std::size_t>(index)]->setChecked(true);
  // A run that goes takes the new beat at once; a paused one keeps waiting.
  if (run_timer_.isActive() && run_.running() && !run_.paused()) run_timer_.start(speed_ms_);
}

// One step of the run per turn of the event loop, so that every click is
// handled between two generations or passes, as soon as it comes.
void MainWindow::DriveRun() {
  ++ticks_;
  if (on_tick) on_tick();
  if (stepping_) return;
  if (run_.running() && step_on_thread_ && (!run_.paused() || run_.step_requested())) {
    TakeStepOnThread();
    return;
  }
  if (run_.running()) {
    bool stepped = false, failed = true;
    Guarded([&] {
      stepped = run_.StepIfDue();
      failed = false;
      if (stepped) ++replay_steps_;
      if (stepped) RecordDiversity();
    });
    if (!failed && run_.running()) {
      if (!stepped) {
        // Waiting for Resume or a step: the window shows where the run
        // stands, and the driver looks again at a slow beat, not spinning.
        if (flush_pending_) Guarded([this] { FlushDisplay(); });
        if (run_timer_.interval() != kPausedWakeMs) run_timer_.start(kPausedWakeMs);
        return;
      }
      // A single step of a paused run is followed at once by the driver's
      // coming to wait again, ready for the next step, at any speed.
      const int next = run_.paused() ? 0 : speed_ms_;
      if (run_timer_.interval() != next) run_timer_.start(next);
      // The labels and charts are brought up to date once a frame; painting
      // more often than the screen shows would only slow the run down.
      if (since_flush_.elapsed() >= kFrameMs) Guarded([this] { FlushDisplay(); });
      return;
    }
  }
  // The run has ended (finished, failed or Reset).
  run_timer_.stop();
  Guarded([this] { FlushDisplay(); });
  if (close_requested_) close();
}

void MainWindow::onStopResumeClicked() {
  if (stepping_) {
    // The generation under way ends first; the stop then takes effect.
    const QString caption = stopButton->text();
    stopButton->setText(QStringLiteral("stopping…"));
    stopButton->setEnabled(false);
    statusBar()->showMessage(QStringLiteral("stopping… the generation under way ends first"));
    DeferWhileStepping([this, caption] {
      stopButton->setText(caption);
      if (!run_.running()) return;  // that generation was the last
      stopButton->setEnabled(true);
      onStopResumeClicked();
    });
    return;
  }
  LeaveReplay();
  saveButton->setEnabled(true);
  resetButton->setEnabled(true);
  run_.SetPaused(!run_.paused());
  if (run_.paused()) {
    stopButton->setText(QStringLiteral("Resume"));
    stepButton->setEnabled(true);
    Guarded([this] { FlushDisplay(); });  // the paused run shows where it stands
    // The driver sees the pause at its next turn, not at the next beat of a
    // slow speed: a step asked for before it has seen the pause is dropped.
    if (run_.running() && run_timer_.isActive() && run_timer_.interval() != 0) run_timer_.start(0);
  } else {
    stopButton->setText(QStringLiteral("Stop"));
    stepButton->setEnabled(false);
    if (run_.running()) ScheduleRun();
  }
}

void MainWindow::onStepClicked() {
  if (DeferWhileStepping([this] { onStepClicked(); })) return;
  LeaveReplay();
  startButton->setEnabled(false);
  stopButton->setEnabled(true);
  stopButton->setText(QStringLiteral("Resume"));
  run_.RequestStep();
  if (run_.running()) ScheduleRun();
}

void MainWindow::onResetClicked() {
  if (stepping_) {
    statusBar()->showMessage(QStringLiteral("stopping… the generation under way ends first"));
    DeferWhileStepping([this] { onResetClicked(); });
    return;
  }
  ForgetReplay();
  SetResetStates();
  Guarded([this] {
    run_.Reset();
    FlushDisplay();
  });
  ShowSeed();
  ShowOffsetNote();
  // Nothing is left to drive: the driver stops now rather than at its next
  // beat, which at a slow speed may be a second away.
  if (!run_.running() && run_timer_.isActive()) {
    run_timer_.stop();
    if (close_requested_) close();
  }
}

void MainWindow::onLoadClicked() {
  // A file holds bits only: real coding becomes Gray coding, as a click on
  // "gray" would make it, even if the dialog is then cancelled.
  if (codingGroup->ItemIndex() == static_cast<int>(Coding::Real)) codingGroup->SetItemIndex(static_cast<int>(Coding::Gray));

  QString path;
  Guarded([&] { path = open_file_dialog ? open_file_dialog() : QString(); });
  if (path.isEmpty()) return;  // cancelled: nothing else changes
  LoadFile(path);
}

void MainWindow::LoadFile(const QString& path) {
  const QFileInfo info(path);
  // The chosen folder becomes the current one, so a later Save writes there.
  QDir::setCurrent(info.absolutePath());
  ForgetReplay();
  run_seed_ = ChooseSeed();
  const QString offset_before = rouletteOffsetEdit->text();
  try {
    problem_panel_ = ReadPanel();
    run_.Load(problem_panel_, QFile::encodeName(info.absoluteFilePath()).toStdString());
    SetDrawStates();
  } catch (const FileError& e) {
    // Nothing was built from the file: back to idle, the panel's texts kept.
    ShowMessage(QString::fromStdString(e.what()));
    onResetClicked();
  } catch (...) {
    // The other errors come from the panel or the objective; a store built
    // before the error can still be searched or discarded, as after draw.
    Guarded([] { throw; });  // shows the error being handled, whatever its type
    if (run_.state().store.present()) SetDrawStates();
  }
  NoteSuggestedOffset(offset_before);
  ShowSeed();
  Guarded([this] { FlushDisplay(); });
}

void MainWindow::onSaveClicked() {
  if (DeferWhileStepping([this] { onSaveClicked(); })) return;
  // The name stays relative, so the system resolves it in the current folder
  // itself: a folder that was removed meanwhile makes the save fail instead
  // of going to whatever path its stale name now leads to.
  Guarded([this] {
    const PanelSettings panel = ReadPanel();
    const std::string name = RunController::SaveFileName(panel.method);
    run_.SaveTo(name, panel.coding, panel.method);
    statusBar()->showMessage(QStringLiteral("Saved the population to %1")
                                 .arg(QDir::toNativeSeparators(QDir::current().absoluteFilePath(QString::fromStdString(name)))),
                             10000);
  });
}

// --- Option panels ----------------------------------------------------------

void MainWindow::onEliteToggled() { eliteRateEdit->setEnabled(eliteCheck->isChecked()); }

void MainWindow::onSharingToggled() { sigmaShareEdit->setEnabled(sharingCheck->isChecked()); }

void MainWindow::onRouletteChosen() {
  tournamentSizeEdit->setEnabled(false);
  rouletteFactorEdit->setEnabled(true);
  rouletteOffsetEdit->setEnabled(true);
}

void MainWindow::onTournamentChosen() {
  tournamentSizeEdit->setEnabled(true);
  rouletteFactorEdit->setEnabled(false);
  rouletteOffsetEdit->setEnabled(false);
}

void MainWindow::onRandomChosen() {
  tournamentSizeEdit->setEnabled(false);
  rouletteFactorEdit->setEnabled(false);
  rouletteOffsetEdit->setEnabled(false);
}

void MainWindow::onFunctionChosen() { expressionEdit->setEnabled(functionGroup->ItemIndex() == 0); }

void MainWindow::onCodingChosen() {
  sigmaShareEdit->setEnabled(sharingCheck->isChecked());
  if (codingGroup->ItemIndex() == static_cast<int>(Coding::Real)) {
    realCrossoverGroup->setEnabled(true);
    realCrossoverGroup->setTitle(QStringLiteral("RealGA Crossover"));
    realMutationGroup->setEnabled(true);
    realMutationGroup->setTitle(QStringLiteral("RealGA Mutation"));
    bitLengthEdit->setEnabled(false);
  } else {
    realCrossoverGroup->setEnabled(false);
    realCrossoverGroup->setTitle(QStringLiteral("RealGA Crossover (only real coding)"));
    realMutationGroup->setEnabled(false);
    realMutationGroup->setTitle(QStringLiteral("RealGA Mutation (only real coding)"));
    bitLengthEdit->setEnabled(true);
  }
}

void MainWindow::onGaChosen() {
  countCaptionLabel->setText(QStringLiteral("Generation    :"));
  evaluationsEdit->setEnabled(false);
  codingGroup->setEnabled(true);
  sharingGroup->setEnabled(true);
  selectionGroup->setEnabled(true);
  const bool real = codingGroup->ItemIndex() == static_cast<int>(Coding::Real);
  realCrossoverGroup->setEnabled(real);
  realMutationGroup->setEnabled(real);
  for (QWidget* w : std::initializer_list<QWidget*>{generationsEdit, crossoverRateEdit, mutationRateEdit, eliteRateEdit, tournamentSizeEdit, rouletteFactorEdit, rouletteOffsetEdit, sigmaShareEdit,
                                                    rouletteRadio, tournamentRadio, randomRadio, eliteCheck, sharingCheck,
                                                    generationsLabel, mutationRateLabel, crossoverRateLabel, sigmaShareLabel})
    w->setEnabled(true);
}

void MainWindow::onClimberChosen() {
  countCaptionLabel->setText(QStringLiteral("Evaluation Time :"));
  evaluationsEdit->setEnabled(true);
  for (QWidget* w : std::initializer_list<QWidget*>{codingGroup, sharingGroup, selectionGroup, realCrossoverGroup, realMutationGroup})
    w->setEnabled(false);
  for (QWidget* w : std::initializer_list<QWidget*>{generationsEdit, crossoverRateEdit, mutationRateEdit, eliteRateEdit, tournamentSizeEdit, rouletteFactorEdit, rouletteOffsetEdit, sigmaShareEdit,
                                                    rouletteRadio, tournamentRadio, randomRadio, eliteCheck, sharingCheck,
                                                    generationsLabel, mutationRateLabel, crossoverRateLabel, sigmaShareLabel})
    w->setEnabled(false);
}

void MainWindow::onBlxAlphaChosen() {
  undxRadio->setChecked(false);
  blxAlphaEdit->setEnabled(true);
  undxSdEdit->setEnabled(false);
}

void MainWindow::onUndxChosen() {
  blxAlphaRadio->setChecked(false);
  undxSdEdit->setEnabled(true);
  blxAlphaEdit->setEnabled(false);
}

void MainWindow::onUniformMutationChosen() {
  normalMutationRadio->setChecked(false);
  uniformSizeEdit->setEnabled(true);
  normalSdEdit->setEnabled(false);
}

void MainWindow::onNormalMutationChosen() {
  uniformMutationRadio->setChecked(false);
  normalSdEdit->setEnabled(true);
  uniformSizeEdit->setEnabled(false);
}

// --- Menus ------------------------------------------------------------------

void MainWindow::onExitTriggered() {
  StopOptimumSearch();
  CloseLandscape();
  if (exit_process) exit_process(0);
}

void MainWindow::onAboutTriggered() {
  if (!about_) return;
  about_->show();
  about_->raise();
  about_->activateWindow();
}

void MainWindow::onWebSiteTriggered() {
  // There is no site of our own: only an address given in ALLELON_WEBSITE
  // is opened, and only a web address; otherwise the guide serves instead.
  const QString address = WebsiteAddress();
  if (!IsWebAddress(address)) {
    onUserGuideTriggered();
    return;
  }
  if (open_url) open_url(QUrl(address));
}

void MainWindow::onUserGuideTriggered() {
  ShowGuide(this, [this](const QUrl& url) {
    if (open_url) open_url(url);
  });
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (stepping_ || run_.running()) {
    // A run is going: the window stays until the run has ended, then
    // closes (the run's driver looks at the request).
    close_requested_ = true;
    event->ignore();
    return;
  }
  close_requested_ = false;
  event->accept();
  StopOptimumSearch();  // no thread outlives the window
  LeaveReplay();
  if (about_) about_->hide();
  if (experiment_window_) experiment_window_->close();  // its runs are cancelled
  CloseLandscape();  // its work is cancelled
  if (quit_application) quit_application();
}

// --- The charts' copies and files ------------------------------------------------

namespace {

QImage ChartBitmap(ChartView* chart) {
  QImage image(chart->size(), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  chart->QWidget::render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}


}  // namespace

QByteArray MainWindow::ChartSvgText(ChartView* chart) {
  if (chart == historyChart)
    return ChartSvgBytes(chart, QStringLiteral("Allelon history"), QStringLiteral("The best and average fitness per generation"));
  return ChartSvgBytes(chart, QStringLiteral("Allelon function"), QStringLiteral("The function, the population and the best point"));
}

void MainWindow::CopyChartBitmap(ChartView* chart) {
  Guarded([this, chart] {
    FlushDisplay();
    QGuiApplication::clipboard()->setImage(ChartBitmap(chart));
  });
}

void MainWindow::CopyChartSvg(ChartView* chart) {
  Guarded([this, chart] {
    FlushDisplay();
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/svg+xml"), ChartSvgText(chart));
    // Programs that take no SVG paste the bitmap.
    data->setImageData(ChartBitmap(chart));
    QGuiApplication::clipboard()->setMimeData(data);
  });
}

void MainWindow::onCopyBitmapTriggered() { CopyChartBitmap(historyChart); }

void MainWindow::onCopySvgTriggered() { CopyChartSvg(historyChart); }

void MainWindow::SaveChartPng(ChartView* chart) {
  QString path;
  Guarded([&] { path = save_file_dialog ? save_file_dialog(QStringLiteral("PNG image (*.png)")) : QString(); });
  if (path.isEmpty()) return;
  QByteArray bytes;
  Guarded([&] {
    FlushDisplay();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ChartBitmap(chart).save(&buffer, "PNG");
  });
  if (!bytes.isEmpty()) WriteChartFile(path, bytes);
}

void MainWindow::SaveChartSvg(ChartView* chart) {
  QString path;
  Guarded([&] { path = save_file_dialog ? save_file_dialog(QStringLiteral("SVG picture (*.svg)")) : QString(); });
  if (path.isEmpty()) return;
  QByteArray bytes;
  Guarded([&] {
    FlushDisplay();
    bytes = ChartSvgText(chart);
  });
  if (!bytes.isEmpty()) WriteChartFile(path, bytes);
}

void MainWindow::WriteChartFile(const QString& path, const QByteArray& bytes) {
  // Through a temporary file renamed into place: an old file of that name
  // is either kept whole or replaced whole.
  try {
    io::WriteFileAtomically(QFile::encodeName(path).toStdString(), std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  } catch (const std::exception& e) {
    ShowMessage(QStringLiteral("The chart could not be saved to %1: %2").arg(QDir::toNativeSeparators(path), QString::fromStdString(e.what())));
  }
}

}  // namespace allelon::ui
