// What the window tests share: a window set up as main() sets it up, with
// message boxes, the file dialog, Exit and quitting recorded instead of shown
// or done, and a way to act between a run's steps.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTest>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/recording_observer.h"
#include "run/run_controller.h"
#include "ui/app_settings.h"
#include "ui/chart.h"
#include "ui/controls.h"
#include "ui/main_window.h"
#include "ui/about_dialog.h"

namespace allelon::ui::testing {

inline void SetUpTestApplication() {
  static bool done = false;
  if (done) return;
  done = true;
  SetUpApplication(*static_cast<QApplication*>(QCoreApplication::instance()));
}

// A control's own enabled state: what its handlers set, whatever its group box says.
inline bool OwnEnabled(const QWidget* w) { return !w->testAttribute(Qt::WA_ForceDisabled); }

struct Harness {
  std::unique_ptr<MainWindow> form;
  std::unique_ptr<AboutDialog> about;
  QStringList messages;
  QStringList dialog_answers;  // what the file dialog answers, one per Load
  std::vector<int> exit_codes;
  int quits = 0;
  std::vector<QUrl> opened;

  // Actions taken one per tick of the run's driver (before each step it may
  // take, and at each wake-up while paused), in order; when none is left the
  // ticks do nothing more.
  std::vector<std::function<void()>> tick_actions;
  std::size_t next_step = 0;

  // `make` builds the window when a test needs its own kind of it.
  explicit Harness(const char* seed = "1", const std::function<std::unique_ptr<MainWindow>()>& make = {}) {
    SetUpTestApplication();
    if (seed) qputenv("ALLELON_SEED", seed);
    form = make ? make() : std::make_unique<MainWindow>();
    about = std::make_unique<AboutDialog>(form.get());
    form->SetAboutBox(about.get());
    form->show_message = [this](const QString& text) { messages << text; };
    form->open_file_dialog = [this] { return dialog_answers.isEmpty() ? QString() : dialog_answers.takeFirst(); };
    form->exit_process = [this](int code) { exit_codes.push_back(code); };
    form->quit_application = [this] { ++quits; };
    form->open_url = [this](const QUrl& url) { opened.push_back(url); };
    form->on_tick = [this] {
      if (next_step < tick_actions.size()) tick_actions[next_step++]();
    };
    form->show();
  }
  ~Harness() {
    if (form) form->on_tick = nullptr;
  }

  MainWindow& f() { return *form; }
  RunController& run() { return form->run(); }
  bool StorePresent() { return form->run().state().store.present(); }

  void SetBox(QLineEdit* edit, const QString& text) { edit->setText(text); }
  void Draw() { form->drawButton->click(); }
  // Clicks start and lets the event loop drive the run until it has ended,
  // or waits paused with none of the test's actions left to take.
  void Start() {
    form->startButton->click();
    WaitForRun();
  }
  void WaitForRun() {
    QElapsedTimer waited;
    waited.start();
    while (form && form->RunGoing() && waited.elapsed() < 120000) {
      if (form->run().paused() && !form->run().step_requested() && next_step >= tick_actions.size()) break;
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    QCoreApplication::processEvents();
  }
  // Adds an action for the next tick; returns its index.
  std::size_t OnTick(std::function<void()> step) {
    tick_actions.push_back(std::move(step));
    return tick_actions.size() - 1;
  }
  // An action that waits: it does nothing until `ready` holds, then acts.
  void OnTickWhen(std::function<bool()> ready, std::function<void()> act) {
    tick_actions.push_back([this, ready = std::move(ready), act = std::move(act)] {
      if (!ready()) {
        --next_step;  // this action again at the next tick
        return;
      }
      act();
    });
  }
};

// The enabled states and stopButton's caption that the run-control table covers.
struct ControlStates {
  std::map<QString, bool> enabled;
  QString caption5;
  bool operator==(const ControlStates& o) const { return enabled == o.enabled && caption5 == o.caption5; }
};

inline const QStringList& TableControls() {
  static const QStringList names = {"drawButton",   "startButton",   "stopButton",   "stepButton",   "resetButton",
                                    "loadButton",   "saveButton",   "rangeGroup", "parameterGroup", "resultGroup",
                                    "sharingGroup", "selectionGroup", "methodGroup", "realCrossoverGroup", "realMutationGroup",
                                    "codingGroup", "functionGroup", "expressionEdit"};
  return names;
}

inline ControlStates TakeStates(MainWindow& form) {
  ControlStates s;
  for (const QString& name : TableControls()) {
    QWidget* w = form.findChild<QWidget*>(name);
    s.enabled[name] = w && OwnEnabled(w);
  }
  s.caption5 = form.stopButton->text();
  return s;
}

inline QString Describe(const ControlStates& s) {
  QStringList parts;
  for (const auto& [name, on] : s.enabled) parts << QStringLiteral("%1=%2").arg(name, on ? "on" : "off");
  parts << QStringLiteral("stopButton caption=\"%1\"").arg(s.caption5);
  return parts.join(QStringLiteral(", "));
}

inline QString Diff(const ControlStates& got, const ControlStates& want) {
  QStringList parts;
  for (const auto& [name, on] : want.enabled) {
    const auto it = got.enabled.find(name);
    if (it == got.enabled.end() || it->second != on)
      parts << QStringLiteral("%1 is %2, expected %3").arg(name, it != got.enabled.end() && it->second ? "on" : "off",
                                                          on ? "on" : "off");
  }
  if (got.caption5 != want.caption5)
    parts << QStringLiteral("stopButton reads \"%1\", expected \"%2\"").arg(got.caption5, want.caption5);
  return parts.join(QStringLiteral("; "));
}

// The final population of the run that `seed` gives the window's panel, made
// without the window.
inline std::vector<uint8_t> FinalBitsOf(const PanelSettings& panel, uint32_t seed) {
  RecordingObserver recording;
  RunController same(recording);
  same.SetSeedSource([seed] { return seed; });
  same.Draw(panel);
  same.Start();
  same.RunToEnd();
  return same.state().store.Bits;
}

}  // namespace allelon::ui::testing
