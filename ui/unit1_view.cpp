// The main window as the simulator's panel and view.
//
// The searches write series points, label texts and progress into a model
// here; the widgets are brought up to date from it at most once a frame
// (FlushDisplay), in bulk. A run thus costs the same whether it writes ten
// points or ten thousand per generation between two frames, and the window
// always shows the state of the last generation once the run waits or ends.
#include <QCheckBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QRadioButton>
#include <algorithm>
#include <cmath>

#include "ui/chart.h"
#include "ui/controls.h"
#include "ui/unit1.h"

namespace allelon::ui {

namespace {

// Frame interval of the display while a run goes: at most about 60 updates a second.
constexpr int kFrameMs = 16;

int Index(Series s) { return static_cast<int>(s); }
bool IsPointSeries(Series s) { return s == Series::Series2 || s == Series::Series4; }

}  // namespace

// --- SimulatorPanel ---------------------------------------------------------

std::string TForm1::EditText(int box) const {
  const QLineEdit* edit = EditBox(box);
  return edit ? edit->text().toStdString() : std::string();
}

void TForm1::SetEditText(int box, const std::string& text) {
  if (QLineEdit* edit = EditBox(box)) {
    edit->setText(QString::fromStdString(text));
    edit->setCursorPosition(0);  // a long number shows its first digits
  }
}

Coding TForm1::CodingChoice() const {
  switch (RadioGroup2->ItemIndex()) {
    case 1:
      return Coding::Gray;
    case 2:
      return Coding::Real;
    default:
      return Coding::Binary;
  }
}

FunctionChoice TForm1::Function() const {
  switch (RadioGroup4->ItemIndex()) {
    case 1:
      return FunctionChoice::Multimodal1;
    case 2:
      return FunctionChoice::Multimodal2;
    default:
      return FunctionChoice::Input;
  }
}

SearchMethod TForm1::Method() const {
  if (RadioButton5->isChecked()) return SearchMethod::SAHC;
  if (RadioButton6->isChecked()) return SearchMethod::NAHC;
  if (RadioButton7->isChecked()) return SearchMethod::RMHC;
  return SearchMethod::GA;
}

SelectionMethod TForm1::Selection() const {
  if (RadioButton2->isChecked()) return SelectionMethod::Tournament;
  if (RadioButton3->isChecked()) return SelectionMethod::Random;
  return SelectionMethod::Roulette;
}

bool TForm1::EliteStrategy() const { return CheckBox1->isChecked(); }
bool TForm1::Sharing() const { return CheckBox2->isChecked(); }
bool TForm1::BlxAlphaChosen() const { return RadioButton8->isChecked(); }
bool TForm1::UniformMutation() const { return RadioButton10->isChecked(); }

char TForm1::DecimalSeparator() const {
  // The conversions work on single bytes; a locale whose separator is not a
  // single ASCII character falls back to the point.
  const QString point = QLocale().decimalPoint();
  if (point.size() == 1 && point[0].unicode() < 128) return static_cast<char>(point[0].unicode());
  return '.';
}

// --- SimulatorView ----------------------------------------------------------

void TForm1::ScheduleFlush() {
  if (flush_pending_) return;
  flush_pending_ = true;
  const qint64 since = since_flush_.elapsed();
  flush_timer_.start(since >= kFrameMs ? 0 : static_cast<int>(kFrameMs - since));
}

void TForm1::ClearSeries(Series s) {
  const int i = Index(s);
  if (IsPointSeries(s)) {
    point_series_[i].clear();
  } else {
    line_series_[i].Clear();
  }
  series_dirty_[i] = true;
  ScheduleFlush();
}

void TForm1::AddPoint(Series s, double x, double y) {
  const int i = Index(s);
  // The population's stars all look alike, so their order on the chart
  // cannot be seen: they are kept as added, which makes a generation of ten
  // thousand points cost ten thousand appends rather than sorted inserts.
  if (IsPointSeries(s)) {
    point_series_[i].push_back({x, y});
  } else {
    line_series_[i].Add(x, y);
  }
  series_dirty_[i] = true;
  ScheduleFlush();
}

void TForm1::AddPoints(Series s, const float* x, const float* y, int n) {
  const int i = Index(s);
  if (!IsPointSeries(s) || n <= 0) {
    SimulatorView::AddPoints(s, x, y, n);
    return;
  }
  auto& points = point_series_[i];
  points.reserve(points.size() + static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) points.push_back({x[k], y[k]});
  series_dirty_[i] = true;
  ScheduleFlush();
}

double TForm1::SeriesMinY(Series s) const {
  const int i = Index(s);
  if (!IsPointSeries(s)) return line_series_[i].MinY();
  bool any = false;
  double m = 0;
  for (const SeriesPoint& p : point_series_[i]) {
    if (std::isnan(p.y)) continue;
    if (!any || p.y < m) m = p.y;
    any = true;
  }
  return m;
}

std::vector<SeriesPoint> TForm1::SeriesPoints(Series s) const {
  const int i = Index(s);
  if (!IsPointSeries(s)) return line_series_[i].points();
  SeriesData ordered;
  for (const SeriesPoint& p : point_series_[i]) ordered.Add(p.x, p.y);
  return ordered.points();
}

std::size_t TForm1::SeriesSize(Series s) const {
  const int i = Index(s);
  return IsPointSeries(s) ? point_series_[i].size() : line_series_[i].size();
}

void TForm1::ResetHistoryScale() {
  // The left axis is automatic: with its range emptied the next drawing
  // takes it from the points again, which is what resetting the zoom does.
  Chart2->ResetZoom();
}

void TForm1::ResetChartZoom(Chart c) { (c == Chart::Chart1 ? Chart1 : Chart2)->ResetZoom(); }

void TForm1::SetLabelText(ResultLabel label, const std::string& text) {
  labels_[static_cast<int>(label)] = text;
  labels_dirty_ = true;
  ScheduleFlush();
}

void TForm1::SetProgressMax(int value) {
  progress_.maximum = value;
  progress_dirty_ = true;
  ScheduleFlush();
}

void TForm1::SetProgressPosition(int value) {
  progress_.position = value;
  progress_dirty_ = true;
  ScheduleFlush();
}

void TForm1::SetProgressStep(int value) { progress_.step = value; }

void TForm1::ProgressStepIt() {
  progress_.StepIt();
  progress_dirty_ = true;
  ScheduleFlush();
}

void TForm1::PumpEvents() {
  ++pumps_;
  if (on_pump) on_pump();
  // A paused run calls this in a loop until the user acts; sleeping until
  // the next event (a click, a timer, a repaint) instead of spinning keeps
  // the machine idle. A wake-up timer bounds the sleep.
  const bool waiting = sim_.Paused && !sim_.StepRequested && !sim_.RunFinished;
  if (waiting) {
    if (flush_pending_) FlushDisplay();
    if (!pause_heartbeat_.isActive()) pause_heartbeat_.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  } else {
    if (pause_heartbeat_.isActive()) pause_heartbeat_.stop();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

void TForm1::RepaintWindow() {
  // The labels and charts are brought up to date once a frame; painting
  // more often than the screen shows would only slow the run down.
  if (since_flush_.elapsed() >= kFrameMs) FlushDisplay();
}

void TForm1::FlushDisplay() {
  flush_pending_ = false;
  flush_timer_.stop();
  since_flush_.restart();

  if (labels_dirty_) {
    labels_dirty_ = false;
    Label10->setText(QString::fromStdString(labels_[0]));
    Label11->setText(QString::fromStdString(labels_[1]));
    Label13->setText(QString::fromStdString(labels_[2]));
  }
  if (progress_dirty_) {
    progress_dirty_ = false;
    // A maximum of 0 would turn the bar into a busy indicator.
    const int maximum = std::max(progress_.maximum, 1);
    ProgressBar1->setRange(0, maximum);
    ProgressBar1->setValue(std::clamp(progress_.position, 0, maximum));
  }

  bool chart1 = false, chart2 = false;
  for (Series s : {Series::Series1, Series::Series2, Series::Series4, Series::Series3, Series::Series5}) {
    const int i = Index(s);
    if (!series_dirty_[i]) continue;
    series_dirty_[i] = false;
    switch (s) {
      case Series::Series1:
        Chart1->SetPoints(0, line_series_[i].points());
        chart1 = true;
        break;
      case Series::Series2:
        Chart1->SetPoints(1, point_series_[i]);
        chart1 = true;
        break;
      case Series::Series4:
        Chart1->SetPoints(2, point_series_[i]);
        chart1 = true;
        break;
      case Series::Series3:
        Chart2->SetPoints(0, line_series_[i].points());
        chart2 = true;
        break;
      case Series::Series5:
        Chart2->SetPoints(1, line_series_[i].points());
        chart2 = true;
        break;
    }
  }
  if (chart1) Chart1->Rescale();
  if (chart2) Chart2->Rescale();
}

}  // namespace allelon::ui
