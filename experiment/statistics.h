// The statistics of an experiment's runs: summaries of a sample, confidence
// intervals of success rates, the expected running time, and the tests that
// compare two configurations (Mann-Whitney U on values, Fisher's exact test on
// success counts, Holm's adjustment over many comparisons). Pure functions,
// no I/O; every result is deterministic, so the same runs always write the
// same numbers.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace allelon::stats {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Interval {
  double lower = kNaN;
  double upper = kNaN;
};

struct TestResult {
  double statistic = kNaN;
  double p_value = kNaN;
};

// Wilson score interval of a proportion successes/n, at the normal quantile z
// (1.959964: 95 %). The bounds lie in [0, 1]; 0 successes give a lower bound
// of exactly 0, n successes an upper bound of exactly 1. With n = 0 there is
// no information at all and both bounds are NaN; so are they for counts that
// make no proportion (n < 0, successes < 0 or > n).
Interval WilsonInterval(std::int64_t successes, std::int64_t n, double z = 1.959964);

// Arithmetic mean, with a compensated (Neumaier) sum. NaN for no values; a NaN
// among the values makes the mean NaN. Infinities of one sign make the mean
// that infinity ({inf, 1}: inf), of both signs NaN ({inf, -inf}).
double Mean(std::span<const double> values);

// Sample standard deviation, n - 1 in the denominator (two passes around the
// mean). NaN for fewer than two values; a NaN among the values makes it NaN.
double SampleSd(std::span<const double> values);

// Quantile p (0 <= p <= 1) of values sorted in ascending order, none NaN:
// linear interpolation between the order statistics at h = (n - 1) p, R's
// type 7 and numpy's default ("linear"), interpolated as numpy does:
// lo + (hi - lo) t for t < 0.5, hi - (hi - lo) (1 - t) otherwise, with
// t = h - floor(h). Between two equal values, that value; beside an
// infinity, lo + (hi - lo) t as R computes it ([1, inf]: inf, [-inf, inf]:
// NaN), where numpy's form would give NaN for [1, inf] at t >= 0.5 and for
// [inf, inf]. NaN for no values or p outside [0, 1].
double Quantile(std::span<const double> sorted, double p);

struct Summary {
  double min = kNaN;
  double q1 = kNaN;
  double median = kNaN;
  double q3 = kNaN;
  double max = kNaN;
  double mean = kNaN;
  double sd = kNaN;
  std::int64_t count = 0;  // values summarised, NaN left out
};

// Five-number summary (quartiles as Quantile computes them), mean and sample
// standard deviation of the values that are not NaN; NaN values are left out
// altogether (count says how many remained). With no value left every field
// is NaN; with one, sd is NaN.
Summary Summarize(std::span<const double> values);

// One run as the expected running time sees it.
struct RunEffort {
  bool success = false;              // the run reached the target
  std::int64_t hit_evaluations = 0;  // evaluations made when it did (success only)
  std::int64_t evaluations = 0;      // evaluations made in the whole run
};

// Expected running time (as COCO and IOHprofiler define it): the evaluations
// of all runs, a successful run counting those made up to the hit and a
// failed one all it made, divided by the number of successful runs. None when
// no run succeeded.
std::optional<double> ExpectedRunningTime(std::span<const RunEffort> runs);

// Mann-Whitney U test of samples a and b, two-sided, as
// scipy.stats.mannwhitneyu(a, b, alternative='two-sided', method='auto')
// computes it. The statistic is U of sample a: R1 - n1 (n1 + 1) / 2, with R1
// the sum of a's ranks in the pooled sample (tied values share their mean
// rank). When the smaller sample has at most 8 values and no two pooled
// values are equal, the p-value comes from the exact distribution of U;
// otherwise from the normal approximation with the tie correction of the
// variance and a continuity correction of 1/2. The p-value is capped at 1.
// An empty sample, or a NaN in either, gives NaN for both numbers.
TestResult MannWhitneyU(std::span<const double> a, std::span<const double> b);

// Fisher's exact test, two-sided, of the 2x2 table
//   a_successes  a_n - a_successes
//   b_successes  b_n - b_successes
// as scipy.stats.fisher_exact computes it: the p-value sums the probabilities
// (hypergeometric, all margins fixed) of every table at most as probable as
// the observed one, with a relative tolerance of 1e-7 so that tables equally
// probable in exact arithmetic count in full. The statistic is the sample
// odds ratio (ad)/(bc): infinite when bc = 0. A zero margin (a_n or b_n zero,
// no success at all, or nothing but successes) gives NaN and p = 1, and
// counts that make no table (negative, successes above n) NaN for both.
// Exact for any table; linear in the smaller of the margins. A p-value below
// the smallest positive double comes out as 0.
TestResult FisherExact(std::int64_t a_successes, std::int64_t a_n, std::int64_t b_successes,
                       std::int64_t b_n);

// Holm's step-down adjustment of p-values, as R's p.adjust(p, "holm"): in
// ascending order (equal p-values keep their order) the i-th of m is
// multiplied by m - i + 1, the running maximum taken, and the result capped
// at 1; returned in the order given. NaN p-values stay NaN and are not
// counted in m.
std::vector<double> HolmAdjust(const std::vector<double>& p);

}  // namespace allelon::stats
