#include "experiment/optimum.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/decoding.h"
#include "core/objective.h"
#include "experiment/usable_cores.h"

namespace allelon::experiment {

namespace {

// The best point of a block of points.
struct Best {
  float x = 0;
  float f = 0;
  bool found = false;
  bool nan_seen = false;      // some f was NaN
  bool failure_seen = false;  // some f could not be evaluated
};

// Higher f first, then the smaller x. NaN never gets here.
bool Beats(float f, float x, const Best& best) { return !best.found || f > best.f || (f == best.f && x < best.x); }

void Merge(Best& into, const Best& from) {
  into.nan_seen = into.nan_seen || from.nan_seen;
  into.failure_seen = into.failure_seen || from.failure_seen;
  if (from.found && Beats(from.f, from.x, into)) {
    into.x = from.x;
    into.f = from.f;
    into.found = true;
  }
}

// Points d in [begin, end) into `best`.
void Scan(Objective& objective, int32_t lo, int32_t hi, int32_t len, uint64_t begin, uint64_t end, Best& best) {
  // MapToRange is monotonic in d, so rows that share an x come in a row;
  // f is a pure function of x, and an x seen already cannot win again.
  uint32_t last = 0;
  bool have_last = false;
  for (uint64_t d = begin; d < end; ++d) {
    const float x = MapToRange(static_cast<int32_t>(d), lo, hi, len);
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    if (have_last && bits == last) continue;
    last = bits;
    have_last = true;
    float f;
    if (!objective.TryEvaluate(x, f)) {
      best.failure_seen = true;
    } else if (std::isnan(f)) {
      best.nan_seen = true;
    } else if (Beats(f, x, best)) {
      best.x = x;
      best.f = f;
      best.found = true;
    }
  }
}

// More threads than this are not started, whatever the count asked for.
constexpr uint64_t kMaxThreads = 256;

std::string RangeText(int32_t lo, int32_t hi) { return "[" + std::to_string(lo) + ", " + std::to_string(hi) + ")"; }

}  // namespace

Optimum FindOptimum(FunctionChoice function, const std::string& expression, Coding coding, int32_t lo, int32_t hi,
                    int32_t len, int threads, const OptimumProgress& progress, const std::atomic<bool>* cancel) {
  if (coding == Coding::Real) {
    throw std::invalid_argument(
        "The exact optimum is found for binary and Gray coding only: with real coding a gene is any single "
        "in [low, high], not one of a grid of points that can be tried one by one");
  }
  if (len < 1 || len > 31) {
    throw std::invalid_argument("The chromosome length must be 1 to 31 bits (it is " + std::to_string(len) + ")");
  }
  if (len > kMaxOptimumBitLength) {
    throw std::invalid_argument(
        "A chromosome of " + std::to_string(len) + " bits has " + std::to_string(uint64_t{1} << len) +
        " points; the exact optimum is found by trying every one, for at most " + std::to_string(kMaxOptimumBitLength) +
        " bits (" + std::to_string(kMaxOptimumPoints) + " points)");
  }
  if (threads < 0) {
    throw std::invalid_argument("The thread count must be 0 (one per hardware thread) or more (it is " +
                                std::to_string(threads) + ")");
  }
  if (function == FunctionChoice::Input) {
    Objective probe;
    probe.Configure(function, expression);
    if (!probe.ok()) {
      throw std::runtime_error("The expression \"" + expression + "\" cannot be evaluated: " + probe.error());
    }
  }

  const uint64_t total = uint64_t{1} << len;
  if (threads == 0) threads = UsableCores();
  // Blocks small enough that every thread gets several and that progress and
  // cancelling are seen often, large enough that taking one costs nothing.
  const uint64_t block = std::clamp<uint64_t>(total / (8 * static_cast<uint64_t>(threads)), 64, 65536);
  const uint64_t blocks = (total + block - 1) / block;
  threads = static_cast<int>(std::min<uint64_t>({static_cast<uint64_t>(threads), blocks, kMaxThreads}));

  // Each block's best is kept apart and the blocks merged in order at the
  // end, so which thread took which block makes no difference.
  std::vector<Best> results(blocks);
  std::atomic<uint64_t> next_block{0};
  std::atomic<uint64_t> done{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;  // guards `error`
  std::exception_ptr error;

  // Takes blocks until none is left; after each, `after_block` (the calling
  // thread's progress report).
  auto work = [&](const std::function<void()>& after_block) {
    try {
      Objective objective;
      objective.Configure(function, expression);
      for (;;) {
        if (stop.load(std::memory_order_relaxed) || (cancel && cancel->load(std::memory_order_relaxed))) break;
        const uint64_t b = next_block.fetch_add(1, std::memory_order_relaxed);
        if (b >= blocks) break;
        const uint64_t begin = b * block;
        const uint64_t end = std::min(total, begin + block);
        // Kept on this thread's stack while it runs: neighbouring blocks'
        // results share cache lines.
        Best best;
        Scan(objective, lo, hi, len, begin, end, best);
        results[b] = best;
        done.fetch_add(end - begin, std::memory_order_relaxed);
        if (after_block) after_block();
      }
    } catch (...) {
      stop = true;
      std::lock_guard lock(mutex);
      if (!error) error = std::current_exception();
    }
  };

  std::vector<std::thread> helpers;
  helpers.reserve(static_cast<std::size_t>(threads - 1));
  for (int t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work, std::function<void()>{});
    } catch (const std::system_error&) {
      break;  // fewer threads do the same work, with the same answer
    }
  }
  std::function<void()> report;
  if (progress) report = [&] { progress(done.load(std::memory_order_relaxed), total); };
  work(report);
  for (std::thread& helper : helpers) helper.join();

  if (error) std::rethrow_exception(error);
  if (done.load() < total) throw OptimumCancelled();
  if (progress) progress(total, total);
  Best merged;
  for (const Best& r : results) Merge(merged, r);
  if (!merged.found) {
    std::string why;
    if (merged.failure_seen && merged.nan_seen) {
      why = "it is NaN or cannot be evaluated";
    } else if (merged.failure_seen) {
      why = "it cannot be evaluated";
    } else {
      why = "it is NaN";
    }
    throw std::runtime_error("f has no maximum on the " + std::to_string(total) + " points of " + RangeText(lo, hi) +
                             " at " + std::to_string(len) + " bits: at every one " + why);
  }
  return Optimum{merged.x, merged.f, total};
}

std::optional<std::string> OptimumRefusal(const ProblemSettings& p) {
  if (p.coding == Coding::Real && p.method == SearchMethod::GA)
    return std::string("real coding has no exact optimum to find (its genes are any number in the range); choose "
                       "binary or gray coding");
  return std::nullopt;
}

Coding OptimumCoding(const ProblemSettings& p) {
  return p.method != SearchMethod::GA && p.coding == Coding::Real ? Coding::Gray : p.coding;
}

Optimum OptimumOf(const ProblemSettings& p, int threads, const OptimumProgress& progress,
                  const std::atomic<bool>* cancel) {
  return FindOptimum(p.function, p.expression, OptimumCoding(p), p.x_low, p.x_high, p.bit_length, threads, progress,
                     cancel);
}

}  // namespace allelon::experiment
