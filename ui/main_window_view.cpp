// The main window as the run's panel and observer.
//
// The run reports series points, result texts and progress into a model
// here; the widgets are brought up to date from it at most once a frame
// (FlushDisplay), in bulk. A run thus costs the same whether it writes ten
// points or ten thousand per generation between two frames, and the window
// always shows the state of the last generation once the run waits or ends.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <list>
#include <thread>

#include "core/format.h"
#include "experiment/optimum.h"
#include "ga/fitness.h"
#include "ui/chart.h"
#include "ui/controls.h"
#include "ui/main_window.h"

namespace allelon::ui {

namespace {

int Index(Plot p) { return static_cast<int>(p); }
bool IsPointPlot(Plot p) { return p == Plot::Population || p == Plot::BestPoint; }

}  // namespace

// --- The panel --------------------------------------------------------------

QLineEdit* MainWindow::EditFor(Setting setting) const { return edits_[static_cast<std::size_t>(setting)]; }

PanelSettings MainWindow::ReadPanel() const {
  PanelSettings panel;
  for (int i = 0; i < kSettingCount; ++i) panel.texts[i] = edits_[i]->text().toStdString();
  switch (codingGroup->ItemIndex()) {
    case 1:
      panel.coding = Coding::Gray;
      break;
    case 2:
      panel.coding = Coding::Real;
      break;
    default:
      panel.coding = Coding::Binary;
      break;
  }
  switch (functionGroup->ItemIndex()) {
    case 1:
      panel.function = FunctionChoice::Multimodal1;
      break;
    case 2:
      panel.function = FunctionChoice::Multimodal2;
      break;
    default:
      panel.function = FunctionChoice::Input;
      break;
  }
  panel.method = sahcRadio->isChecked()   ? SearchMethod::SAHC
                 : nahcRadio->isChecked() ? SearchMethod::NAHC
                 : rmhcRadio->isChecked() ? SearchMethod::RMHC
                                             : SearchMethod::GA;
  panel.selection = tournamentRadio->isChecked()   ? SelectionMethod::Tournament
                    : randomRadio->isChecked() ? SelectionMethod::Random
                                                : SelectionMethod::Roulette;
  panel.elitism = eliteCheck->isChecked();
  panel.sharing = sharingCheck->isChecked();
  panel.blx_crossover = blxAlphaRadio->isChecked();
  panel.uniform_mutation = uniformMutationRadio->isChecked();
  panel.decimal_separator = DecimalSeparator();
  return panel;
}

char MainWindow::DecimalSeparator() const {
  // The conversions work on single bytes; a locale whose separator is not a
  // single ASCII character falls back to the point.
  const QString point = QLocale().decimalPoint();
  if (point.size() == 1 && point[0].unicode() < 128) return static_cast<char>(point[0].unicode());
  return '.';
}

// --- What the function chart marks: the exact optimum and the niches ----------

namespace {

// The ramp of the niche counts, from the lowest (blue) through green to the
// highest (orange), in as many steps.
constexpr int kNicheColours = 32;

QList<QColor> NicheRamp() {
  const QColor stops[3] = {QColor(0, 70, 255), QColor(0, 160, 60), QColor(240, 120, 0)};
  QList<QColor> ramp;
  for (int k = 0; k < kNicheColours; ++k) {
    const double t = 2.0 * k / (kNicheColours - 1);
    const int a = std::min(1, static_cast<int>(t));
    const double u = t - a;
    auto mix = [&](int (QColor::*part)() const) {
      return static_cast<int>(std::lround((stops[a].*part)() * (1 - u) + (stops[a + 1].*part)() * u));
    };
    ramp << QColor(mix(&QColor::red), mix(&QColor::green), mix(&QColor::blue));
  }
  return ramp;
}

// A single as its shortest text that reads back the same, or a gap to three
// digits, with the user's separator.
QString ShortText(double value, bool single, char separator) {
  if (std::isnan(value)) return QStringLiteral("nan");
  if (std::isinf(value)) return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
  char text[64];
  const auto end = single ? std::to_chars(text, text + sizeof text, static_cast<float>(value)).ptr
                          : std::to_chars(text, text + sizeof text, value, std::chars_format::general, 3).ptr;
  QString s = QString::fromLatin1(text, end - text);
  if (separator != '.') s.replace(QLatin1Char('.'), QLatin1Char(separator));
  return s;
}

}  // namespace

struct MainWindow::ChartMarks {
  // What the exact optimum depends on.
  struct Key {
    FunctionChoice function;
    std::string expression;
    Coding coding;
    int32_t lo, hi, len;
    bool operator==(const Key&) const = default;
  };
  // A search on a thread of its own. Its result is read once the thread has
  // been joined; `cancel` stops it at its next block of points.
  struct Worker {
    uint64_t ticket = 0;
    Key key;
    std::atomic<bool> cancel{false};
    std::thread thread;
    std::optional<experiment::Optimum> result;  // none: f has no maximum, or cancelled
    bool cancelled = false;
  };
  std::list<Worker> workers;
  uint64_t next_ticket = 1;
  uint64_t wanted = 0;  // the worker whose answer the window waits for (0: none)
  // The last search that ended, for the problem drawn again.
  std::optional<Key> answered;
  std::optional<experiment::Optimum> answer;
  // Shown now.
  std::optional<experiment::Optimum> optimum;
  std::optional<std::pair<int64_t, int64_t>> niche_range;  // lowest and highest niche count
  bool dirty = false;
  QList<QColor> ramp = NicheRamp();

  void JoinAll() {
    for (Worker& worker : workers) worker.cancel = true;
    for (Worker& worker : workers)
      if (worker.thread.joinable()) worker.thread.join();
    workers.clear();
    wanted = 0;
  }
  ~ChartMarks() { JoinAll(); }
};

void MainWindow::ChartMarksDeleter::operator()(ChartMarks* marks) const { delete marks; }

// --- The run's reports ------------------------------------------------------

void MainWindow::ScheduleFlush() {
  if (flush_pending_) return;
  flush_pending_ = true;
  const qint64 since = since_flush_.elapsed();
  flush_timer_.start(since >= kFrameMs ? 0 : static_cast<int>(kFrameMs - since));
}

void MainWindow::CurveDrawn(const float* x, const float* y, int n) {
  SeriesData& curve = line_series_[Index(Plot::Curve)];
  curve.Clear();
  for (int k = 0; k < n; ++k) curve.Add(x[k], y[k]);
  point_series_[Index(Plot::Population)].clear();
  series_dirty_[Index(Plot::Curve)] = series_dirty_[Index(Plot::Population)] = true;
  // A problem has been drawn or loaded: its exact optimum is looked for.
  SeekOptimum();
  NotifyLandscape(true);
  ScheduleFlush();
}

void MainWindow::PopulationShown(const float* x, const float* y, int n) {
  // The population's stars all look alike, so their order on the chart
  // cannot be seen: they are kept as reported.
  auto& points = point_series_[Index(Plot::Population)];
  points.clear();
  points.reserve(static_cast<std::size_t>(std::max(n, 0)));
  for (int k = 0; k < n; ++k) points.push_back({x[k], y[k]});
  series_dirty_[Index(Plot::Population)] = true;
  ScheduleFlush();
}

void MainWindow::BestPointShown(float x, float y) {
  auto& points = point_series_[Index(Plot::BestPoint)];
  points.assign(1, SeriesPoint{x, y});
  series_dirty_[Index(Plot::BestPoint)] = true;
  ScheduleFlush();
}

void MainWindow::HistoryCleared() {
  line_series_[Index(Plot::BestHistory)].Clear();
  line_series_[Index(Plot::AverageHistory)].Clear();
  line_series_[Index(Plot::Diversity)].Clear();
  diversity_due_.reset();
  series_dirty_[Index(Plot::BestHistory)] = series_dirty_[Index(Plot::AverageHistory)] = true;
  series_dirty_[Index(Plot::Diversity)] = true;
  // The left axis is automatic: with its range emptied the next drawing
  // takes it from the points again, which is what resetting the zoom does.
  historyChart->ResetZoom();
  ScheduleFlush();
}

void MainWindow::HistoryPoint(double step, double best, std::optional<double> average) {
  line_series_[Index(Plot::BestHistory)].Add(step, best);
  series_dirty_[Index(Plot::BestHistory)] = true;
  diversity_due_ = step;
  if (average) {
    line_series_[Index(Plot::AverageHistory)].Add(step, *average);
    series_dirty_[Index(Plot::AverageHistory)] = true;
  }
  ScheduleFlush();
}

void MainWindow::CountShown(int64_t count) {
  labels_[static_cast<int>(ResultText::Count)] = std::to_string(count);
  labels_dirty_ = true;
  ScheduleFlush();
}

void MainWindow::ResultShown(float best_x, float best_value) {
  const char separator = run_.settings().problem.decimal_separator;
  labels_[static_cast<int>(ResultText::BestX)] = FormatBestX(best_x, separator);
  labels_[static_cast<int>(ResultText::BestValue)] = FormatBestValue(best_value, separator);
  labels_dirty_ = true;
  ScheduleFlush();
}

void MainWindow::ProgressShown(int position, int maximum) {
  progress_position_ = position;
  progress_maximum_ = maximum;
  progress_dirty_ = true;
  ScheduleFlush();
}

void MainWindow::Finished() {
  stopButton->setEnabled(false);
  stepButton->setEnabled(false);
  resetButton->setEnabled(true);
}

void MainWindow::RouletteOffsetSuggested(const std::string& text) {
  QLineEdit* edit = EditFor(Setting::RouletteOffset);
  edit->setText(QString::fromStdString(text));
  edit->setCursorPosition(0);  // a long number shows its first digits
}

void MainWindow::Cleared() {
  for (std::string& label : labels_) label.clear();
  labels_dirty_ = true;
  diversity_due_.reset();
  for (Plot p : {Plot::Curve, Plot::Population, Plot::BestPoint, Plot::BestHistory, Plot::AverageHistory, Plot::Diversity}) {
    line_series_[Index(p)].Clear();
    point_series_[Index(p)].clear();
    series_dirty_[Index(p)] = true;
  }
  // The exact optimum goes with the problem; a search for it still going is cancelled.
  if (marks_) {
    for (auto& worker : marks_->workers) worker.cancel = true;
    marks_->wanted = 0;
    marks_->optimum.reset();
    marks_->dirty = true;
  }
  NotifyLandscape(false);
  functionChart->ResetZoom();
  historyChart->ResetZoom();
  progress_position_ = 0;
  progress_dirty_ = true;
  ScheduleFlush();
}

// --- Marks on the function chart: the exact optimum and the niches --------------

bool MainWindow::OptimumSearchRunning() const { return marks_ && !marks_->workers.empty(); }

void MainWindow::StopOptimumSearch() {
  if (marks_) marks_->JoinAll();
}

void MainWindow::SeekOptimum() {
  if (!marks_) marks_.reset(new ChartMarks);
  ChartMarks& m = *marks_;
  const ProblemSettings& p = run_.settings().problem;
  // The GA's real genes are no grid. Up to 2^20 points take a moment; more
  // are not tried.
  const bool real_genes = experiment::OptimumRefusal(p).has_value();
  const Coding coding = experiment::OptimumCoding(p);
  // The built-in functions ignore the typed text.
  const std::string expression = p.function == FunctionChoice::Input ? p.expression : std::string();
  const ChartMarks::Key key{p.function, expression, coding, p.x_low, p.x_high, p.bit_length};
  const bool small = p.bit_length >= 1 && p.bit_length <= kOptimumMaxBitLength;

  m.dirty = true;
  for (ChartMarks::Worker& worker : m.workers)
    if (worker.ticket != m.wanted || !small || real_genes || worker.key != key) worker.cancel = true;
  if (real_genes || !small) {
    m.wanted = 0;
    m.optimum.reset();
    return;
  }
  if (m.answered && *m.answered == key) {
    m.wanted = 0;
    for (ChartMarks::Worker& worker : m.workers) worker.cancel = true;
    m.optimum = m.answer;
    return;
  }
  m.optimum.reset();
  for (ChartMarks::Worker& worker : m.workers)
    if (worker.ticket == m.wanted && !worker.cancel) return;  // already on its way

  ChartMarks::Worker& worker = m.workers.emplace_back();
  worker.ticket = m.next_ticket++;
  worker.key = key;
  m.wanted = worker.ticket;
  try {
    worker.thread = std::thread([this, w = &worker] {
      try {
        w->result = experiment::FindOptimum(w->key.function, w->key.expression, w->key.coding, w->key.lo, w->key.hi,
                                            w->key.len, 1, {}, &w->cancel);
      } catch (const experiment::OptimumCancelled&) {
        w->cancelled = true;
      } catch (...) {
        // f has no value anywhere, or the expression does not compile: no marker.
      }
      const uint64_t ticket = w->ticket;
      QMetaObject::invokeMethod(this, [this, ticket] { OptimumSearchEnded(ticket); }, Qt::QueuedConnection);
    });
  } catch (const std::system_error&) {
    m.workers.pop_back();  // no thread to be had: no marker
    m.wanted = 0;
  }
}

void MainWindow::OptimumSearchEnded(uint64_t ticket) {
  if (!marks_) return;
  ChartMarks& m = *marks_;
  const auto it = std::find_if(m.workers.begin(), m.workers.end(), [&](const ChartMarks::Worker& w) { return w.ticket == ticket; });
  if (it == m.workers.end()) return;  // joined already (the window closed)
  it->thread.join();
  if (ticket == m.wanted && !it->cancelled && !it->cancel) {
    m.answered = it->key;
    m.answer = it->result;
    m.optimum = it->result;
    m.wanted = 0;
    m.dirty = true;
    ScheduleFlush();
  }
  m.workers.erase(it);
}

std::vector<int64_t> MainWindow::NicheCounts(std::size_t points) {
  const RunSettings& settings = run_.settings();
  const SearchState& state = run_.state();
  // The counts the GA's sharing divides by, for the population on the chart.
  if (settings.problem.method != SearchMethod::GA || !settings.ga.sharing || !state.store.present() ||
      points != static_cast<std::size_t>(settings.problem.population_size) || points == 0)
    return {};
  // The counts the run's fitness used for this population: worked out once
  // by the run, only looked up here.
  const NicheCounter* niches = run_.niches();
  if (!niches) return {};
  std::vector<int64_t> counts(points);
  for (std::size_t i = 0; i < points; ++i) counts[i] = niches->Count(state, static_cast<int32_t>(i));
  return counts;
}

std::vector<uint8_t> MainWindow::NicheColours(const std::vector<int64_t>& counts) {
  if (!marks_) marks_.reset(new ChartMarks);
  ChartMarks& m = *marks_;
  m.niche_range.reset();
  if (counts.empty()) return {};
  PointPlot* population = functionChart->PointSeries(1);
  if (population->Palette().isEmpty()) population->SetPalette(m.ramp);
  const auto [low, high] = std::minmax_element(counts.begin(), counts.end());
  const int64_t lo = *low, hi = *high;
  m.niche_range = std::make_pair(lo, hi);
  std::vector<uint8_t> colours(counts.size(), 0);
  if (hi > lo) {
    for (std::size_t i = 0; i < counts.size(); ++i)
      colours[i] = static_cast<uint8_t>(std::lround(static_cast<double>(counts[i] - lo) * (kNicheColours - 1) / static_cast<double>(hi - lo)));
  }
  return colours;
}

void MainWindow::ShowOptimum() {
  ChartMarks& m = *marks_;
  m.dirty = false;
  const char separator = run_.settings().problem.decimal_separator;
  std::vector<PlotLegend::Entry> entries;
  QString optimum_tip;
  if (m.optimum) {
    functionChart->SetPoints(kOptimumSlot, {SeriesPoint{m.optimum->x, m.optimum->f}});
    // The best found: the best point once the run has one, before that the
    // population's best.
    std::optional<float> best;
    if (!point_series_[Index(Plot::BestPoint)].empty()) {
      best = point_series_[Index(Plot::BestPoint)].front().y;
    } else {
      for (const SeriesPoint& p : point_series_[Index(Plot::Population)])
        if (!std::isnan(p.y) && (!best || p.y > *best)) best = p.y;
    }
    const QString f_text = ShortText(m.optimum->f, true, separator);
    QString text = QStringLiteral("optimum f* = %1").arg(f_text);
    optimum_tip = QStringLiteral("optimum (x*, f*) = (%1, %2)").arg(ShortText(m.optimum->x, true, separator), f_text);
    if (best) {
      // A best found equal to f* has no gap, an infinite f* found included.
      const double f_star = m.optimum->f, found = *best;
      const QString gap = ShortText(found == f_star ? 0.0 : f_star - found, false, separator);
      text += QStringLiteral(", gap %1").arg(gap);
      optimum_tip += QStringLiteral("\nbest found %1, gap %2").arg(ShortText(*best, true, separator), gap);
    }
    PlotLegend::Entry entry;
    entry.text = text;
    entry.pointer = PointPlot::Pointer::Diamond;
    entry.colour = functionChart->PointSeries(kOptimumSlot)->color();
    entry.half_size = functionChart->PointSeries(kOptimumSlot)->HalfSize();
    entries.push_back(std::move(entry));
  } else {
    functionChart->SetPoints(kOptimumSlot, {});
  }
  if (m.niche_range) {
    PlotLegend::Entry entry;
    entry.text = QStringLiteral("niche count");
    entry.ramp = m.niche_range->second > m.niche_range->first ? m.ramp : QList<QColor>{m.ramp.front()};
    entry.low = QString::number(m.niche_range->first);
    entry.high = QString::number(m.niche_range->second);
    entries.push_back(std::move(entry));
  }
  functionChart->PointSeries(kOptimumSlot)->SetToolTipText(optimum_tip);
  functionChart->PointSeries(2)->SetToolTipText(optimum_tip);
  functionChart->Legend()->SetToolTipText(optimum_tip);
  functionChart->Legend()->SetEntries(std::move(entries));
}

// --- Diversity --------------------------------------------------------------

namespace {

// The mean Hamming distance between two different rows of the population, in
// bits: each bit adds the share of pairs that differ in it, 2c(N-c)/(N(N-1))
// for c ones among N rows. One pass over the rows, O(N·L). A loaded row may
// hold digits above 1; a digit counts by its low bit (its parity).
double MeanPairwiseHamming(const PopulationStore& store) {
  const int64_t n = store.pop(), len = store.len();
  if (n < 2 || len < 1) return 0.0;
  std::vector<int64_t> ones(static_cast<std::size_t>(len), 0);
  for (int32_t i = 0; i < n; ++i) {
    const Bit* row = store.BitsRow(i);
    for (int64_t j = 0; j < len; ++j) ones[static_cast<std::size_t>(j)] += row[j] & 1;
  }
  double pairs_differing = 0;  // summed over bits, as counts of ordered pairs
  for (int64_t c : ones) pairs_differing += 2.0 * static_cast<double>(c) * static_cast<double>(n - c);
  return pairs_differing / (static_cast<double>(n) * static_cast<double>(n - 1));
}

}  // namespace

void MainWindow::RecordDiversity() {
  if (!diversity_due_) return;
  const double step = *diversity_due_;
  diversity_due_.reset();
  if (!diversityAction->isChecked()) return;
  const RunSettings& settings = run_.settings();
  // The climbers hold one point, and real coding has no bits to compare.
  if (settings.problem.method != SearchMethod::GA || settings.problem.coding == Coding::Real) return;
  const PopulationStore& store = run_.state().store;
  if (!store.present()) return;
  line_series_[Index(Plot::Diversity)].Add(step, MeanPairwiseHamming(store));
  series_dirty_[Index(Plot::Diversity)] = true;
  ScheduleFlush();
}

void MainWindow::onDiversityToggled(bool on) {
  // The line starts with the next generation; the ones before are gone.
  line_series_[Index(Plot::Diversity)].Clear();
  series_dirty_[Index(Plot::Diversity)] = true;
  historyChart->SetLineShown(2, on);
  if (on) {
    const RunSettings& s = run_.settings();
    const bool bits = s.problem.method == SearchMethod::GA && s.problem.coding != Coding::Real;
    statusBar()->showMessage(!bits && run_.state().store.present()
                                 ? QStringLiteral("diversity is measured for a GA on bits only")
                                 : QStringLiteral("diversity is recorded from the next generation on"),
                             10000);
  }
  FlushDisplay();
}

std::vector<SeriesPoint> MainWindow::SeriesPoints(Plot p) const {
  const int i = Index(p);
  if (!IsPointPlot(p)) return line_series_[i].points();
  SeriesData ordered;
  for (const SeriesPoint& point : point_series_[i]) ordered.Add(point.x, point.y);
  return ordered.points();
}

std::size_t MainWindow::SeriesSize(Plot p) const {
  const int i = Index(p);
  return IsPointPlot(p) ? point_series_[i].size() : line_series_[i].size();
}

void MainWindow::FlushDisplay() {
  flush_pending_ = false;
  flush_timer_.stop();
  since_flush_.restart();

  if (labels_dirty_) {
    labels_dirty_ = false;
    countLabel->setText(QString::fromStdString(labels_[static_cast<int>(ResultText::Count)]));
    bestXLabel->setText(QString::fromStdString(labels_[static_cast<int>(ResultText::BestX)]));
    bestValueLabel->setText(QString::fromStdString(labels_[static_cast<int>(ResultText::BestValue)]));
  }
  if (progress_dirty_) {
    progress_dirty_ = false;
    // A maximum of 0 would turn the bar into a busy indicator.
    const int maximum = std::max(progress_maximum_, 1);
    progressBar->setRange(0, maximum);
    progressBar->setValue(std::clamp(progress_position_, 0, maximum));
  }

  bool chart1 = false, chart2 = false;
  for (Plot p : {Plot::Curve, Plot::Population, Plot::BestPoint, Plot::BestHistory, Plot::AverageHistory, Plot::Diversity}) {
    const int i = Index(p);
    if (!series_dirty_[i]) continue;
    series_dirty_[i] = false;
    switch (p) {
      case Plot::Curve:
        functionChart->SetPoints(0, line_series_[i].points());
        chart1 = true;
        break;
      case Plot::Population:
        functionChart->SetPoints(1, point_series_[i],
                                 NicheColours(replay_window_ ? replay_niche_counts_
                                              : stepping_   ? std::vector<int64_t>()
                                                            : NicheCounts(point_series_[i].size())));
        chart1 = true;
        break;
      case Plot::BestPoint:
        functionChart->SetPoints(2, point_series_[i]);
        chart1 = true;
        break;
      case Plot::BestHistory:
        historyChart->SetPoints(0, line_series_[i].points());
        chart2 = true;
        break;
      case Plot::AverageHistory:
        historyChart->SetPoints(1, line_series_[i].points());
        chart2 = true;
        break;
      case Plot::Diversity:
        historyChart->SetPoints(2, line_series_[i].points());
        chart2 = true;
        break;
    }
  }
  // The optimum's gap follows the best point; the niche legend follows the population.
  if (marks_ && (marks_->dirty || chart1)) ShowOptimum();
  if (chart1) functionChart->Rescale();
  if (chart2) historyChart->Rescale();
}

}  // namespace allelon::ui
