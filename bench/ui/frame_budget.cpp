// The window's longest frame on a large run: PopSize 100000, 31 bits,
// sharing on, measured offscreen as the longest time between two turns of
// the event loop (a 5 ms timer's beats) while the run is drawn, goes, is
// stopped and Reset. A frame above the budget (50 ms) fails the benchmark.
//
//   allelon_frame_budget [--budget-ms N] [--pop N]
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/app_settings.h"
#include "ui/main_window.h"

using namespace allelon;
using Clock = std::chrono::steady_clock;

namespace {

// The longest gap between two beats of a 5 ms timer, from Begin to End.
class FrameWatch {
 public:
  FrameWatch() {
    QObject::connect(&beat_, &QTimer::timeout, [this] { Beat(); });
    beat_.setInterval(5);
  }
  void Begin() {
    longest_ms_ = 0;
    last_ = Clock::now();
    beat_.start();
  }
  double End() {
    Beat();
    beat_.stop();
    return longest_ms_;
  }

 private:
  void Beat() {
    const auto now = Clock::now();
    longest_ms_ = std::max(longest_ms_, std::chrono::duration<double, std::milli>(now - last_).count());
    last_ = now;
  }
  QTimer beat_;
  Clock::time_point last_;
  double longest_ms_ = 0;
};

void Pump(int ms) {
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

// Until a draw or step on the window's worker thread has ended.
void WaitWhileBusy(ui::MainWindow& form) {
  while (form.StepUnderWay()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("ALLELON_SEED", "1");
  double budget_ms = 50;
  int pop = 100000;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--budget-ms") == 0) budget_ms = std::atof(argv[i + 1]);
    if (std::strcmp(argv[i], "--pop") == 0) pop = std::atoi(argv[i + 1]);
  }
  QApplication app(argc, argv);
  ui::SetUpApplication(app);
  ui::MainWindow form;
  form.show();
  QCoreApplication::processEvents();
  form.populationSizeEdit->setText(QString::number(pop));
  form.bitLengthEdit->setText(QStringLiteral("31"));
  form.generationsEdit->setText(QStringLiteral("3"));
  form.sharingCheck->setChecked(true);
  Pump(400);  // the notes on the settings are worked out a moment after a change

  FrameWatch watch;
  std::printf("PopSize %d, 31 bits, sharing on; budget %.0f ms a frame\n", pop, budget_ms);
  std::printf("%-28s %12s %12s\n", "phase", "seconds", "longest ms");
  bool within = true;
  auto report = [&](const char* phase, Clock::time_point t0, double longest) {
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("%-28s %12.2f %12.1f%s\n", phase, s, longest, longest > budget_ms ? "  over budget" : "");
    std::fflush(stdout);
    within = within && longest <= budget_ms;
  };

  // A whole run of three generations.
  auto t0 = Clock::now();
  watch.Begin();
  form.drawButton->click();
  WaitWhileBusy(form);
  Pump(20);
  report("draw", t0, watch.End());

  t0 = Clock::now();
  watch.Begin();
  form.startButton->click();
  while (form.RunGoing()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  report("start to the end", t0, watch.End());

  // Stop while a generation is under way: "stopping…" at once, the pause
  // when that generation ends; then Reset.
  form.resetButton->click();
  form.generationsEdit->setText(QStringLiteral("50"));
  form.drawButton->click();
  WaitWhileBusy(form);
  form.startButton->click();
  Pump(300);
  t0 = Clock::now();
  watch.Begin();
  form.stopButton->click();
  const bool says_stopping = form.stopButton->text() == QStringLiteral("stopping…");
  while (!form.run().paused() || form.StepUnderWay())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  report("stop to the pause", t0, watch.End());
  std::printf("stop said \"stopping…\" at once: %s\n", says_stopping ? "yes" : "no");

  t0 = Clock::now();
  watch.Begin();
  form.resetButton->click();
  Pump(20);
  report("Reset", t0, watch.End());

  std::printf("%s\n", within ? "every frame within the budget" : "FAILED: a frame went over the budget");
  return within ? 0 : 1;
}
