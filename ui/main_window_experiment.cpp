// The main window's side of experiments: the menu entry that opens the
// experiment window, and the way back from a run in its table to the panel.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <algorithm>

#include "ui/controls.h"
#include "ui/experiment_window.h"
#include "ui/main_window.h"

namespace allelon::ui {

void MainWindow::AddExperimentAction() {
  runMenu->addSeparator();
  experimentAction = runMenu->addAction(QStringLiteral("Experiment…"));
  experimentAction->setObjectName(QStringLiteral("experimentAction"));
  experimentAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
  connect(experimentAction, &QAction::triggered, this, &MainWindow::onExperimentTriggered);
}

void MainWindow::onExperimentTriggered() {
  if (!experiment_window_) experiment_window_ = new ExperimentWindow(*this, this);
  experiment_window_->show();
  experiment_window_->raise();
  experiment_window_->activateWindow();
}

void MainWindow::WritePanel(const PanelSettings& panel) {
  // The choices first, the method last, each as a click would make it, so
  // that their handlers leave the boxes enabled as after those clicks.
  codingGroup->SetItemIndex(static_cast<int>(panel.coding));
  functionGroup->SetItemIndex(static_cast<int>(panel.function));
  (panel.selection == SelectionMethod::Tournament ? tournamentRadio
   : panel.selection == SelectionMethod::Random   ? randomRadio
                                                  : rouletteRadio)
      ->setChecked(true);
  eliteCheck->setChecked(panel.elitism);
  sharingCheck->setChecked(panel.sharing);
  (panel.blx_crossover ? blxAlphaRadio : undxRadio)->setChecked(true);
  (panel.uniform_mutation ? uniformMutationRadio : normalMutationRadio)->setChecked(true);
  (panel.method == SearchMethod::SAHC   ? sahcRadio
   : panel.method == SearchMethod::NAHC ? nahcRadio
   : panel.method == SearchMethod::RMHC ? rmhcRadio
                                        : gaRadio)
      ->setChecked(true);
  // The texts, their numbers written with this window's decimal separator.
  const char separator = DecimalSeparator();
  for (int i = 0; i < kSettingCount; ++i) {
    const auto s = static_cast<Setting>(i);
    std::string text = panel.text(s);
    if (s != Setting::Expression && panel.decimal_separator != separator)
      std::replace(text.begin(), text.end(), panel.decimal_separator, separator);
    EditFor(s)->setText(QString::fromStdString(text));
  }
}

bool MainWindow::WatchRun(const PanelSettings& panel, uint32_t seed) {
  if (stepping_ || (run_.running() && !run_.paused())) {
    ShowMessage(QStringLiteral("A run is going: stop it first, then double-click the experiment's run again."));
    return false;
  }
  if (run_.running() || run_.state().store.present()) onResetClicked();
  WritePanel(panel);
  // The run is watched as the experiment made it, from a new generator: a
  // normal deviate kept by the window's last run would change it.
  run_.state().rng = RandomSource();
  DrawWithSeed(seed);
  return true;
}

}  // namespace allelon::ui
