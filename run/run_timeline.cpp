#include "run/run_timeline.h"

#include <iterator>
#include <string>

#include "core/errors.h"

namespace allelon {

namespace {

// What a map node costs beside its value (three pointers, colour, key).
constexpr std::size_t kNodeBytes = 48;

template <class T>
std::size_t VectorBytes(const std::vector<T>& v) {
  return v.capacity() * sizeof(T);
}

}  // namespace

std::size_t TimelineFrame::Bytes() const {
  return sizeof(TimelineFrame) + VectorBytes(x) + VectorBytes(f) + VectorBytes(niche_counts);
}

std::size_t RunTimeline::Keyframe::Bytes() const {
  return sizeof(Keyframe) + VectorBytes(bits) + VectorBytes(real) + VectorBytes(x) + VectorBytes(f) + VectorBytes(fitness) + carried.Bytes() -
         sizeof(TimelineFrame);
}

// Keeps what the window would show: the last population, best point and
// history step reported; the rest of a step's reports change nothing on
// the function chart.
class RunTimeline::Recorder : public RunObserver {
 public:
  explicit Recorder(TimelineFrame& frame) : frame_(frame) {}
  void CurveDrawn(const float*, const float*, int) override {}
  void PopulationShown(const float* x, const float* y, int n) override {
    frame_.x.assign(x, x + n);
    frame_.f.assign(y, y + n);
  }
  void BestPointShown(float x, float y) override {
    frame_.best_x = x;
    frame_.best_y = y;
    frame_.has_best = true;
  }
  void HistoryCleared() override {}
  void HistoryPoint(double step, double, std::optional<double>) override {
    frame_.history_step = step;
    frame_.has_history = true;
  }
  void CountShown(int64_t) override {}
  void ResultShown(float, float) override {}
  void ProgressShown(int, int) override {}
  void Finished() override {}
  void Cleared() override {}

 private:
  TimelineFrame& frame_;
};

RunTimeline::RunTimeline(const SearchState& state, uint32_t seed, std::size_t cap_bytes)
    : settings_(state.settings),
      start_store_(state.store),
      start_rng_(state.rng),
      curve_min_(state.curve_min),
      start_climber_(state.climber),
      seed_(seed),
      cap_(cap_bytes) {}

RunTimeline::~RunTimeline() = default;

std::size_t RunTimeline::BytesKept() const {
  const auto store = static_cast<std::size_t>(PopulationStore::BytesNeeded(start_store_.pop(), start_store_.len()));
  // The start's copy, and the re-made run's own store once it is begun.
  return store + (sim_ ? store + current_.Bytes() : 0) + keyframe_bytes_ + frame_bytes_;
}

void RunTimeline::Begin() {
  // As RunController::Start: the state as the run found it, seeded again.
  // The start's copy serves as the keyframe at step 0.
  if (!sim_) {
    sim_ = std::make_unique<SearchState>();
    sim_->settings = settings_;
    sim_->objective.Configure(settings_.problem.function, settings_.problem.expression);
    sim_->curve_min = curve_min_;
    recorder_ = std::make_unique<Recorder>(current_);
  }
  sim_->store = start_store_;
  sim_->rng = start_rng_;
  sim_->climber = start_climber_;
  sim_->rng.RandomSeed(seed_);
  ga_.reset();
  climber_.reset();
  if (settings_.problem.method == SearchMethod::GA) {
    ga_ = std::make_unique<GaEngine>(*sim_, *recorder_);
    ga_->Begin();
  } else {
    climber_ = std::make_unique<ClimberEngine>(*sim_, *recorder_);
    climber_->Begin();
  }
  current_ = TimelineFrame{};
  shown_ = false;
  at_ = 0;
  ended_ = false;
}

void RunTimeline::StepOnce() {
  if (ended_) throw SimulatorError("The run has no step " + std::to_string(at_ + 1));
  bool more = false;
  try {
    more = ga_ ? ga_->Step() : climber_->Step();
  } catch (...) {
    // Half a step: the next frame starts again from a keyframe.
    at_ = kNowhere;
    throw;
  }
  ++at_;
  shown_ = true;
  if (settings_.problem.method == SearchMethod::GA && settings_.ga.sharing) {
    // The population the step showed is the state's now.
    const int32_t pop = settings_.problem.population_size;
    // The counts the step's fitness used, when the engine has them.
    const NicheCounter* counts = ga_ ? ga_->niches() : nullptr;
    if (!counts) {
      niches_.Prepare(*sim_);
      counts = &niches_;
    }
    current_.niche_counts.resize(static_cast<std::size_t>(pop));
    for (int32_t i = 0; i < pop; ++i) current_.niche_counts[static_cast<std::size_t>(i)] = counts->Count(*sim_, i);
  }
  if (at_ > made_to_) made_to_ = at_;
  ++steps_made_;
  ended_ = !more;
}

void RunTimeline::SaveKeyframe() {
  if (at_ == 0 || keyframes_.count(at_)) return;
  Keyframe k;
  const PopulationStore& store = sim_->store;
  // The arrays a step reads before it writes them; the child and elite
  // arrays are written afresh by every step.
  k.bits = store.Bits;
  k.real = store.RealGene;
  k.x = store.XValue;
  k.f = store.FValue;
  k.fitness = store.Fitness;
  k.rng = sim_->rng;
  k.climber = sim_->climber;
  if (ga_) k.ga = ga_->Save();
  if (climber_) k.climb = climber_->Save();
  // The best point and history step carry over to the next step; the
  // population is shown anew by every step.
  k.carried.best_x = current_.best_x;
  k.carried.best_y = current_.best_y;
  k.carried.has_best = current_.has_best;
  k.carried.history_step = current_.history_step;
  k.carried.has_history = current_.has_history;
  const std::size_t bytes = k.Bytes() + kNodeBytes;
  // Over its half of the cap: every other keyframe goes, and K doubles,
  // until this one fits or is no longer on the grid.
  while (keyframe_bytes_ + bytes > cap_ / 2) {
    interval_ *= 2;
    for (auto it = keyframes_.begin(); it != keyframes_.end();) {
      if (it->first % interval_ != 0) {
        keyframe_bytes_ -= it->second.Bytes() + kNodeBytes;
        it = keyframes_.erase(it);
      } else {
        ++it;
      }
    }
    if (at_ % interval_ != 0) return;
  }
  keyframe_bytes_ += bytes;
  keyframes_.emplace(at_, std::move(k));
}

void RunTimeline::RestoreKeyframe(int64_t step, const Keyframe& k) {
  PopulationStore& store = sim_->store;
  store.Bits = k.bits;
  store.RealGene = k.real;
  store.XValue = k.x;
  store.FValue = k.f;
  store.Fitness = k.fitness;
  sim_->rng = k.rng;
  sim_->climber = k.climber;
  if (ga_) ga_->Restore(k.ga);
  if (climber_) climber_->Restore(k.climb);
  current_ = k.carried;
  shown_ = false;  // the population comes with the next step
  at_ = step;
  ended_ = false;
}

void RunTimeline::KeepFrame() {
  if (frames_.count(at_)) return;
  const std::size_t bytes = current_.Bytes() + kNodeBytes;
  if (frame_bytes_ + bytes > cap_ / 2) return;
  frame_bytes_ += bytes;
  TimelineFrame copy = current_;  // sized to its points
  frames_.emplace(at_, std::move(copy));
}

const TimelineFrame& RunTimeline::Frame(int64_t step) {
  if (step < 1) throw SimulatorError("The run has no step " + std::to_string(step));
  if (auto it = frames_.find(step); it != frames_.end()) return it->second;
  MoveTo(step, true);
  return current_;
}

int64_t RunTimeline::MakeAhead(int64_t until, int64_t max_steps) {
  if (made_to_ >= until || made_all_) return made_to_;
  MoveTo(made_to_, false);
  for (int64_t k = 0; k < max_steps && at_ < until && !ended_; ++k) StepOn();
  if (ended_) made_all_ = true;
  return made_to_;
}

void RunTimeline::Trace(int64_t step, StepTraceObserver& listener) {
  if (step < 1) throw SimulatorError("The run has no step " + std::to_string(step));
  // Only that step is reported to the listener.
  struct OneStep : StepTraceObserver {
    StepTraceObserver& to;
    int64_t step;
    OneStep(StepTraceObserver& t, int64_t s) : to(t), step(s) {}
    bool WantsStep(int64_t s) override { return s == step && to.WantsStep(s); }
    void GenerationTraced(const GenerationTrace& t) override { to.GenerationTraced(t); }
    void PassTraced(const PassTrace& t) override { to.PassTraced(t); }
  } one(listener, step);
  MoveTo(step - 1, false);
  if (ga_) ga_->SetTraceObserver(&one);
  if (climber_) climber_->SetTraceObserver(&one);
  try {
    StepOn();
  } catch (...) {
    if (ga_) ga_->SetTraceObserver(nullptr);
    if (climber_) climber_->SetTraceObserver(nullptr);
    throw;
  }
  if (ga_) ga_->SetTraceObserver(nullptr);
  if (climber_) climber_->SetTraceObserver(nullptr);
}

void RunTimeline::MoveTo(int64_t step, bool shown) {
  if (at_ == step && (shown_ || !shown)) return;
  // The nearest keyframe before the step (the start, if none), unless the
  // re-made run is already between it and the step.
  auto k = keyframes_.upper_bound(step - 1);
  const int64_t from = k == keyframes_.begin() ? 0 : std::prev(k)->first;
  if (at_ < 0 || at_ >= step || at_ < from) {
    if (from == 0)
      Begin();
    else
      RestoreKeyframe(from, std::prev(k)->second);
  }
  while (at_ < step) StepOn();
}

void RunTimeline::StepOn() {
  StepOnce();
  if (at_ % interval_ == 0) SaveKeyframe();
  KeepFrame();
}

}  // namespace allelon
