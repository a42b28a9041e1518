#include "experiment/experiment.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <map>
#include <tuple>
#include <algorithm>
#include <iterator>
#include <mutex>
#include <thread>

#include "core/errors.h"
#include "core/run_observer.h"
#include "run/run_controller.h"

namespace allelon::experiment {

namespace {

// Keeps what an experiment needs of a run's reports: the best point the
// result shows, and the history when asked for.
class RecordObserver : public RunObserver {
 public:
  void Begin(bool keep_history) {
    keep_history_ = keep_history;
    best_x = 0;
    best_value = 0;
    history_best.clear();
    history_average.clear();
  }
  void CurveDrawn(const float*, const float*, int) override {}
  void PopulationShown(const float*, const float*, int) override {}
  void BestPointShown(float, float) override {}
  void HistoryCleared() override {}
  void HistoryPoint(double, double best, std::optional<double> average) override {
    if (!keep_history_) return;
    history_best.push_back(static_cast<float>(best));
    history_average.push_back(average ? static_cast<float>(*average) : std::numeric_limits<float>::quiet_NaN());
  }
  void CountShown(int64_t) override {}
  void ResultShown(float x, float value) override {
    best_x = x;
    best_value = value;
  }
  void ProgressShown(int, int) override {}
  void Finished() override {}
  void Cleared() override {}

  float best_x = 0, best_value = 0;
  std::vector<float> history_best, history_average;

 private:
  bool keep_history_ = false;
};

// Counts a run's evaluations as they are made, and keeps the best found,
// the hit of the target and, when asked, the trace of the best found.
class EvaluationCounter : public EvaluationListener {
 public:
  void Begin(RunRecord& record, std::optional<double> target, bool keep_trace) {
    record_ = &record;
    target_ = target;
    keep_trace_ = keep_trace;
  }
  void Evaluated(float x, float f) override {
    RunRecord& r = *record_;
    const int64_t n = ++r.evaluations;
    if (n == 1 || (!std::isnan(f) && (std::isnan(r.found_value) || f > r.found_value))) {
      r.found_x = x;
      r.found_value = f;
      r.found_evaluations = n;
      if (keep_trace_) r.trace.emplace_back(n, f);
    }
    if (target_ && !r.hit_evaluations && f >= *target_) r.hit_evaluations = n;
  }

 private:
  RunRecord* record_ = nullptr;
  std::optional<double> target_;
  bool keep_trace_ = false;
};

// A worker's run: one controller, reused, so that a compiled expression and
// its values carry over from run to run.
class Worker {
 public:
  Worker() : run_(observer_) { run_.SetEvaluationListener(&counter_); }

  RunRecord Run(const Plan& plan, int32_t config_index, uint32_t seed) {
    const Configuration& config = plan.configs[static_cast<std::size_t>(config_index)];
    RunRecord record;
    record.config = config_index;
    record.seed = seed;
    counter_.Begin(record, config.target, plan.keep_traces);
    observer_.Begin(plan.keep_histories);
    // Each run starts from a new generator, as the single run of its seed
    // does in a process of its own: a normal deviate kept at the end of the
    // worker's previous run must not become this run's first.
    run_.state().rng = RandomSource();
    run_.SetSeedSource([seed] { return seed; });
    if (config.load_path.empty()) {
      run_.Draw(config.panel);
    } else {
      run_.Load(config.panel, config.load_path);
    }
    run_.Start();
    run_.RunToEnd();
    record.best_x = observer_.best_x;
    record.best_value = observer_.best_value;
    record.history_best = std::move(observer_.history_best);
    record.history_average = std::move(observer_.history_average);
    return record;
  }

 private:
  RecordObserver observer_;
  EvaluationCounter counter_;
  RunController run_;
};

}  // namespace

float FoundAfter(const std::vector<std::pair<int64_t, float>>& trace, int64_t evaluations) {
  if (trace.empty()) return std::numeric_limits<float>::quiet_NaN();
  // The last improvement made by then.
  auto it = std::upper_bound(trace.begin(), trace.end(), evaluations,
                             [](int64_t e, const std::pair<int64_t, float>& p) { return e < p.first; });
  return it == trace.begin() ? trace.front().second : std::prev(it)->second;
}

int64_t ClimbingEvaluations(SearchMethod method, int32_t budget, int32_t bit_length) {
  if (method != SearchMethod::SAHC || budget < 1 || bit_length < 1) return budget;
  // After n evaluations the count is n mod (budget + 1). The run ends after
  // the first pass p (p <= budget) with p * length = budget (mod budget + 1),
  // if there is one: p = -length^-1 mod m, which exists when length and
  // m = budget + 1 have no common factor; otherwise after budget passes.
  const int64_t m = int64_t{budget} + 1, len = bit_length;
  int64_t r0 = m, r1 = len % m, t0 = 0, t1 = 1;  // extended Euclid: t1 * len = r1 (mod m)
  while (r1 != 0) {
    const int64_t q = r0 / r1;
    std::tie(r0, r1) = std::make_pair(r1, r0 - q * r1);
    std::tie(t0, t1) = std::make_pair(t1, t0 - q * t1);
  }
  if (r0 != 1) return int64_t{budget} * len;  // no common factor needed
  const int64_t inverse = ((t0 % m) + m) % m;
  const int64_t passes = (m - 1) * inverse % m;
  return passes * len;
}

void Run(const Plan& plan, int jobs, const std::function<bool(int64_t)>& selected,
         const std::function<void(int64_t, RunRecord&&)>& deliver,
         const std::function<void(int64_t, int64_t)>& progress, std::atomic<bool>* cancel) {
  const int64_t total = plan.total();
  auto wanted = [&](int64_t i) { return !selected || selected(i); };
  int64_t to_run = 0;
  for (int64_t i = 0; i < total; ++i) to_run += wanted(i) ? 1 : 0;
  jobs = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(jobs, std::max<int64_t>(to_run, 1))));

  std::mutex mutex;
  std::condition_variable changed;
  // The records made but not yet handed over: a few, since the workers take
  // the runs in order (memory does not grow with the number of runs).
  std::map<int64_t, RunRecord> pending;
  std::atomic<int64_t> next{0};
  std::atomic<bool> stop{false};
  // The run the calling thread waits for: it is woken once that run and a
  // batch of others are in (or a worker has ended), not for every run.
  std::atomic<int64_t> awaited{0};
  constexpr std::size_t kBatch = 32;
  int64_t failed_index = -1;
  std::string failure;
  int64_t done = 0;
  int running = jobs;

  auto work = [&] {
    Worker worker;
    for (;;) {
      if (stop.load() || (cancel && cancel->load())) break;
      const int64_t i = next.fetch_add(1);
      if (i >= total) break;
      if (!wanted(i)) continue;
      try {
        RunRecord record = worker.Run(plan, plan.ConfigOf(i), plan.SeedOf(i));
        std::lock_guard<std::mutex> lock(mutex);
        pending.emplace(i, std::move(record));
        ++done;
      } catch (const std::exception& e) {
        {
          std::lock_guard<std::mutex> lock(mutex);
          if (failed_index < 0 || i < failed_index) {
            failed_index = i;
            failure = e.what();
          }
          stop = true;
        }
        changed.notify_all();
        continue;
      }
      // The calling thread is woken for a batch of records, not for each.
      bool wake;
      {
        std::lock_guard<std::mutex> lock(mutex);
        wake = pending.size() >= kBatch && pending.count(awaited.load()) > 0;
      }
      if (wake) changed.notify_all();
    }
    std::lock_guard<std::mutex> lock(mutex);
    --running;
    changed.notify_all();
  };

  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(jobs));
  for (int t = 0; t < jobs; ++t) threads.emplace_back(work);

  // Hand the records over in order, as soon as each one's turn has come.
  auto last_progress = std::chrono::steady_clock::now();
  int64_t handed = 0;
  std::unique_lock<std::mutex> lock(mutex);
  while (handed < total) {
    if (!wanted(handed)) {
      ++handed;
      continue;
    }
    if (const auto it = pending.find(handed); it != pending.end()) {
      RunRecord record = std::move(it->second);
      pending.erase(it);
      lock.unlock();
      try {
        deliver(handed, std::move(record));
      } catch (...) {
        // A record that cannot be kept (an output that fails) stops the
        // workers after their runs, and is raised once they have ended.
        stop = true;
        for (std::thread& t : threads) t.join();
        throw;
      }
      lock.lock();
      ++handed;
      continue;
    }
    if (running == 0) break;  // failed, cancelled, or nothing more to come
    awaited = handed;
    changed.wait_for(lock, std::chrono::milliseconds(100), [&] {
      return (pending.size() >= kBatch && pending.count(handed) > 0) || running == 0;
    });
    const auto now = std::chrono::steady_clock::now();
    if (progress && now - last_progress >= std::chrono::milliseconds(100)) {
      last_progress = now;
      const int64_t d = done;
      lock.unlock();
      progress(d, to_run);
      lock.lock();
    }
  }
  lock.unlock();
  for (std::thread& t : threads) t.join();
  if (progress) progress(done, to_run);
  if (failed_index >= 0) throw RunFailed(plan.ConfigOf(failed_index), plan.SeedOf(failed_index), failure);
}

}  // namespace allelon::experiment
