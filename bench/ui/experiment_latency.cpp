// The main window's event-loop latency while the experiment window runs an
// experiment of the default settings (10,000 runs unless given): a 5 ms timer
// in the main thread records how late each of its ticks fires, and the
// figures (p50, p99, max) are printed with the experiment's run rate.
// The window shows a run meanwhile, as a user would watch one.
//
//   allelon_experiment_latency [RUNS] [--idle] [--sorted]
//     --idle: the main window runs nothing; --sorted: the table is sorted by
//     best value while the rows come in.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ui/app_settings.h"
#include "ui/experiment_window.h"
#include "ui/main_window.h"

using namespace allelon;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ui::SetUpApplication(app);
  const QString runs = argc > 1 ? QString::fromLatin1(argv[1]) : QStringLiteral("10000");
  bool idle = false, sorted = false;
  for (int i = 2; i < argc; ++i) {
    idle = idle || std::strcmp(argv[i], "--idle") == 0;
    sorted = sorted || std::strcmp(argv[i], "--sorted") == 0;
  }

  ui::MainWindow form;
  form.show_message = [](const QString& text) { std::fprintf(stderr, "message: %s\n", qPrintable(text)); };
  form.show();
  form.experimentAction->trigger();
  ui::ExperimentWindow& x = *form.Experiment();
  x.show_message = form.show_message;
  x.runsEdit->setText(runs);
  if (sorted) x.table->sortByColumn(3, Qt::DescendingOrder);
  QCoreApplication::processEvents();

  std::vector<double> late_ms;
  QElapsedTimer clock;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(5);
  qint64 due = 0;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    late_ms.push_back(std::max<qint64>(0, now - due) / 1e6);
    due = now + 5'000'000;
  });

  QElapsedTimer took;
  took.start();
  clock.start();
  due = clock.nsecsElapsed() + 5'000'000;
  tick.start();
  x.startButton->click();
  // Meanwhile the main window draws and runs a GA of its own, slowly.
  if (!idle) {
    form.generationsEdit->setText(QStringLiteral("100000"));
    form.onSpeedChosen(1);
    form.drawButton->click();
    form.startButton->click();
  }
  while (x.Running()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  tick.stop();
  const double seconds = took.elapsed() / 1000.0;
  if (form.RunGoing()) form.stopButton->click();

  std::sort(late_ms.begin(), late_ms.end());
  auto at = [&](double p) { return late_ms.empty() ? 0.0 : late_ms[static_cast<std::size_t>(p * (late_ms.size() - 1))]; };
  std::printf("experiment: %lld runs in %.1f s (%.0f runs/s), %s\n", static_cast<long long>(x.Records().size()), seconds,
              x.Records().size() / seconds, qPrintable(x.countLabel->text()));
  std::printf("main thread 5 ms timer, %zu ticks: late by p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", late_ms.size(), at(0.5),
              at(0.99), late_ms.empty() ? 0.0 : late_ms.back());
  return 0;
}
