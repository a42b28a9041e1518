#include "experiment/statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstddef>
#include <numeric>
#include <utility>

#include "core/extended.h"

namespace allelon::stats {
namespace {

// Neumaier's compensated sum: the error of each addition is carried along,
// so that a long sum of values of mixed size loses no more than a short one.
class CompensatedSum {
 public:
  void Add(double x) {
    const double t = sum_ + x;
    if (std::fabs(sum_) >= std::fabs(x)) {
      compensation_ += (sum_ - t) + x;
    } else {
      compensation_ += (x - t) + sum_;
    }
    sum_ = t;
  }
  double Value() const { return sum_ + compensation_; }

 private:
  double sum_ = 0.0;
  double compensation_ = 0.0;
};

bool AnyNaN(std::span<const double> values) {
  return std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); });
}

// The upper tail of the standard normal distribution, P(Z > z), computed as
// scipy's norm.sf does (ndtr(-z)), for the same digits.
double NormalUpperTail(double z) {
  const double x = -z * 0.70710678118654752440;  // (-z) / sqrt(2)
  const double ax = std::fabs(x);
  if (ax < 0.70710678118654752440) return 0.5 + 0.5 * std::erf(x);
  const double y = 0.5 * std::erfc(ax);
  return x > 0 ? 1.0 - y : y;
}

// P(U <= k) for the Mann-Whitney U of samples of m and n values without ties,
// m the smaller. The number of arrangements with U = j is the coefficient of
// q^j in the Gaussian binomial [m + n choose m]_q, the product over i = 1..m of
// (1 - q^(n+i)) / (1 - q^i); built factor by factor, each step leaving a
// polynomial of positive coefficients, and cut at q^k.
double ExactLowerTail(std::int64_t k, std::int64_t m, std::int64_t n) {
  std::vector<Extended> counts(static_cast<std::size_t>(k) + 1, 0);
  counts[0] = 1;
  Extended arrangements = 1;  // C(n + i, i) after step i
  for (std::int64_t i = 1; i <= m; ++i) {
    for (std::int64_t j = i; j <= k; ++j) counts[j] += counts[j - i];
    for (std::int64_t j = k; j >= n + i; --j) counts[j] -= counts[j - n - i];
    arrangements = arrangements * static_cast<Extended>(n + i) / static_cast<Extended>(i);
  }
  Extended total = 0;
  for (const Extended c : counts) total += c;
  return static_cast<double>(total / arrangements);
}

}  // namespace

Interval WilsonInterval(std::int64_t successes, std::int64_t n, double z) {
  if (n <= 0 || successes < 0 || successes > n) return {};
  // Computed for the rarer outcome and mirrored for the other, so that the
  // bound near 0 (or 1) does not come from subtracting nearly equal numbers:
  // the lower bound is p^2 / ((1 + z^2/n) upper), the product of the two roots.
  const bool mirrored = successes > n - successes;
  const std::int64_t s = mirrored ? n - successes : successes;
  const double nd = static_cast<double>(n);
  const double p = static_cast<double>(s) / nd;
  const double z2 = z * z;
  const double denominator = 1.0 + z2 / nd;
  const double center = (p + z2 / (2.0 * nd)) / denominator;
  const double half_width =
      std::fabs(z) * std::sqrt(p * (1.0 - p) / nd + z2 / (4.0 * nd * nd)) / denominator;
  const double upper = std::min(1.0, center + half_width);
  const double lower = upper > 0.0 ? p * p / (denominator * upper) : 0.0;
  if (mirrored) return {1.0 - upper, 1.0 - lower};
  return {lower, upper};
}

double Mean(std::span<const double> values) {
  if (values.empty()) return kNaN;
  // Infinities are summed apart: the compensation of a sum that became
  // infinite would be inf - inf.
  bool positive = false, negative = false, nan = false;
  CompensatedSum sum;
  for (const double v : values) {
    if (std::isinf(v)) {
      (v > 0 ? positive : negative) = true;
    } else if (std::isnan(v)) {
      nan = true;
    } else {
      sum.Add(v);
    }
  }
  if (nan || (positive && negative)) return kNaN;
  if (positive) return std::numeric_limits<double>::infinity();
  if (negative) return -std::numeric_limits<double>::infinity();
  return sum.Value() / static_cast<double>(values.size());
}

double SampleSd(std::span<const double> values) {
  if (values.size() < 2) return kNaN;
  const double mean = Mean(values);
  CompensatedSum squares;
  for (const double v : values) squares.Add((v - mean) * (v - mean));
  return std::sqrt(squares.Value() / static_cast<double>(values.size() - 1));
}

double Quantile(std::span<const double> sorted, double p) {
  if (sorted.empty() || !(p >= 0.0 && p <= 1.0)) return kNaN;
  const std::size_t last = sorted.size() - 1;
  const double h = static_cast<double>(last) * p;
  if (h >= static_cast<double>(last)) return sorted[last];
  const double floor_h = std::floor(h);
  const std::size_t lo = static_cast<std::size_t>(floor_h);
  const double t = h - floor_h;
  const double a = sorted[lo];
  if (t == 0.0) return a;
  const double b = sorted[lo + 1];
  if (a == b) return a;
  const double difference = b - a;
  // Beside an infinity, R's form: the infinity (or NaN between -inf and inf).
  if (std::isinf(difference)) return a + difference * t;
  return t < 0.5 ? a + difference * t : b - difference * (1.0 - t);
}

Summary Summarize(std::span<const double> values) {
  std::vector<double> kept;
  kept.reserve(values.size());
  for (const double v : values) {
    if (!std::isnan(v)) kept.push_back(v);
  }
  Summary summary;
  summary.count = static_cast<std::int64_t>(kept.size());
  if (kept.empty()) return summary;
  std::sort(kept.begin(), kept.end());
  summary.min = kept.front();
  summary.q1 = Quantile(kept, 0.25);
  summary.median = Quantile(kept, 0.5);
  summary.q3 = Quantile(kept, 0.75);
  summary.max = kept.back();
  summary.mean = Mean(kept);
  summary.sd = SampleSd(kept);
  return summary;
}

std::optional<double> ExpectedRunningTime(std::span<const RunEffort> runs) {
  __int128 evaluations = 0;
  std::int64_t successes = 0;
  for (const RunEffort& run : runs) {
    if (run.success) {
      evaluations += run.hit_evaluations;
      ++successes;
    } else {
      evaluations += run.evaluations;
    }
  }
  if (successes == 0) return std::nullopt;
  return static_cast<double>(evaluations) / static_cast<double>(successes);
}

TestResult MannWhitneyU(std::span<const double> a, std::span<const double> b) {
  if (a.empty() || b.empty() || AnyNaN(a) || AnyNaN(b)) return {};
  const auto n1 = static_cast<std::int64_t>(a.size());
  const auto n2 = static_cast<std::int64_t>(b.size());
  const std::int64_t n = n1 + n2;

  // Pooled values, each marked with its sample, in ascending order.
  std::vector<std::pair<double, bool>> pooled;
  pooled.reserve(static_cast<std::size_t>(n));
  for (const double v : a) pooled.emplace_back(v, true);
  for (const double v : b) pooled.emplace_back(v, false);
  std::sort(pooled.begin(), pooled.end(),
            [](const auto& x, const auto& y) { return x.first < y.first; });

  // Rank sum of a (a run of equal values shares the mean of its ranks) and
  // the tie term: the sum of t^3 - t over runs of t equal values.
  double rank_sum = 0.0;
  std::int64_t tie_term = 0;
  for (std::int64_t begin = 0; begin < n;) {
    std::int64_t end = begin + 1;
    while (end < n && pooled[end].first == pooled[begin].first) ++end;
    std::int64_t from_a = 0;
    for (std::int64_t i = begin; i < end; ++i) from_a += pooled[i].second ? 1 : 0;
    const double mean_rank = static_cast<double>(begin + 1 + end) / 2.0;  // ranks begin+1..end
    rank_sum += static_cast<double>(from_a) * mean_rank;
    const std::int64_t t = end - begin;
    tie_term += t * t * t - t;
    begin = end;
  }
  const double u1 = rank_sum - static_cast<double>(n1 * (n1 + 1)) / 2.0;
  const double u2 = static_cast<double>(n1 * n2) - u1;

  double p = 0.0;
  if (std::min(n1, n2) <= 8 && tie_term == 0) {
    // Exact: twice the probability of a U at least as far from the middle.
    const auto k = static_cast<std::int64_t>(std::min(u1, u2));
    p = 2.0 * ExactLowerTail(k, std::min(n1, n2), std::max(n1, n2));
  } else {
    const double nd = static_cast<double>(n);
    const double mu = static_cast<double>(n1 * n2) / 2.0;
    const double sigma =
        std::sqrt(static_cast<double>(n1 * n2) / 12.0 *
                  ((nd + 1.0) - static_cast<double>(tie_term) / static_cast<double>(n * (n - 1))));
    const double z = (std::max(u1, u2) - mu - 0.5) / sigma;  // -inf when all values are equal
    p = 2.0 * NormalUpperTail(z);
  }
  return {u1, std::min(p, 1.0)};
}

TestResult FisherExact(std::int64_t a_successes, std::int64_t a_n, std::int64_t b_successes,
                       std::int64_t b_n) {
  if (a_successes < 0 || b_successes < 0 || a_successes > a_n || b_successes > b_n) return {};
  const std::int64_t a_failures = a_n - a_successes;
  const std::int64_t b_failures = b_n - b_successes;
  const std::int64_t total = a_n + b_n;
  const std::int64_t successes = a_successes + b_successes;
  if (a_n == 0 || b_n == 0 || successes == 0 || successes == total) return {kNaN, 1.0};

  const double odds_ratio = (a_failures > 0 && b_successes > 0)
                                ? static_cast<double>(a_successes * b_failures) /
                                      static_cast<double>(a_failures * b_successes)
                                : std::numeric_limits<double>::infinity();

  // With all margins fixed the table is decided by x, a's successes, which is
  // hypergeometric on [lo, hi]. Its probabilities are worked out relative to
  // the most probable x by the ratio of neighbours,
  //   P(x + 1) / P(x) = (a_n - x)(successes - x) / ((x + 1)(b_n - successes + x + 1)),
  // each step a product of integers exact in a double: no factorials, no
  // cancellation, and the common factor drops out of the final ratio.
  const std::int64_t lo = std::max<std::int64_t>(0, successes - b_n);
  const std::int64_t hi = std::min(successes, a_n);
  const std::int64_t mode = std::clamp(
      static_cast<std::int64_t>((static_cast<__int128>(successes + 1) * (a_n + 1)) / (total + 2)),
      lo, hi);
  std::vector<double> weight(static_cast<std::size_t>(hi - lo + 1));
  weight[mode - lo] = 1.0;
  for (std::int64_t x = mode; x < hi; ++x) {
    const double up = static_cast<double>((a_n - x) * (successes - x));
    const double down = static_cast<double>((x + 1) * (b_n - successes + x + 1));
    weight[x + 1 - lo] = weight[x - lo] * up / down;
  }
  for (std::int64_t x = mode; x > lo; --x) {
    const double up = static_cast<double>(x * (b_n - successes + x));
    const double down = static_cast<double>((a_n - x + 1) * (successes - x + 1));
    weight[x - 1 - lo] = weight[x - lo] * up / down;
  }

  // Tables whose probability is within a relative 1e-7 of the observed one
  // count as equally probable (rounding must not split a tie).
  const double threshold = weight[a_successes - lo] * (1.0 + 1e-7);
  CompensatedSum extreme;
  CompensatedSum all;
  for (const double w : weight) {
    if (w <= threshold) extreme.Add(w);
    all.Add(w);
  }
  return {odds_ratio, std::min(1.0, extreme.Value() / all.Value())};
}

std::vector<double> HolmAdjust(const std::vector<double>& p) {
  std::vector<std::size_t> order;
  order.reserve(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (!std::isnan(p[i])) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&p](std::size_t x, std::size_t y) { return p[x] < p[y]; });
  std::vector<double> adjusted(p.size(), kNaN);
  const std::size_t m = order.size();
  double running_max = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    running_max = std::max(running_max, static_cast<double>(m - i) * p[order[i]]);
    adjusted[order[i]] = std::min(1.0, running_max);
  }
  return adjusted;
}

}  // namespace allelon::stats
