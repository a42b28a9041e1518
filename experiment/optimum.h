// The exact optimum of a problem: f tried at every point a bit coding can
// reach, for --optimum and for a target given as a gap below it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/settings.h"

namespace allelon::experiment {

// The best point of the grid: its x, f(x), and how many grid points were
// tried. `points` is 2^BitLength, every row a chromosome can hold, whether or
// not two rows decode to the same x (a narrow range at a long chromosome maps
// many rows onto one single-precision x).
struct Optimum {
  float x = 0;
  float f = 0;
  uint64_t points = 0;
};

// Larger spaces are refused rather than searched for minutes. 2^24 points of
// the default expression take about 0.3 s on two cores, 2^28 a few seconds
// (rows that share an x are evaluated once, and a single-precision x leaves
// few distinct values at 28 bits); every further bit doubles the time.
constexpr int32_t kMaxOptimumBitLength = 28;
constexpr uint64_t kMaxOptimumPoints = uint64_t{1} << kMaxOptimumBitLength;

// Called with the points tried so far and the total.
using OptimumProgress = std::function<void(uint64_t done, uint64_t total)>;

// Raised when the cancel flag stops the search before every point was tried.
class OptimumCancelled : public std::runtime_error {
 public:
  OptimumCancelled() : std::runtime_error("The search for the exact optimum was cancelled") {}
};

// The maximum of f over the 2^len points MapToRange(d, lo, hi, len),
// d = 0 ... 2^len - 1: the x values binary and Gray coding reach (Gray only
// changes which row codes which d). f(x) is the objective a run evaluates,
// from `function` and, for the typed expression, `expression`.
//
// A point whose f is NaN or cannot be evaluated is never the maximum; +inf
// is. Among points of equal f the smallest x wins, so the answer is the same
// whatever the thread count.
//
// `threads` workers share the points (0: one per usable core; at most
// 256 are started); each configures an Objective of its own. `progress`,
// when given, is called on the calling thread only, after each block of
// points that thread finishes and once more at the end with done == total.
// When `cancel` is set the workers stop at their next block and
// OptimumCancelled is raised.
//
// Raises std::invalid_argument for real coding (its genes are any single in
// [low, high], not a grid), for a length outside 1 ... 31 or above
// kMaxOptimumBitLength, and for a negative thread count; std::runtime_error
// when the expression does not compile or f has a value at no point.
// (A hill climber given real coding reads its bits as Gray code: pass
// Coding::Gray for it.)
Optimum FindOptimum(FunctionChoice function, const std::string& expression, Coding coding, int32_t lo, int32_t hi,
                    int32_t len, int threads, const OptimumProgress& progress = {},
                    const std::atomic<bool>* cancel = nullptr);

// Why the exact optimum of a problem cannot be found (real coding on a GA:
// its genes are no grid), or nothing.
std::optional<std::string> OptimumRefusal(const ProblemSettings& problem);
// The coding whose grid a problem's runs search: its own, but Gray for a
// climber given real coding (it reads its bits as Gray code).
Coding OptimumCoding(const ProblemSettings& problem);
// FindOptimum for a problem's settings, on OptimumCoding's grid.
Optimum OptimumOf(const ProblemSettings& problem, int threads, const OptimumProgress& progress = {},
                  const std::atomic<bool>* cancel = nullptr);

}  // namespace allelon::experiment
