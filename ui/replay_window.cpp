#include "ui/replay_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPen>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "ui/chart.h"

namespace allelon::ui {

namespace {

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, const QString& tip) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QLatin1String(name));
  button->setToolTip(tip);
  button->setAutoDefault(false);
  return button;
}

}  // namespace

ReplayWindow::ReplayWindow(QWidget* parent, int64_t steps, bool passes)
    : QWidget(parent, Qt::Tool), steps_(std::clamp<int64_t>(steps, 1, INT_MAX)), passes_(passes) {
  setObjectName(QStringLiteral("replayWindow"));
  setWindowTitle(QStringLiteral("Replay"));
  setAttribute(Qt::WA_DeleteOnClose, false);

  stepSlider = new QSlider(Qt::Horizontal, this);
  stepSlider->setObjectName(QStringLiteral("stepSlider"));
  stepSlider->setRange(1, static_cast<int>(steps_));
  stepSlider->setPageStep(std::max(1, static_cast<int>(steps_ / 10)));
  stepSlider->setValue(static_cast<int>(steps_));
  stepSlider->setMinimumWidth(360);
  stepLabel = new QLabel(this);
  stepLabel->setObjectName(QStringLiteral("stepLabel"));
  stepLabel->setMinimumWidth(stepLabel->fontMetrics().horizontalAdvance(QStringLiteral("Generation 0000000 of 0000000")));

  bestLabel = new QLabel(this);
  bestLabel->setObjectName(QStringLiteral("bestLabel"));

  firstButton = MakeButton(this, "firstButton", QStringLiteral("|<"), QStringLiteral("First step (Home)"));
  previousButton = MakeButton(this, "previousButton", QStringLiteral("<"), QStringLiteral("Previous step (Left)"));
  playButton = MakeButton(this, "playButton", QStringLiteral("Play"), QStringLiteral("Play the steps forward at the Speed menu's beat"));
  nextButton = MakeButton(this, "nextButton", QStringLiteral(">"), QStringLiteral("Next step (Right)"));
  lastButton = MakeButton(this, "lastButton", QStringLiteral(">|"), QStringLiteral("Last step (End)"));
  for (QPushButton* b : {firstButton, previousButton, nextButton, lastButton}) b->setFixedWidth(36);
  playButton->setFixedWidth(64);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(firstButton);
  buttons->addWidget(previousButton);
  buttons->addWidget(playButton);
  buttons->addWidget(nextButton);
  buttons->addWidget(lastButton);
  buttons->addSpacing(12);
  buttons->addWidget(stepLabel, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(stepSlider);
  layout->addLayout(buttons);
  layout->addWidget(bestLabel);
  // The slider takes the keyboard: Left, Right, Home, End, Page Up and Down.
  stepSlider->setFocus();

  connect(stepSlider, &QSlider::valueChanged, this, [this](int value) {
    ShowCaption();
    if (show_step) show_step(value);
  });
  connect(firstButton, &QPushButton::clicked, this, [this] { SetStep(1); });
  connect(previousButton, &QPushButton::clicked, this, [this] { SetStep(Step() - 1); });
  connect(nextButton, &QPushButton::clicked, this, [this] { SetStep(Step() + 1); });
  connect(lastButton, &QPushButton::clicked, this, [this] { SetStep(steps_); });
  connect(playButton, &QPushButton::clicked, this, [this] { Playing() ? Pause() : Play(); });
  connect(&play_timer_, &QTimer::timeout, this, &ReplayWindow::PlayNext);
  connect(&make_timer_, &QTimer::timeout, this, [this] {
    if (!make_ahead || make_ahead()) make_timer_.stop();
  });
  ShowCaption();
}

int64_t ReplayWindow::Step() const { return stepSlider->value(); }

void ReplayWindow::SetStep(int64_t step) { stepSlider->setValue(static_cast<int>(std::clamp<int64_t>(step, 1, steps_))); }

void ReplayWindow::ShowCaption() {
  stepLabel->setText(QStringLiteral("%1 %2 of %3").arg(passes_ ? QStringLiteral("Pass") : QStringLiteral("Generation")).arg(Step()).arg(steps_));
}

namespace {

// "As fast as possible" plays at about 30 steps a second: faster would
// only skip frames the screen never shows.
int PlayBeat(const std::function<int()>& interval) {
  const int ms = interval ? interval() : 0;
  return ms > 0 ? ms : 33;
}

}  // namespace

void ReplayWindow::Play() {
  if (Step() >= steps_) SetStep(1);
  playButton->setText(QStringLiteral("Pause"));
  play_timer_.start(PlayBeat(play_interval_ms));
}

void ReplayWindow::Pause() {
  play_timer_.stop();
  playButton->setText(QStringLiteral("Play"));
}

void ReplayWindow::PlayNext() {
  if (Step() >= steps_) {
    Pause();
    return;
  }
  SetStep(Step() + 1);
  if (Step() >= steps_) {
    Pause();
    return;
  }
  const int beat = PlayBeat(play_interval_ms);  // the Speed menu may have changed meanwhile
  if (play_timer_.interval() != beat) play_timer_.start(beat);
}

void ReplayWindow::closeEvent(QCloseEvent* event) {
  Pause();
  StopMaking();
  event->accept();
  if (closed) closed();
}

// --- The history chart's cursor ---------------------------------------------

ReplayCursor::ReplayCursor(ChartView* chart) : chart_(chart), line_(new QGraphicsLineItem(chart->chart())) {
  // Orange, in none of the lines' colours, and wide enough to be seen over them.
  QPen pen(QColor(255, 128, 0));
  pen.setWidth(2);
  pen.setDashPattern({3, 2});
  line_->setPen(pen);
  line_->setZValue(1000);  // over the lines and their points
  line_->hide();
  connect(chart->chart(), &QChart::plotAreaChanged, this, &ReplayCursor::Place);
  connect(chart->AxisX(), &QValueAxis::rangeChanged, this, &ReplayCursor::Place);
  connect(chart->AxisY(), &QValueAxis::rangeChanged, this, &ReplayCursor::Place);
}

ReplayCursor::~ReplayCursor() { delete line_; }

void ReplayCursor::SetStep(std::optional<double> step) {
  step_ = step;
  Place();
}

void ReplayCursor::Place() {
  if (!step_ || chart_->SeriesCount() == 0) {
    line_->hide();
    return;
  }
  QChart* chart = chart_->chart();
  const QRectF plot = chart->plotArea();
  const double x = chart->mapToPosition(QPointF(*step_, chart_->AxisY()->min()), chart_->LineSeries(0)).x();
  // Off the axes (zoomed or scrolled away) the cursor is not drawn.
  if (!(x >= plot.left() - 0.5 && x <= plot.right() + 0.5)) {
    line_->hide();
    return;
  }
  line_->setLine(QLineF(x, plot.top(), x, plot.bottom()));
  line_->show();
}

QLineF ReplayCursor::Line() const { return line_->isVisible() ? line_->line() : QLineF(); }

bool ReplayCursor::Shown() const { return line_->isVisible(); }

}  // namespace allelon::ui
