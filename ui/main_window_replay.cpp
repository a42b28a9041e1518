// The main window's replay: "Replay…" in the Run menu opens a window with a
// slider over the steps the run has made; the function chart then shows
// the chosen step's population and best point as the run showed them at
// that step, and the history chart a cursor at it.
//
// Nothing is recorded while the run goes: at start the window keeps a copy
// of what the run starts from (RunTimeline), which makes any step again,
// keeping keyframes and frames within replay_cap_bytes. The replay is open
// only while the run waits (paused) or has ended; Resume, step, start,
// Reset, draw and Load leave it first, and the live view is back at once.
#include <QAction>
#include <QLabel>
#include <QGroupBox>
#include <QElapsedTimer>
#include <QMenu>
#include <QScreen>
#include <algorithm>
#include <exception>
#include <new>

#include "core/errors.h"
#include "core/format.h"
#include "ui/chart.h"
#include "ui/main_window.h"
#include "ui/replay_window.h"

namespace allelon::ui {

namespace {

// As the handlers' guard: an error ends the action with a message, and none
// reaches the event loop.
template <class F, class R>
void Try(F&& action, R&& report) {
  try {
    action();
  } catch (const std::bad_alloc&) {
    report(QStringLiteral("Not enough memory for this setting."));
  } catch (const std::exception& e) {
    report(QString::fromStdString(e.what()));
  } catch (...) {
    report(QStringLiteral("An unexpected error ended this action."));
  }
}

}  // namespace

void MainWindow::BuildReplay() {
  runMenu->addSeparator();
  replayAction = runMenu->addAction(QStringLiteral("Replay…"));
  replayAction->setObjectName(QStringLiteral("replayAction"));
  replayAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  connect(replayAction, &QAction::triggered, this, &MainWindow::onReplayTriggered);
  // The menu shows whether there is a run to replay; the shortcut always
  // reaches the handler, which does nothing when there is none.
  connect(runMenu, &QMenu::aboutToShow, this, [this] { replayAction->setEnabled(ReplayAvailable()); });
  connect(runMenu, &QMenu::aboutToHide, this, [this] { replayAction->setEnabled(true); });
}

bool MainWindow::ReplayAvailable() const {
  return !stepping_ && timeline_ && replay_steps_ > 0 && (!run_.running() || run_.paused());
}

void MainWindow::StartTimeline() {
  ForgetReplay();
  replay_steps_ = 0;
  // A copy of the store as the run starts from it: the run is made again
  // from this and the run's seed.
  Try([this] { timeline_ = std::make_unique<RunTimeline>(run_.state(), run_seed_, replay_cap_bytes); }, [this](const QString& text) { ShowMessage(text); });
}

void MainWindow::onReplayTriggered() {
  if (!ReplayAvailable()) return;
  if (replay_window_) {
    replay_window_->raise();
    replay_window_->activateWindow();
    return;
  }
  Try([this] { FlushDisplay(); }, [](const QString&) {});
  live_population_ = point_series_[static_cast<int>(Plot::Population)];
  live_best_ = point_series_[static_cast<int>(Plot::BestPoint)];
  replay_cursor_ = std::make_unique<ReplayCursor>(historyChart);

  replay_window_ = new ReplayWindow(this, replay_steps_, run_.settings().problem.method != SearchMethod::GA);
  replay_window_->show_step = [this](int64_t step) { ShowReplayStep(step); };
  replay_window_->play_interval_ms = [this] { return speed_ms_; };
  replay_window_->closed = [this] { LeaveReplay(); };
  replay_window_->make_ahead = [this] {
    // Slices short enough for the window to stay responsive.
    constexpr int kSliceMs = 8;
    if (!timeline_) return true;
    QElapsedTimer slice;
    slice.start();
    bool done = true;
    Try([&] {
          do {
            done = timeline_->MakeAhead(replay_steps_, 1) >= replay_steps_;
          } while (!done && slice.elapsed() < kSliceMs);
        },
        [&](const QString&) { done = true; });  // a step that fails is reported when it is shown
    return done;
  };
  // Below the main window, not over its charts; above it when the screen
  // ends first.
  const QRect frame = frameGeometry();
  replay_window_->adjustSize();
  QPoint at(frame.left(), frame.bottom() + 4);
  if (const QScreen* s = screen()) {
    const QRect room = s->availableGeometry();
    if (at.y() + replay_window_->frameGeometry().height() > room.bottom()) at.setY(std::max(room.top(), frame.top() - replay_window_->frameGeometry().height() - 4));
    at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - replay_window_->frameGeometry().width())));
  }
  replay_window_->move(at);
  replay_window_->show();
  ShowReplayStep(replay_window_->Step());
  replay_window_->StartMaking();
}

void MainWindow::ShowReplayStep(int64_t step) {
  if (!replay_window_ || !timeline_) return;
  Try([&] {
    // The last step is the live view itself, at hand before the run is made again.
    TimelineFrame live;
    if (step == replay_steps_ && timeline_->made_to() < step) {
      live.x.reserve(live_population_.size());
      for (const SeriesPoint& p : live_population_) {
        live.x.push_back(static_cast<float>(p.x));
        live.f.push_back(static_cast<float>(p.y));
      }
      live.has_best = !live_best_.empty();
      if (live.has_best) {
        live.best_x = static_cast<float>(live_best_[0].x);
        live.best_y = static_cast<float>(live_best_[0].y);
      }
      const std::vector<SeriesPoint>& history = line_series_[static_cast<int>(Plot::BestHistory)].points();
      live.has_history = !history.empty();
      if (live.has_history) live.history_step = history.back().x;
    }
    const bool at_live = step == replay_steps_ && timeline_->made_to() < step;
    if (at_live) live.niche_counts = NicheCounts(live.x.size());
    const TimelineFrame& frame = at_live ? live : timeline_->Frame(step);
    replay_niche_counts_ = frame.niche_counts;
    auto& population = point_series_[static_cast<int>(Plot::Population)];
    population.resize(frame.x.size());
    for (std::size_t k = 0; k < frame.x.size(); ++k) population[k] = SeriesPoint{frame.x[k], frame.f[k]};
    auto& best = point_series_[static_cast<int>(Plot::BestPoint)];
    best.clear();
    if (frame.has_best) best.push_back(SeriesPoint{frame.best_x, frame.best_y});
    series_dirty_[static_cast<int>(Plot::Population)] = series_dirty_[static_cast<int>(Plot::BestPoint)] = true;
    replay_cursor_->SetStep(frame.has_history ? std::optional<double>(frame.history_step) : std::nullopt);
    // The result group goes on showing the run as it stands.
    resultGroup->setTitle(QStringLiteral("Result (live)"));
    const char separator = run_.settings().problem.decimal_separator;
    replay_window_->bestLabel->setText(
        frame.has_best ? QStringLiteral("Maximum (X,Y) = %1  %2")
                             .arg(QString::fromStdString(FormatBestX(frame.best_x, separator)), QString::fromStdString(FormatBestValue(frame.best_y, separator)))
                       : QString());
    FlushDisplay();
  }, [this](const QString& text) { ShowMessage(text); });
}

void MainWindow::LeaveReplay() {
  if (!replay_window_) return;
  ReplayWindow* window = replay_window_;
  replay_window_ = nullptr;
  resultGroup->setTitle(QStringLiteral("Result"));
  window->Pause();
  window->StopMaking();
  window->show_step = nullptr;
  window->closed = nullptr;
  window->make_ahead = nullptr;
  window->hide();
  window->deleteLater();
  replay_cursor_.reset();
  point_series_[static_cast<int>(Plot::Population)] = std::move(live_population_);
  point_series_[static_cast<int>(Plot::BestPoint)] = std::move(live_best_);
  live_population_.clear();
  live_best_.clear();
  replay_niche_counts_.clear();
  series_dirty_[static_cast<int>(Plot::Population)] = series_dirty_[static_cast<int>(Plot::BestPoint)] = true;
  Try([this] { FlushDisplay(); }, [](const QString&) {});
}

void MainWindow::ForgetReplay() {
  LeaveReplay();
  timeline_.reset();
  replay_steps_ = 0;
}

}  // namespace allelon::ui
