#include "run/run_controller.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

#include "core/errors.h"
#include "core/format.h"
#include "ga/fitness.h"
#include "io/bitstring_file.h"

namespace allelon {

RunController::RunController(RunObserver& observer)
    : observer_(observer), seed_source_([] { return static_cast<uint32_t>(std::time(nullptr)); }) {}

RunController::~RunController() = default;

void RunController::Seed() { state_.rng.RandomSeed(seed_source_()); }

void RunController::ReadSettings(const PanelSettings& panel) {
  Seed();
  RunSettings settings = ReadRunSettings(panel);
  state_.settings = std::move(settings);
  state_.objective.Configure(state_.settings.problem.function, state_.settings.problem.expression);
}

const NicheCounter* RunController::niches() const {
  const RunSettings& s = state_.settings;
  if (s.problem.method != SearchMethod::GA || !s.ga.sharing || !state_.store.present()) return nullptr;
  if (ga_ && ga_->niches()) return ga_->niches();
  return first_rated_ ? &first_rater_.niches() : nullptr;
}

void RunController::BuildProblem() {
  first_rated_ = false;
  ga_.reset();
  climber_.reset();
  running_ = false;
  const ProblemSettings& p = state_.settings.problem;
  state_.store.AllocatePopulation(p.population_size, p.bit_length);
  DrawCurve();
  observer_.HistoryCleared();
}

void RunController::DrawCurve() {
  const ProblemSettings& p = state_.settings.problem;
  const int32_t lo = p.x_low, hi = p.x_high;
  // f is a pure function of x: the curve of the problem drawn last is drawn
  // again from what it gave (runs of one experiment draw the same curve).
  CurveKey key{p.function, p.expression, lo, hi};
  if (curve_key_ && *curve_key_ == key) {
    state_.curve_min = curve_min_;
    observer_.CurveDrawn(curve_x_.data(), curve_y_.data(), static_cast<int>(curve_x_.size()));
    return;
  }
  curve_key_.reset();
  const Extended end = static_cast<Extended>(hi) + 1;
  std::vector<float>& xs = curve_x_;
  std::vector<float>& ys = curve_y_;
  xs.clear();
  ys.clear();
  auto sample = [&](float x) {
    float y = 0;
    if (!state_.objective.TryEvaluate(x, y)) y = 0;
    xs.push_back(x);
    ys.push_back(y);
  };
  bool drawn = false;
  if (end - lo <= 200) {
    // About 100 samples per unit, the step accumulated in single precision.
    const double step = 0.01;
    float x = static_cast<float>(lo);
    drawn = true;
    while (end > x) {
      sample(x);
      const float next = static_cast<float>(static_cast<Extended>(x) + step);
      if (next == x) {  // |x| >= 2^18: the step no longer moves x
        drawn = false;
        break;
      }
      x = next;
    }
  }
  if (!drawn) {
    // Wide (or stalled) ranges: evenly spread samples, each computed from lo
    // directly, so the curve always ends and stays a bounded size.
    xs.clear();
    ys.clear();
    constexpr int kSamples = 20000;
    const Extended width = end - lo;
    for (int k = 0; k < kSamples; ++k) sample(static_cast<float>(lo + width * k / kSamples));
  }
  // Where a run's best starts: the curve's smallest number, or 0.
  bool any = false;
  float m = 0;
  for (float y : ys) {
    if (!std::isnan(y) && (!any || y < m)) {
      m = y;
      any = true;
    }
  }
  state_.curve_min = any ? m : 0.0f;
  curve_min_ = state_.curve_min;
  if (xs.empty() && hi < lo) {
    // A range typed the wrong way round is searched from lo down to hi, and
    // its curve is drawn over that span; where a run's best starts stays
    // what it is for a range with no samples (0).
    const long double from = hi, to = lo;
    const int samples = static_cast<int>(std::min<long double>(20000, (to - from) * 100 + 1));
    for (int k = 0; k < samples; ++k) sample(static_cast<float>(from + (to - from) * k / std::max(samples - 1, 1)));
  }
  curve_key_ = std::move(key);
  observer_.CurveDrawn(xs.data(), ys.data(), static_cast<int>(xs.size()));
}

void RunController::RateFirstPopulation() {
  // A failed evaluation gives f = 0, unless the fitness needs f: then it is raised.
  PopulationStore& store = state_.store;
  FitnessRater& rater = first_rater_;
  rater.PreparePopulation(state_);
  first_rated_ = true;
  for (int32_t i = 0; i < state_.settings.problem.population_size; ++i) {
    store.XValue[i] = state_.DecodeX(i);
    float f = 0;
    const bool ok = state_.objective.TryEvaluate(store.XValue[i], f);
    rater.Rate(state_, i, f, ok);
    store.FValue[i] = ok ? f : 0.0f;
  }
}

void RunController::ReportPopulationEvaluations() {
  // Every individual was evaluated, in index order.
  if (listener_ == nullptr) return;
  const PopulationStore& store = state_.store;
  for (int32_t i = 0; i < state_.settings.problem.population_size; ++i) listener_->Evaluated(store.XValue[i], store.FValue[i]);
}

void RunController::Draw(const PanelSettings& panel) {
  ReadSettings(panel);
  BuildProblem();

  // Suggest an offset that lifts the curve's lowest point to 0, for the
  // roulette's next draw.
  const double m = state_.curve_min;
  observer_.RouletteOffsetSuggested(m >= 0 ? "0" : FormatG15(std::fabs(m), state_.settings.problem.decimal_separator));

  // The generator is consumed bit, gene, bit, gene, ...; the gene drawn
  // after the last bit is the one kept. Both are drawn in every coding.
  PopulationStore& store = state_.store;
  RandomSource& rng = state_.rng;
  const ProblemSettings& p = state_.settings.problem;
  const int32_t pop = p.population_size, len = p.bit_length;
  // Each gene but the last is only a draw: RandomUniform's one draw is taken
  // and its arithmetic skipped, since the next gene overwrites it.
  for (int32_t i = 0; i < pop; ++i) {
    Bit* row = store.BitsRow(i);
    for (int32_t k = 0; k + 1 < len; ++k) {
      row[k] = static_cast<Bit>(rng.RandomBelow(2));
      rng.RandomNext();
    }
    row[len - 1] = static_cast<Bit>(rng.RandomBelow(2));
    store.RealGene[i] = static_cast<float>(rng.RandomUniform(p.range_low, p.range_high));
  }

  RateFirstPopulation();
  ReportPopulationEvaluations();

  if (p.method == SearchMethod::GA) {
    observer_.PopulationShown(store.XValue.data(), store.FValue.data(), pop);
  } else {
    state_.climber = rng.RandomBelowWide(pop);
    observer_.PopulationShown(&store.XValue[state_.climber], &store.FValue[state_.climber], 1);
  }
  observer_.CountShown(1);
}

void RunController::Load(const PanelSettings& panel, const std::string& path) {
  LoadRows(panel, [&](int32_t pop, int32_t len) { return io::ReadBitStringFile(path, pop, len); });
}

void RunController::LoadText(const PanelSettings& panel, std::string_view text) {
  LoadRows(panel, [&](int32_t pop, int32_t len) { return io::ParseBitStrings(text, pop, len); });
}

void RunController::LoadRows(const PanelSettings& panel,
                             const std::function<io::LoadedRows(int32_t pop, int32_t len)>& read) {
  ReadSettings(panel);  // Load draws nothing itself; the seed serves the run that follows

  // The whole file is read and checked before anything is built: a file that
  // cannot be used leaves nothing half-built that start could run on.
  const ProblemSettings& p = state_.settings.problem;
  const io::LoadedRows rows = read(p.population_size, p.bit_length);

  BuildProblem();

  // Unlike draw, Load suggests |m| whatever the sign of the curve's minimum.
  observer_.RouletteOffsetSuggested(FormatG15(std::fabs(static_cast<double>(state_.curve_min)), p.decimal_separator));

  // Rows past the end of a short file keep the zero bits the store starts with.
  PopulationStore& store = state_.store;
  std::copy(rows.bits.begin(), rows.bits.end(), store.Bits.begin());

  const int32_t pop = p.population_size;
  if (p.method != SearchMethod::GA) {
    // Every row gets its true x and f: a restart may move the climber onto any
    // of them, and must not start from a value its bits do not have. A failed
    // evaluation is raised, as the climbers' own evaluations are.
    state_.climber = 0;
    for (int32_t i = 0; i < pop; ++i) {
      store.XValue[i] = state_.DecodeX(i);
      store.FValue[i] = state_.objective.Evaluate(store.XValue[i]);
    }
    ReportPopulationEvaluations();
    observer_.PopulationShown(&store.XValue[0], &store.FValue[0], 1);
  } else {
    RateFirstPopulation();
    ReportPopulationEvaluations();
    observer_.PopulationShown(store.XValue.data(), store.FValue.data(), pop);
  }
  observer_.CountShown(1);
}

void RunController::Start() {
  if (!state_.store.present()) throw SimulatorError("There is no population to search yet: press draw or Load first");
  Seed();
  paused_ = false;
  step_requested_ = false;
  at_top_ = true;
  ga_.reset();
  climber_.reset();
  if (state_.settings.problem.method == SearchMethod::GA) {
    ga_ = std::make_unique<GaEngine>(state_, observer_);
    ga_->SetTraceObserver(trace_);
    ga_->Begin();
  } else {
    climber_ = std::make_unique<ClimberEngine>(state_, observer_);
    climber_->SetTraceObserver(trace_);
    climber_->SetEvaluationListener(listener_);
    climber_->Begin();
  }
  running_ = true;
}

void RunController::SetTraceObserver(StepTraceObserver* trace) {
  trace_ = trace;
  if (ga_) ga_->SetTraceObserver(trace);
  if (climber_) climber_->SetTraceObserver(trace);
}

bool RunController::Step() {
  if (!running_) return false;
  bool more = false;
  try {
    const int64_t before = evaluations();
    more = ga_ ? ga_->Step() : climber_->Step();
    // A generation rated its whole population, in index order.
    if (ga_ && evaluations() != before) ReportPopulationEvaluations();
  } catch (...) {
    running_ = false;
    throw;
  }
  running_ = more;
  return more;
}

bool RunController::StepIfDue() {
  if (!running_) return false;
  // A step asked for before the run reached this point is spent: only one
  // asked for while the run waits lets a step through.
  if (at_top_) {
    step_requested_ = false;
    at_top_ = false;
  }
  if (paused_ && !step_requested_) return false;
  at_top_ = true;
  Step();
  return true;
}

void RunController::RunToEnd() {
  while (Step()) {
  }
}

void RunController::Reset() {
  first_rated_ = false;
  running_ = false;
  ga_.reset();
  climber_.reset();
  state_.store.ReleasePopulation();
  observer_.Cleared();
}

std::string RunController::SaveFileName(SearchMethod method) {
  return method == SearchMethod::GA ? "GA_DATA.txt" : "HC_DATA.txt";
}

void RunController::SaveTo(const std::string& path, Coding coding, SearchMethod method) const {
  io::WriteFileAtomically(path, SaveText(coding, method));
}

std::string RunController::SaveText(Coding coding, SearchMethod method) const {
  // Real-coded genes have no bits worth keeping, so the file would not
  // describe the population.
  if (coding == Coding::Real) throw FileError("You can't select \"real\" mode.");
  const PopulationStore& store = state_.store;
  if (!store.present()) throw FileError("There is no population to save: press draw or Load first");

  // The store's own shape, which is the shape of the run that made it.
  const int32_t pop = store.pop(), len = store.len();
  std::string text;
  if (method == SearchMethod::GA) {
    text = io::FormatBitStrings(store.BitsRow(0), pop, len);
  } else {
    const int32_t c = state_.climber;
    if (c < 0 || c >= pop) throw SimulatorError("The climber's individual is out of range");
    text = io::FormatBitStrings(store.BitsRow(c), 1, len);
  }
  return text;
}

}  // namespace allelon
