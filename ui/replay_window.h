// The replay of a run: a small window of its own with a slider over the
// steps the run has made (generations or passes), the step's caption, and
// buttons to go to the first, previous, next and last step or to play the
// steps forward. The main window shows the chosen step on its charts
// (MainWindow::ShowReplayStep) and marks it on the history chart with a
// cursor; closing this window brings the live view back.
#pragma once

#include <QGraphicsLineItem>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QSlider;

namespace allelon::ui {

class ChartView;

class ReplayWindow : public QWidget {
  Q_OBJECT
 public:
  // A window over steps 1 ... `steps`, each a generation or, for a
  // climber, a pass (`passes`), standing at the last step.
  ReplayWindow(QWidget* parent, int64_t steps, bool passes);

  QSlider* stepSlider;
  QLabel* stepLabel;
  // The step's best point, as the result group showed it then.
  QLabel* bestLabel;
  QPushButton *firstButton, *previousButton, *playButton, *nextButton, *lastButton;

  // Shows a step on the charts; called whenever the chosen step changes.
  std::function<void(int64_t)> show_step;
  // The beat of Play, read at every step it plays (the Speed menu's).
  std::function<int()> play_interval_ms;
  // The window was closed by the user.
  std::function<void()> closed;
  // Makes a slice of the run ahead, so that its steps are at hand when
  // asked for; true once nothing is left to make. Called from the event
  // loop between StartMaking and StopMaking (or the window's closing).
  std::function<bool()> make_ahead;
  void StartMaking() { make_timer_.start(0); }
  void StopMaking() { make_timer_.stop(); }
  bool Making() const { return make_timer_.isActive(); }

  int64_t Step() const;
  int64_t Steps() const { return steps_; }
  void SetStep(int64_t step);
  // Play goes a step forward per beat from the step shown (from the first
  // when the last is shown) and stops at the last; Pause stops it.
  void Play();
  void Pause();
  bool Playing() const { return play_timer_.isActive(); }
  const QTimer& PlayTimer() const { return play_timer_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void PlayNext();
  void ShowCaption();

  int64_t steps_;
  bool passes_;
  QTimer play_timer_;
  QTimer make_timer_;
};

// The history chart's cursor: a vertical line at a step of the history,
// kept at its step when the axes or the plot area change. Its owner deletes
// it before the chart.
class ReplayCursor : public QObject {
  Q_OBJECT
 public:
  explicit ReplayCursor(ChartView* chart);
  ~ReplayCursor() override;

  void SetStep(std::optional<double> step);
  std::optional<double> Step() const { return step_; }
  // The line as drawn, in the chart's coordinates (empty when hidden).
  QLineF Line() const;
  bool Shown() const;

 private:
  void Place();

  ChartView* chart_;
  QGraphicsLineItem* line_;
  std::optional<double> step_;
};

}  // namespace allelon::ui
