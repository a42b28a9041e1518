// The main window's side of the landscape: the menu entry that opens the
// landscape window, and what it is told of the problem on the charts.
#include <QAction>
#include <QMenu>

#include "ui/landscape_window.h"
#include "ui/main_window.h"

namespace allelon::ui {

void MainWindow::AddLandscapeAction() {
  landscapeAction = runMenu->addAction(QStringLiteral("Landscape…"));
  landscapeAction->setObjectName(QStringLiteral("landscapeAction"));
  landscapeAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  connect(landscapeAction, &QAction::triggered, this, &MainWindow::onLandscapeTriggered);
}

void MainWindow::onLandscapeTriggered() {
  if (!landscape_window_) landscape_window_ = new LandscapeWindow(*this, this);
  landscape_window_->show();
  landscape_window_->raise();
  landscape_window_->activateWindow();
}

void MainWindow::NotifyLandscape(bool drawn) {
  if (!landscape_window_) return;
  if (drawn) {
    landscape_window_->ProblemChanged();
  } else {
    landscape_window_->ProblemCleared();
  }
}

void MainWindow::CloseLandscape() {
  if (!landscape_window_) return;
  landscape_window_->Stop();
  landscape_window_->close();
}

}  // namespace allelon::ui
