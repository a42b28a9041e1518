// Notes on settings whose result is defined but may surprise (run/setting_notes.h),
// shown in the status bar, with the boxes they are about tinted and given
// the note as their tool tip. The run is never changed by them.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStatusBar>

#include "ui/controls.h"
#include "ui/main_window.h"

namespace allelon::ui {

namespace {

const QColor kNotedBox(255, 244, 190);

}  // namespace

void MainWindow::BuildNotes() {
  settingNotesLabel = new QLabel(this);
  settingNotesLabel->setObjectName(QStringLiteral("settingNotesLabel"));
  settingNotesLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  statusBar()->addWidget(settingNotesLabel, 1);
  settingNotesLabel->hide();
  // Typing is not slowed down: the notes follow a moment after the last key.
  notes_timer_.setSingleShot(true);
  notes_timer_.setInterval(250);
  connect(&notes_timer_, &QTimer::timeout, this, &MainWindow::UpdateSettingNotes);
  for (QLineEdit* edit : edits_)
    connect(edit, &QLineEdit::textChanged, this, [this] { notes_timer_.start(); });
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{rouletteRadio, tournamentRadio, randomRadio, gaRadio, sahcRadio, nahcRadio, rmhcRadio,
                                                                     eliteCheck, sharingCheck})
    connect(b, &QAbstractButton::toggled, this, [this] { notes_timer_.start(); });
  connect(codingGroup, &ChoiceGroup::Click, this, [this] { notes_timer_.start(); });
  connect(functionGroup, &ChoiceGroup::Click, this, [this] { notes_timer_.start(); });
}

void MainWindow::UpdateSettingNotes() {
  notes_timer_.stop();
  std::vector<SettingNote> notes;
  try {
    notes = SettingNotes(RunPanel());
  } catch (...) {
    // A note that cannot be worked out is left out; draw reports real faults.
  }
  if (notes == notes_shown_) return;
  notes_shown_ = std::move(notes);
  std::array<QString, kSettingCount> tips;
  QStringList texts;
  for (const SettingNote& note : notes_shown_) {
    const QString text = QString::fromStdString(note.text);
    QString& tip = tips[static_cast<std::size_t>(note.setting)];
    tip += (tip.isEmpty() ? QString() : QStringLiteral("\n")) + text;
    texts << text;
  }
  for (int i = 0; i < kSettingCount; ++i) {
    QLineEdit* edit = edits_[static_cast<std::size_t>(i)];
    edit->setToolTip(tips[static_cast<std::size_t>(i)]);
    if (tips[static_cast<std::size_t>(i)].isEmpty()) {
      edit->setPalette(QPalette());
    } else {
      QPalette tinted = edit->palette();
      tinted.setColor(QPalette::Base, kNotedBox);
      edit->setPalette(tinted);
    }
  }
  const QString all = texts.isEmpty() ? QString() : QStringLiteral("Note: ") + texts.join(QStringLiteral("; "));
  settingNotesLabel->setText(all);
  settingNotesLabel->setToolTip(texts.join(QStringLiteral("\n")));
  // Shown only with a note, so that the draw's note has the whole bar otherwise.
  settingNotesLabel->setVisible(!all.isEmpty());
  ShowOffsetNote();
}

}  // namespace allelon::ui
