#include "ui/landscape_window.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#include "core/decoding.h"
#include "core/objective.h"
#include "experiment/usable_cores.h"
#include "ui/app_settings.h"
#include "ui/main_window.h"

namespace allelon::ui {

using landscape::Figures;
using landscape::Landscape;
using landscape::Neighbourhood;

// --- The work --------------------------------------------------------------------

struct LandscapeWindow::Job {
  uint64_t ticket = 0;
  ProblemSettings problem;
  std::atomic<bool> cancel{false};
  std::atomic<double> progress{0};
  std::thread thread;
  std::optional<Landscape> result;
  std::array<LandscapePicture, 3> pictures;
  QString error;
  bool cancelled = false;
};

namespace {

// The markers of one neighbourhood: per pixel column of the band the highest
// optimum, and every global optimum's column once.
LandscapePicture Picture(const Landscape& l, Neighbourhood nb, uint32_t columns) {
  LandscapePicture p;
  const Figures& f = l.of(nb);
  p.band = f.band;
  const uint64_t n = l.points;
  auto column = [&](uint32_t point) { return static_cast<uint32_t>(uint64_t{point} * columns / n); };
  std::vector<int64_t> best(columns, -1), global(columns, -1);
  for (std::size_t i = 0; i < f.optima.size(); ++i) {
    const landscape::LocalOptimum& o = f.optima[i];
    const uint32_t c = column(o.point);
    if (o.f == f.f_opt) {
      if (global[c] < 0) global[c] = static_cast<int64_t>(i);
    } else if (best[c] < 0 || o.f > f.optima[static_cast<std::size_t>(best[c])].f) {
      best[c] = static_cast<int64_t>(i);
    }
  }
  for (uint32_t c = 0; c < columns; ++c) {
    for (int64_t i : {best[c], global[c]}) {
      if (i < 0) continue;
      const landscape::LocalOptimum& o = f.optima[static_cast<std::size_t>(i)];
      p.optima.push_back({o.x, o.f, static_cast<uint32_t>(i), o.strict, o.f == f.f_opt});
    }
  }
  return p;
}

// The optima under binary that Gray has not, one per column at most.
std::vector<LandscapePicture::Marker> Cliffs(const Landscape& l, uint32_t columns) {
  const auto& binary = l.of(Neighbourhood::Binary).optima;
  const auto& gray = l.of(Neighbourhood::Gray).optima;
  std::vector<LandscapePicture::Marker> out;
  std::vector<char> taken(columns, 0);
  std::size_t g = 0;
  for (std::size_t i = 0; i < binary.size(); ++i) {
    while (g < gray.size() && gray[g].point < binary[i].point) ++g;
    if (g < gray.size() && gray[g].point == binary[i].point) continue;
    const auto c = static_cast<uint32_t>(uint64_t{binary[i].point} * columns / l.points);
    if (taken[c]) continue;
    taken[c] = 1;
    out.push_back({binary[i].x, binary[i].f, static_cast<uint32_t>(i), binary[i].strict, false});
  }
  return out;
}

QString Percent(double share) {
  const double p = share * 100;
  if (p == 0 || p >= 1) return QStringLiteral("%1 %").arg(p, 0, 'f', 0);
  return QStringLiteral("%1 %").arg(p, 0, 'g', 2);
}

QString Number(double v, int digits = 4) {
  if (std::isnan(v)) return QStringLiteral("—");
  if (std::isinf(v)) return v > 0 ? QStringLiteral("∞") : QStringLiteral("−∞");
  return QString::number(v, 'g', digits);
}

QString Optima(uint64_t count) {
  return QStringLiteral("%1 local optim%2").arg(count).arg(count == 1 ? QStringLiteral("um") : QStringLiteral("a"));
}

QString Exact(double v) {
  if (std::isnan(v)) return QStringLiteral("nan");
  if (std::isinf(v)) return v > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
  return QString::number(v, 'g', 17);
}

}  // namespace

// --- The view --------------------------------------------------------------------

LandscapeView::LandscapeView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("landscapeView"));
  setMinimumSize(480, 240);
  setAutoFillBackground(true);
}

void LandscapeView::ShowText(const QString& text) {
  text_ = text;
  landscape_ = nullptr;
  picture_ = nullptr;
  update();
}

void LandscapeView::Show(const Landscape& l, const LandscapePicture& picture, float x_first, float x_last) {
  text_.clear();
  landscape_ = &l;
  picture_ = &picture;
  x_first_ = x_first;
  x_last_ = x_last;
  update();
}

QColor LandscapeView::Colour(uint32_t index) {
  // Twelve colours a reader tells apart, none of them the curve's black or
  // the cliffs' red.
  static const QColor kColours[] = {
      QColor(31, 119, 180),  QColor(255, 127, 14),  QColor(44, 160, 44),   QColor(148, 103, 189),
      QColor(140, 86, 75),   QColor(227, 119, 194), QColor(127, 127, 127), QColor(188, 189, 34),
      QColor(23, 190, 207),  QColor(174, 199, 232), QColor(255, 187, 120), QColor(152, 223, 138)};
  return kColours[index % 12];
}

void LandscapeView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  if (!landscape_) {
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect().adjusted(20, 20, -20, -20), Qt::AlignCenter | Qt::TextWordWrap, text_);
    return;
  }
  const Landscape& l = *landscape_;
  const QFontMetrics fm(font());
  const int band_height = 16;
  const QRect plot(fm.horizontalAdvance(QStringLiteral("-0000.00")) + 12, 10,
                   width() - fm.horizontalAdvance(QStringLiteral("-0000.00")) - 44,
                   height() - 10 - band_height - fm.height() * 2 - 12);
  if (plot.width() < 20 || plot.height() < 20) return;
  const QRect band(plot.left(), plot.bottom() + 4, plot.width(), band_height);

  // The value range of the curve.
  float lo = INFINITY, hi = -INFINITY;
  for (std::size_t c = 0; c < l.column_low.size(); ++c) {
    if (std::isnan(l.column_low[c])) continue;
    lo = std::min(lo, l.column_low[c]);
    hi = std::max(hi, l.column_high[c]);
  }
  if (!(lo <= hi) || !std::isfinite(lo) || !std::isfinite(hi)) {
    lo = 0;
    hi = 1;
  }
  if (lo == hi) {
    lo -= 1;
    hi += 1;
  }
  const double pad = (static_cast<double>(hi) - lo) * 0.06;
  const double y0 = lo - pad, y1 = hi + pad;
  auto py = [&](double f) { return plot.bottom() - (f - y0) / (y1 - y0) * plot.height(); };
  const double span = static_cast<double>(x_last_) - x_first_;
  auto px = [&](double x) {
    return span == 0 ? plot.center().x() : plot.left() + (x - x_first_) / span * plot.width();
  };
  const int columns = static_cast<int>(l.column_low.size());
  auto column_x = [&](int c) { return plot.left() + (c + 0.5) * plot.width() / columns; };

  // Frame, axes' numbers.
  painter.setPen(QColor(160, 160, 160));
  painter.drawRect(plot);
  painter.setPen(palette().color(QPalette::WindowText));
  for (int i = 0; i <= 4; ++i) {
    const double f = y0 + (y1 - y0) * i / 4;
    const int y = static_cast<int>(std::lround(py(f)));
    painter.drawText(QRect(0, y - fm.height() / 2, plot.left() - 6, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                     QString::number(f, 'g', 5));
  }
  for (int i = 0; i <= 4; ++i) {
    const double x = x_first_ + span * i / 4;
    const int xpix = static_cast<int>(std::lround(px(x)));
    painter.drawText(QRect(xpix - 60, band.bottom() + 4, 120, fm.height()), Qt::AlignHCenter | Qt::AlignTop,
                     QString::number(x, 'g', 6));
  }
  painter.drawText(QRect(plot.left(), band.bottom() + 4 + fm.height(), plot.width(), fm.height()), Qt::AlignHCenter,
                   QStringLiteral("x"));

  // The band: each column in the colour of the optimum most climbs there reach.
  if (picture_) {
    const std::vector<uint32_t>& b = picture_->band;
    for (int c = 0; c < static_cast<int>(b.size()); ++c) {
      const int x0 = plot.left() + static_cast<int>(static_cast<int64_t>(c) * plot.width() / static_cast<int>(b.size()));
      const int x1 = plot.left() + static_cast<int>(static_cast<int64_t>(c + 1) * plot.width() / static_cast<int>(b.size()));
      painter.fillRect(QRect(x0, band.top(), std::max(1, x1 - x0), band.height()),
                       b[static_cast<std::size_t>(c)] == landscape::kNoOptimum ? QColor(225, 225, 225)
                                                                               : Colour(b[static_cast<std::size_t>(c)]));
    }
  }

  // The curve: each column's middle joined to the next one's, and a stroke
  // from its lowest to its highest value where it holds more than one.
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(Qt::black, 1.2));
  QPointF previous;
  bool joined = false;
  for (int c = 0; c < columns; ++c) {
    const float clo = l.column_low[static_cast<std::size_t>(c)], chi = l.column_high[static_cast<std::size_t>(c)];
    if (std::isnan(clo)) {
      joined = false;
      continue;
    }
    const double x = column_x(c);
    const QPointF middle(x, py((static_cast<double>(clo) + chi) / 2));
    if (joined) painter.drawLine(previous, middle);
    if (clo != chi) painter.drawLine(QPointF(x, py(clo)), QPointF(x, py(chi)));
    previous = middle;
    joined = true;
  }

  // The cliffs: a red ring round each optimum Gray does not have.
  if (picture_) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(214, 39, 40), 2));
    for (const auto& m : picture_->cliffs) painter.drawEllipse(QPointF(px(m.x), py(m.f)), 8, 8);
    // The optima, in their basin's colour: filled when strict, hollow when weak.
    for (const auto& m : picture_->optima) {
      if (m.global) continue;
      const QColor colour = Colour(m.basin);
      painter.setPen(QPen(colour.darker(150), 1));
      painter.setBrush(m.strict ? QBrush(colour) : QBrush(Qt::white));
      painter.drawEllipse(QPointF(px(m.x), py(m.f)), 4.5, 4.5);
    }
    // The global optimum: a larger diamond in its basin's colour, black rim.
    for (const auto& m : picture_->optima) {
      if (!m.global) continue;
      const QPointF c(px(m.x), py(m.f));
      QPainterPath diamond;
      diamond.moveTo(c + QPointF(0, -8));
      diamond.lineTo(c + QPointF(8, 0));
      diamond.lineTo(c + QPointF(0, 8));
      diamond.lineTo(c + QPointF(-8, 0));
      diamond.closeSubpath();
      painter.setPen(QPen(Qt::black, 1.5));
      painter.setBrush(Colour(m.basin));
      painter.drawPath(diamond);
    }
  }
}

// --- The window ------------------------------------------------------------------

LandscapeWindow::LandscapeWindow(MainWindow& main, QWidget* parent) : QWidget(parent, Qt::Window), main_(main) {
  setObjectName(QStringLiteral("landscapeWindow"));
  setWindowTitle(QStringLiteral("%1 — Landscape").arg(kAppTitle));
  BuildWindow();
  ask = [this](const QString& question) {
    return QMessageBox::question(this, kAppTitle, question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
  };
  progress_timer_.setInterval(100);
  connect(&progress_timer_, &QTimer::timeout, this, &LandscapeWindow::ShowProgress);
}

LandscapeWindow::~LandscapeWindow() { Stop(); }

void LandscapeWindow::BuildWindow() {
  auto named = [](auto* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
  };
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("Neighbourhood:"), this));
  binaryRadio = named(new QRadioButton(QStringLiteral("binary"), this), "binaryRadio");
  grayRadio = named(new QRadioButton(QStringLiteral("gray"), this), "grayRadio");
  integerRadio = named(new QRadioButton(QStringLiteral("integer"), this), "integerRadio");
  binaryRadio->setToolTip(QStringLiteral("rows that differ in one bit"));
  grayRadio->setToolTip(QStringLiteral("Gray-coded rows that differ in one bit"));
  integerRadio->setToolTip(QStringLiteral("the points k − 1 and k + 1: the yardstick a coding is judged against"));
  choice_ = new QButtonGroup(this);
  choice_->addButton(binaryRadio, 0);
  choice_->addButton(grayRadio, 1);
  choice_->addButton(integerRadio, 2);
  binaryRadio->setChecked(true);
  connect(choice_, &QButtonGroup::idClicked, this, [this](int) { Redraw(); });
  for (QRadioButton* r : {binaryRadio, grayRadio, integerRadio}) top->addWidget(r);
  top->addSpacing(16);
  statusLabel = named(new QLabel(this), "statusLabel");
  top->addWidget(statusLabel, 1);
  progressBar = named(new QProgressBar(this), "progressBar");
  progressBar->setRange(0, 1000);
  progressBar->setTextVisible(false);
  progressBar->setMaximumWidth(160);
  progressBar->hide();
  top->addWidget(progressBar);
  cancelButton = named(new QPushButton(QStringLiteral("Cancel"), this), "cancelButton");
  cancelButton->setEnabled(false);
  connect(cancelButton, &QPushButton::clicked, this, &LandscapeWindow::Cancel);
  top->addWidget(cancelButton);
  computeButton = named(new QPushButton(QStringLiteral("Compute"), this), "computeButton");
  computeButton->hide();
  connect(computeButton, &QPushButton::clicked, this, [this] { Compute(false); });
  top->addWidget(computeButton);
  layout->addLayout(top);

  view = new LandscapeView(this);
  layout->addWidget(view, 1);
  legendLabel = named(new QLabel(this), "legendLabel");
  legendLabel->setWordWrap(true);
  legendLabel->setText(
      QStringLiteral("Dots: the local optima of the chosen neighbourhood (filled: above every neighbour; hollow: no "
                     "neighbour above), each in the colour of its basin; the band under the curve: the optimum "
                     "steepest ascent reaches from each x; diamond: the global optimum; red rings: Hamming cliffs, "
                     "optima under binary that Gray coding does not have."));
  layout->addWidget(legendLabel);

  table = named(new QTableWidget(10, 3, this), "table");
  table->setHorizontalHeaderLabels({QStringLiteral("binary"), QStringLiteral("gray"), QStringLiteral("integer")});
  const QStringList rows = {QStringLiteral("points"),
                            QStringLiteral("f_opt: the global optimum"),
                            QStringLiteral("x_opt: at x"),
                            QStringLiteral("global_points: points at f_opt"),
                            QStringLiteral("optima_strict: above every neighbour"),
                            QStringLiteral("optima_weak: no neighbour above"),
                            QStringLiteral("sahc_global_basin: climbs that reach f_opt"),
                            QStringLiteral("fdc: fitness–distance correlation"),
                            QStringLiteral("autocorrelation_1"),
                            QStringLiteral("correlation_length")};
  table->setVerticalHeaderLabels(rows);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table->setMinimumHeight(table->verticalHeader()->length() + table->horizontalHeader()->height() + 4);
  layout->addWidget(table);
  summaryLabel = named(new QLabel(this), "summaryLabel");
  summaryLabel->setWordWrap(true);
  QFont bold = summaryLabel->font();
  bold.setBold(true);
  summaryLabel->setFont(bold);
  layout->addWidget(summaryLabel);
  resize(980, 820);
}

Neighbourhood LandscapeWindow::Chosen() const {
  return static_cast<Neighbourhood>(std::max(0, choice_->checkedId()));
}

bool LandscapeWindow::Working() const { return !jobs_.empty(); }

void LandscapeWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Once the window is up (a question about a large landscape comes over it).
  QTimer::singleShot(0, this, [this] {
    if (!stale_ || !isVisible()) return;
    stale_ = false;
    Compute(false);
  });
}

void LandscapeWindow::closeEvent(QCloseEvent* event) {
  // The work goes with the window; the problem's landscape is worked out
  // again when it opens.
  Stop();
  if (wanted_ || !result_) stale_ = true;
  wanted_ = 0;
  event->accept();
}

void LandscapeWindow::ProblemChanged() {
  Cancel();
  result_.reset();
  if (!isVisible()) {
    stale_ = true;
    return;
  }
  Compute(false);
}

void LandscapeWindow::ProblemCleared() {
  Cancel();
  result_.reset();
  stale_ = false;
  computeButton->hide();
  statusLabel->clear();
  summaryLabel->clear();
  FillTable();
  view->ShowText(QStringLiteral("No problem on the charts: press draw or Load."));
}

void LandscapeWindow::Cancel() {
  for (auto& job : jobs_) job->cancel = true;
  wanted_ = 0;
  progress_timer_.stop();
  progressBar->hide();
  cancelButton->setEnabled(false);
  if (!result_) statusLabel->setText(QStringLiteral("Cancelled."));
}

void LandscapeWindow::Stop() {
  for (auto& job : jobs_) {
    job->cancel = true;
    if (job->thread.joinable()) job->thread.join();
  }
  jobs_.clear();
  wanted_ = 0;
  progress_timer_.stop();
  progressBar->hide();
  cancelButton->setEnabled(false);
}

QString LandscapeWindow::Estimate(const ProblemSettings& p) const {
  // f timed at a sample of the grid's points, the neighbourhoods by their
  // measured cost (some 6 ns a point and bit on a current core).
  Objective objective;
  objective.Configure(p.function, p.expression);
  const uint64_t n = uint64_t{1} << p.bit_length;
  constexpr int kSample = 2048;
  QElapsedTimer timer;
  timer.start();
  float f;
  for (int i = 0; i < kSample; ++i)
    objective.TryEvaluate(MapToRange(static_cast<int32_t>(n / kSample * static_cast<uint64_t>(i)), p.x_low, p.x_high,
                                     p.bit_length),
                          f);
  const double per_point = static_cast<double>(timer.nsecsElapsed()) * 1e-9 / kSample;
  const double cores = std::clamp(experiment::UsableCores(), 1, 2);
  const double seconds = (static_cast<double>(n) * per_point + static_cast<double>(n) * p.bit_length * 6e-9) / cores;
  const double megabytes = static_cast<double>(landscape::BytesNeeded(p.bit_length)) / (1 << 20);
  return QStringLiteral("The landscape of %1 points (%2 bits) takes about %3 s and %4 MB of memory.")
      .arg(n)
      .arg(p.bit_length)
      .arg(seconds < 10 ? QString::number(seconds, 'f', 1) : QString::number(std::ceil(seconds), 'f', 0))
      .arg(std::ceil(megabytes), 0, 'f', 0);
}

void LandscapeWindow::Compute(bool agreed) {
  Cancel();
  result_.reset();
  computeButton->hide();
  summaryLabel->clear();
  FillTable();
  if (!main_.run().state().store.present()) {
    view->ShowText(QStringLiteral("No problem on the charts: press draw or Load."));
    statusLabel->clear();
    return;
  }
  const ProblemSettings p = main_.run().settings().problem;
  if (const auto why = landscape::Refusal(p)) {
    const QString text = QStringLiteral("Not worked out: %1.").arg(QString::fromStdString(*why));
    view->ShowText(text);
    statusLabel->setText(QStringLiteral("Not worked out."));
    return;
  }
  if (p.bit_length > kAskAboveBits && !agreed) {
    const QString estimate = Estimate(p);
    if (!ask || !ask(estimate + QStringLiteral(" Work it out now?"))) {
      view->ShowText(estimate + QStringLiteral(" Press Compute to work it out."));
      statusLabel->setText(QStringLiteral("Not worked out."));
      computeButton->show();
      return;
    }
  }

  auto job = std::make_shared<Job>();
  job->ticket = next_ticket_++;
  job->problem = p;
  wanted_ = job->ticket;
  try {
    job->thread = std::thread([this, job] {
      try {
        landscape::Options options;
        options.threads = experiment::UsableCores();
        options.band_columns = kColumns;
        options.cancel = &job->cancel;
        options.progress = [job](double done) { job->progress = done; };
        Landscape l = landscape::OfProblem(job->problem, options);
        for (Neighbourhood nb : landscape::kNeighbourhoods)
          job->pictures[static_cast<std::size_t>(nb)] = Picture(l, nb, kColumns);
        job->pictures[0].cliffs = Cliffs(l, kColumns);
        job->result = std::move(l);
      } catch (const landscape::LandscapeCancelled&) {
        job->cancelled = true;
      } catch (const std::bad_alloc&) {
        job->error = QStringLiteral("there is not enough memory for it");
      } catch (const std::exception& e) {
        job->error = QString::fromStdString(e.what());
      }
      const uint64_t ticket = job->ticket;
      QMetaObject::invokeMethod(this, [this, ticket] { JobEnded(ticket); }, Qt::QueuedConnection);
    });
  } catch (const std::system_error&) {
    wanted_ = 0;
    statusLabel->setText(QStringLiteral("Not worked out: no thread could be started."));
    return;
  }
  jobs_.push_back(job);
  statusLabel->setText(QStringLiteral("Working out the landscape of %1 points…").arg(uint64_t{1} << p.bit_length));
  view->ShowText(QStringLiteral("Working out the landscape…"));
  progressBar->setValue(0);
  progressBar->show();
  cancelButton->setEnabled(true);
  progress_timer_.start();
}

void LandscapeWindow::ShowProgress() {
  for (const auto& job : jobs_)
    if (job->ticket == wanted_) progressBar->setValue(static_cast<int>(job->progress.load() * 1000));
}

void LandscapeWindow::JobEnded(uint64_t ticket) {
  const auto it = std::find_if(jobs_.begin(), jobs_.end(), [&](const auto& j) { return j->ticket == ticket; });
  if (it == jobs_.end()) return;  // joined already
  std::shared_ptr<Job> job = *it;
  if (job->thread.joinable()) job->thread.join();
  jobs_.erase(it);
  if (ticket != wanted_ || job->cancel) return;
  wanted_ = 0;
  progress_timer_.stop();
  progressBar->hide();
  cancelButton->setEnabled(false);
  if (!job->result) {
    const QString text = QStringLiteral("Not worked out: %1.").arg(job->error);
    statusLabel->setText(QStringLiteral("Not worked out."));
    view->ShowText(text);
    return;
  }
  result_ = std::move(job->result);
  pictures_ = std::move(job->pictures);
  const ProblemSettings& p = job->problem;
  x_first_ = MapToRange(0, p.x_low, p.x_high, p.bit_length);
  x_last_ = MapToRange(static_cast<int32_t>((uint64_t{1} << p.bit_length) - 1), p.x_low, p.x_high, p.bit_length);
  ShowResult();
}

void LandscapeWindow::ShowResult() {
  statusLabel->setText(QStringLiteral("%1 points, %2 bits.").arg(result_->points).arg(result_->bits));
  FillTable();
  summaryLabel->setText(Summary(*result_));
  Redraw();
}

void LandscapeWindow::Redraw() {
  if (!result_) return;
  const auto nb = static_cast<std::size_t>(Chosen());
  LandscapePicture& picture = pictures_[nb];
  picture.cliffs = pictures_[0].cliffs;
  view->Show(*result_, picture, x_first_, x_last_);
}

void LandscapeWindow::FillTable() {
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < table->rowCount(); ++r) {
      if (!result_) {
        table->setItem(r, c, new QTableWidgetItem());
        continue;
      }
      const Figures& f = result_->figures[static_cast<std::size_t>(c)];
      QString shown, exact;
      switch (r) {
        case 0: shown = exact = QString::number(f.points); break;
        case 1: shown = Number(f.f_opt, 8), exact = Exact(f.f_opt); break;
        case 2: shown = Number(f.x_opt, 8), exact = Exact(f.x_opt); break;
        case 3: shown = exact = QString::number(f.global_points); break;
        case 4: shown = exact = QString::number(f.optima_strict); break;
        case 5: shown = exact = QString::number(f.optima_weak); break;
        case 6: shown = std::isnan(f.sahc_global_basin) ? Number(NAN) : Percent(f.sahc_global_basin), exact = Exact(f.sahc_global_basin); break;
        case 7: shown = Number(f.fdc), exact = Exact(f.fdc); break;
        case 8: shown = Number(f.autocorrelation_1), exact = Exact(f.autocorrelation_1); break;
        case 9: shown = Number(f.correlation_length), exact = Exact(f.correlation_length); break;
      }
      auto* item = new QTableWidgetItem(shown);
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      item->setToolTip(exact);
      table->setItem(r, c, item);
    }
  }
}

QString LandscapeWindow::Summary(const Landscape& l) {
  const Figures &b = l.of(Neighbourhood::Binary), &g = l.of(Neighbourhood::Gray);
  if (std::isnan(b.f_opt)) return QStringLiteral("f has no value at any point of the grid.");
  QString optima;
  if (g.optima_weak < b.optima_weak) {
    optima = QStringLiteral("Gray coding removes %1 of %2").arg(b.optima_weak - g.optima_weak).arg(Optima(b.optima_weak));
  } else if (g.optima_weak > b.optima_weak) {
    optima = QStringLiteral("Gray coding adds %1 to binary's %2").arg(Optima(g.optima_weak - b.optima_weak)).arg(b.optima_weak);
  } else {
    optima = QStringLiteral("Gray coding keeps binary's %1").arg(Optima(b.optima_weak));
  }
  return optima + QStringLiteral("; a steepest-ascent climb from a random start reaches the global optimum %1 of the "
                                 "time under Gray, %2 under binary")
                      .arg(Percent(g.sahc_global_basin), Percent(b.sahc_global_basin));
}

}  // namespace allelon::ui
