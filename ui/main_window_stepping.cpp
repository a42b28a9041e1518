// Slow steps: a run whose generations take long takes each one on a thread
// of its own, while the window goes on answering. The run's events are kept
// by the relay meanwhile and shown when the step ends; nothing on the
// window's thread reads the run while a step is under way.
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>

#include "ui/main_window.h"

namespace allelon::ui {

bool MainWindow::StepsAreSlow(const RunSettings& settings) {
  // A generation costs about PopSize × bits, and with sharing a comparison
  // of every distinct row with every other. Above a few milliseconds' work
  // the step leaves the window's thread.
  const ProblemSettings& p = settings.problem;
  const double pop = p.population_size, len = std::max(p.bit_length, 1);
  double work = pop * len;
  if (p.method == SearchMethod::GA && settings.ga.sharing) work += pop * pop / 32;
  return work >= 4.0e6;
}

bool MainWindow::DeferWhileStepping(std::function<void()> action) {
  if (!stepping_) return false;
  after_step_.push_back(std::move(action));
  return true;
}

void MainWindow::TakeStepOnThread() {
  // What the last steps showed is drawn now; the run is not read again
  // until this step has ended.
  if (flush_pending_) Guarded([this] { FlushDisplay(); });
  run_timer_.stop();
  stepping_ = true;
  step_taken_ = false;
  step_error_ = nullptr;
  relay_.SetHolding(true);
  try {
    step_thread_ = std::thread([this] {
      try {
        step_taken_ = run_.StepIfDue();
      } catch (...) {
        step_error_ = std::current_exception();
      }
      QMetaObject::invokeMethod(this, [this] { StepEnded(); }, Qt::QueuedConnection);
    });
  } catch (const std::system_error&) {
    // No thread to be had: this step is taken here.
    stepping_ = false;
    relay_.SetHolding(false);
    Guarded([this] {
      step_taken_ = run_.StepIfDue();
    });
    StepEnded();
  }
}

void MainWindow::DrawOnThread(std::function<void()> then) {
  drawButton->setEnabled(false);
  loadButton->setEnabled(false);
  statusBar()->showMessage(QStringLiteral("drawing…"));
  stepping_ = true;
  step_error_ = nullptr;
  relay_.SetHolding(true);
  auto ended = [this, then = std::move(then)] {
    if (step_thread_.joinable()) step_thread_.join();
    stepping_ = false;
    relay_.SetHolding(false);
    statusBar()->clearMessage();
    Guarded([this] { relay_.Deliver(); });
    if (step_error_) {
      const std::exception_ptr error = step_error_;
      step_error_ = nullptr;
      drawButton->setEnabled(true);
      loadButton->setEnabled(true);
      Guarded([error] { std::rethrow_exception(error); });
    } else {
      SetDrawStates();
    }
    then();
    std::vector<std::function<void()>> waiting;
    waiting.swap(after_step_);
    for (auto& action : waiting) action();
  };
  try {
    step_thread_ = std::thread([this, ended = std::move(ended)]() mutable {
      try {
        run_.Draw(problem_panel_);
      } catch (...) {
        step_error_ = std::current_exception();
      }
      QMetaObject::invokeMethod(this, std::move(ended), Qt::QueuedConnection);
    });
  } catch (const std::system_error&) {
    stepping_ = false;
    relay_.SetHolding(false);
    statusBar()->clearMessage();
    drawButton->setEnabled(true);
    loadButton->setEnabled(true);
    ShowMessage(QStringLiteral("No thread could be started to draw this problem."));
  }
}

void MainWindow::StepEnded() {
  if (step_thread_.joinable()) step_thread_.join();
  stepping_ = false;
  relay_.SetHolding(false);
  Guarded([this] { relay_.Deliver(); });
  if (step_error_) {
    const std::exception_ptr error = step_error_;
    step_error_ = nullptr;
    Guarded([error] { std::rethrow_exception(error); });
  } else if (step_taken_) {
    ++replay_steps_;
    Guarded([this] { RecordDiversity(); });
  }
  Guarded([this] { FlushDisplay(); });
  statusBar()->clearMessage();
  // The clicks that waited for the step, in the order they came.
  std::vector<std::function<void()>> waiting;
  waiting.swap(after_step_);
  for (auto& action : waiting) action();
  if (stepping_) return;  // an action started the next step already
  if (run_.running()) {
    ScheduleRun();
    if (run_.paused() && !run_.step_requested()) run_timer_.start(kPausedWakeMs);
    return;
  }
  run_timer_.stop();
  if (close_requested_) close();
}

}  // namespace allelon::ui
