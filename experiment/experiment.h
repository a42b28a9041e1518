// Many seeded runs of one or more configurations: each run exactly the run
// the batch runner makes with that seed, spread over worker threads, the
// results handed back in a fixed order whatever the number of threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/settings.h"

namespace allelon::experiment {

// One configuration of an experiment: a panel's settings, and what a run
// built from them must reach to count as a success.
struct Configuration {
  std::string name;  // its swept values, e.g. "pop=100 selection=tournament"
  PanelSettings panel;
  std::string load_path;         // a bit-string file for the first population; empty: draw
  std::optional<double> target;  // a run succeeds when its best value reaches this
};

// What one run gave. Evaluations are numbered 1, 2, ... in the order the run
// made them: the first population's PopSize first (in a climber's run too:
// its climber starts on one of them and restarts on others), then PopSize per
// generation of the GA or each evaluation of a climber. A run's running time
// to a value is the number of the evaluation that first reached it, as COCO
// and IOHprofiler count it.
struct RunRecord {
  int32_t config = 0;
  uint32_t seed = 0;
  // The best point the run's result shows at its end (the last generation's
  // best for the GA), as the single run of the seed prints it.
  float best_x = 0;
  float best_value = 0;
  int64_t evaluations = 0;                 // every evaluation the run made
  std::optional<int64_t> hit_evaluations;  // the evaluation that first reached the target
  // The best point over every evaluation of the run, and the evaluation that
  // first found it. A value that is not a number is never better than a
  // number; the first evaluation is found whatever its value.
  float found_x = 0;
  float found_value = 0;
  int64_t found_evaluations = 0;
  // Each evaluation that raised the best found so far, the first evaluation
  // first: (its number, the value found). Kept when the plan asks for traces.
  std::vector<std::pair<int64_t, float>> trace;
  // The history's points: the best line's and the average line's value
  // (NaN for a climber's final point, which has no average).
  std::vector<float> history_best;
  std::vector<float> history_average;
};

// The most configurations an experiment may have (a sweep's product).
inline constexpr int64_t kMaxConfigurations = 100000;

// The best found after `evaluations` evaluations of a run whose trace is
// `trace` (the first point's value before its first point).
float FoundAfter(const std::vector<std::pair<int64_t, float>>& trace, int64_t evaluations);

// The evaluations a climber's run makes with `budget`, climbing `bit_length`
// bits (the first population's not counted). Its progress counts evaluations
// and starts over at 0 when it would pass the budget; the run ends after a
// pass that leaves the count at the budget, or after `budget` passes. NAHC
// and RMHC make one evaluation per pass, so exactly `budget`; SAHC makes
// `bit_length` per pass, so it stops at the budget only when the budget is a
// multiple of the length, and otherwise goes on until the count, starting
// over, comes to the budget at the end of a pass.
int64_t ClimbingEvaluations(SearchMethod method, int32_t budget, int32_t bit_length);

struct Plan {
  std::vector<Configuration> configs;
  // Each configuration's settings as a run converts them (checked before
  // any run starts).
  std::vector<ProblemSettings> problem_settings;
  int64_t runs = 1;          // per configuration
  uint32_t first_seed = 1;   // seeds first_seed, first_seed + 1, ...
  bool keep_histories = false;
  bool keep_traces = false;  // each run's trace of the best found
  // configs.size() * runs; a plan read from a file is checked to keep this
  // far below the largest int64_t (at most kMaxConfigurations configurations
  // of at most 2^32 seeds), and a larger product still stops at that value.
  int64_t total() const {
    int64_t product = 0;
    if (__builtin_mul_overflow(static_cast<int64_t>(configs.size()), runs, &product))
      return std::numeric_limits<int64_t>::max();
    return product;
  }
  // Run number `index` in the experiment's order: configuration, then seed.
  int32_t ConfigOf(int64_t index) const { return static_cast<int32_t>(index / runs); }
  uint32_t SeedOf(int64_t index) const { return first_seed + static_cast<uint32_t>(index % runs); }
};

// A run that ended on an error (an expression that fails half-way, a file
// that cannot be read): which run, and why.
class RunFailed : public std::runtime_error {
 public:
  RunFailed(int32_t config, uint32_t seed, const std::string& message)
      : std::runtime_error(message), config_(config), seed_(seed) {}
  int32_t config() const { return config_; }
  uint32_t seed() const { return seed_; }

 private:
  int32_t config_;
  uint32_t seed_;
};

// The runs of `plan` whose index `selected` accepts (all, when empty), on
// `jobs` worker threads. `deliver` gets every record in index order, on the
// calling thread, as soon as the records before it are in; `progress` is
// called on the calling thread from time to time with the runs done so far.
// The first run that fails raises RunFailed once the workers have stopped;
// so does nothing else. What `deliver` raises is raised too, once the
// workers have stopped. `cancel` set stops the workers after their runs.
void Run(const Plan& plan, int jobs, const std::function<bool(int64_t)>& selected,
         const std::function<void(int64_t index, RunRecord&&)>& deliver,
         const std::function<void(int64_t done, int64_t total)>& progress, std::atomic<bool>* cancel = nullptr);

}  // namespace allelon::experiment
