// The window's speed with live drawing, measured on the real window
// (offscreen unless QT_QPA_PLATFORM says otherwise):
//   - generations per second of a default GA run at PopSize 30 and 10000,
//     beside the batch runner's figure for the same settings;
//   - the time from a click on stop, queued at a random moment of a run, to
//     the pause: the click waits in the event queue for the step under way.
//
//   allelon_gui_bench [--quick] [--generation-view]
//
// --generation-view measures the runs with the Generation view open.
#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "core/recording_observer.h"
#include "run/run_controller.h"
#include "ui/app_settings.h"
#include "ui/main_window.h"

using namespace allelon;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Lets the window's event loop drive its run until the run has ended.
void WaitForRunEnd(ui::MainWindow& form) {
  while (form.RunGoing()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

struct Figures {
  double window_gps = 0;
  double batch_gps = 0;
  long flushes = 0;
};

bool generation_view = false;

Figures GenerationsPerSecond(int pop, int generations) {
  Figures out;
  {
    ui::MainWindow form;
    form.show();
    if (generation_view) form.findChild<QAction*>(QStringLiteral("generationAction"))->trigger();
    QCoreApplication::processEvents();
    form.populationSizeEdit->setText(QString::number(pop));
    form.generationsEdit->setText(QString::number(generations));
    form.drawButton->click();
    const auto t0 = Clock::now();
    form.startButton->click();
    WaitForRunEnd(form);
    out.window_gps = generations / Seconds(Clock::now() - t0);
  }
  {
    // What allelon-batch does: a recording observer, the population counted only.
    PanelSettings panel;
    panel.text(Setting::PopulationSize) = std::to_string(pop);
    panel.text(Setting::Generations) = std::to_string(generations);
    RecordingObserver recording;
    recording.keep_population = false;
    RunController run(recording);
    run.SetSeedSource([] { return 1u; });
    run.Draw(panel);
    const auto t0 = Clock::now();
    run.Start();
    run.RunToEnd();
    out.batch_gps = generations / Seconds(Clock::now() - t0);
  }
  return out;
}

struct Latency {
  double median_ms = 0;
  double max_ms = 0;
};

Latency StopToPause(int pop, int trials) {
  ui::MainWindow form;
  form.show();
  QCoreApplication::processEvents();
  form.populationSizeEdit->setText(QString::number(pop));
  form.generationsEdit->setText(QStringLiteral("1000000"));

  std::vector<double> ms;
  std::mt19937 random(7);
  std::atomic<long long> clicked_at{0};
  long long paused_at = 0;
  // Runs after the window's own handler of the click.
  QObject::connect(form.stopButton, &QPushButton::clicked, &form, [&] {
    if (form.run().paused() && paused_at == 0) paused_at = Clock::now().time_since_epoch().count();
  });
  for (int t = 0; t < trials; ++t) {
    form.drawButton->click();
    clicked_at = 0;
    paused_at = 0;
    const int delay_ms = 150 + static_cast<int>(random() % 200);
    QPushButton* stop = form.stopButton;
    // The click is queued from another thread as a user's arrives: only the
    // posting happens there (making a mouse event touches the pointing
    // device's state, which belongs to the window's thread).
    std::thread clicker([&, delay_ms, stop] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      clicked_at = Clock::now().time_since_epoch().count();
      QMetaObject::invokeMethod(stop, [stop] { stop->click(); }, Qt::QueuedConnection);
    });
    // Once paused, Reset ends the run at the driver's next tick.
    form.on_tick = [&] {
      if (paused_at != 0 && form.run().paused() && form.resetButton->isEnabled()) form.resetButton->click();
    };
    form.startButton->click();
    WaitForRunEnd(form);
    clicker.join();
    form.on_tick = nullptr;
    if (paused_at != 0 && clicked_at != 0) ms.push_back((paused_at - clicked_at) / 1e6);
    if (!form.drawButton->isEnabled()) form.resetButton->click();
  }
  Latency out;
  if (ms.empty()) return out;
  std::sort(ms.begin(), ms.end());
  out.median_ms = ms[ms.size() / 2];
  out.max_ms = ms.back();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("ALLELON_SEED", "1");
  bool quick = false;
  for (int k = 1; k < argc; ++k) {
    quick = quick || std::strcmp(argv[k], "--quick") == 0;
    generation_view = generation_view || std::strcmp(argv[k], "--generation-view") == 0;
  }
  QApplication app(argc, argv);
  ui::SetUpApplication(app);

  std::printf("%-34s %14s %14s\n", "default GA run", "window gen/s", "batch gen/s");
  for (auto [pop, generations] : {std::pair{30, quick ? 1000 : 5000}, {10000, quick ? 20 : 100}}) {
    const Figures f = GenerationsPerSecond(pop, generations);
    std::printf("PopSize %-6d Generations %-8d %14.1f %14.1f\n", pop, generations, f.window_gps, f.batch_gps);
    std::fflush(stdout);
  }
  std::printf("\n%-34s %14s %14s\n", "stop click to pause", "median ms", "max ms");
  for (int pop : {30, 10000}) {
    const Latency l = StopToPause(pop, quick ? 5 : 15);
    std::printf("PopSize %-26d %14.2f %14.2f\n", pop, l.median_ms, l.max_ms);
    std::fflush(stdout);
  }
  return 0;
}
