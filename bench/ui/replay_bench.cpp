// Replay's speed and memory on the real window (offscreen unless
// QT_QPA_PLATFORM says otherwise): a GA run of PopSize x Generations is made
// live, "Replay…" opened, and 50 random steps shown one after another, each
// with both charts painted (into a picture of each, as the screen would).
// Prints the time to open the replay (showing the last step), the time until
// the window has made the run again from its event loop (keeping keyframes
// and frames), the frames per second of the scrub, and the bytes the
// timeline keeps.
//
//   allelon_replay_bench [POP [GENERATIONS [CAP_MB...]]]   (10000 1000 64 16 4)
#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "ui/app_settings.h"
#include "ui/chart.h"
#include "ui/main_window.h"

using namespace allelon;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Scrub(int pop, int generations, std::size_t cap_bytes) {
  ui::MainWindow form;
  form.replay_cap_bytes = cap_bytes;
  form.show();
  QCoreApplication::processEvents();
  form.populationSizeEdit->setText(QString::number(pop));
  form.generationsEdit->setText(QString::number(generations));
  form.drawButton->click();
  const auto t0 = Clock::now();
  form.startButton->click();
  while (form.RunGoing()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  const double live_ms = Ms(Clock::now() - t0);

  const auto t1 = Clock::now();
  form.replayAction->trigger();
  (void)form.functionChart->grab();
  (void)form.historyChart->grab();
  const double open_ms = Ms(Clock::now() - t1);
  ui::ReplayWindow* replay = form.Replay();
  if (!replay) {
    std::printf("the replay did not open\n");
    return;
  }
  // The window makes the run again from its event loop, a slice at a time.
  while (replay->Making()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  const double ready_ms = Ms(Clock::now() - t1);

  std::mt19937 random(11);
  std::vector<double> ms;
  const auto t2 = Clock::now();
  for (int k = 0; k < 50; ++k) {
    const int64_t step = 1 + static_cast<int64_t>(random() % static_cast<unsigned>(form.StepsMade()));
    const auto s = Clock::now();
    replay->SetStep(step);
    (void)form.functionChart->grab();
    (void)form.historyChart->grab();
    QCoreApplication::processEvents();
    ms.push_back(Ms(Clock::now() - s));
  }
  const double total_ms = Ms(Clock::now() - t2);
  std::sort(ms.begin(), ms.end());
  const RunTimeline* t = form.Timeline();
  std::printf("%-6d %-6d %7zu MB %9.0f %9.1f %9.0f %8.1f %9.1f %9.1f %10.1f %8zu %6zu %4lld\n", pop, generations, cap_bytes >> 20, live_ms, open_ms, ready_ms,
              50 / (total_ms / 1000), ms[ms.size() / 2], ms.back(), t->BytesKept() / 1048576.0, t->frames_kept(), t->keyframes_kept(),
              static_cast<long long>(t->keyframe_interval()));
  std::fflush(stdout);
  replay->close();
  form.resetButton->click();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("ALLELON_SEED", "1");
  QApplication app(argc, argv);
  ui::SetUpApplication(app);
  const int pop = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int generations = argc > 2 ? std::atoi(argv[2]) : 1000;
  std::vector<std::size_t> caps;
  for (int i = 3; i < argc; ++i) caps.push_back(static_cast<std::size_t>(std::atoll(argv[i])) << 20);
  if (caps.empty()) caps = {std::size_t{64} << 20, std::size_t{16} << 20, std::size_t{4} << 20};
  std::printf("%-6s %-6s %10s %9s %9s %9s %8s %9s %9s %10s %8s %6s %4s\n", "pop", "gens", "cap", "live ms", "open ms", "ready ms", "frames/s", "median ms",
              "max ms", "kept MB", "frames", "keys", "K");
  for (std::size_t cap : caps) Scrub(pop, generations, cap);
  return 0;
}
