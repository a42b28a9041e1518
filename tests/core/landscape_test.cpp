// The landscape's figures against a brute force written here from their
// definitions (every climb made step by step, every distance measured to
// every optimum), on tables of values and on problems.
#include "landscape/landscape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/decoding.h"
#include "core/objective.h"
#include "test_support.h"

namespace allelon::landscape {
namespace {

// Checks the landscape figures against a brute force built here from their definitions. Small
// helpers give the neighbours and distances under the integer, binary and Gray neighbourhoods.
// BruteForce uses them to climb from every point, classify every optimum and measure every
// distance. ExpectFigures compares the result with what OfValues or OfProblem returns for each
// neighbourhood. Further tests cover counting identities, independence from the thread count, the
// band, refusals, cancellation, and the batch runner's table and optima file.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// a above b, NaN below every number.
bool Above(float a, float b) {
  // When both are NaN the result is false, so a climb never moves from one NaN to another.
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a > b;
}

// Reflected Gray code, in which consecutive integers differ in one digit: 3 maps to 2 and 4 maps
// to 6.
uint32_t GrayOf(uint32_t k) { return k ^ (k >> 1); }
// Each binary digit from the top: the parity of the Gray digits down to it.
uint32_t FromGray(uint32_t g, int bits) {
  // For example, FromGray(3, 2): the top digit gives parity 1, so k = 2; the low digit flips the
  // parity to 0, so k stays 2, and GrayOf(2) is 3 again.
  uint32_t k = 0, parity = 0;
  for (int i = bits - 1; i >= 0; --i) {
    parity ^= (g >> i) & 1;
    k |= parity << i;
  }
  return k;
}

// The neighbours of point k, first to last in the order ties are broken.
std::vector<uint32_t> Neighbours(Neighbourhood nb, uint32_t k, int bits) {
  // The integer line has no wraparound: point 0 and point n - 1 have a single neighbour, and k - 1
  // comes before k + 1.
  const uint32_t n = uint32_t{1} << bits;
  std::vector<uint32_t> out;
  if (nb == Neighbourhood::Integer) {
    if (k > 0) out.push_back(k - 1);
    if (k + 1 < n) out.push_back(k + 1);
    return out;
  }
  // Digits are taken from the top, so the highest flip comes first. Under Gray the Gray digit is
  // flipped and the result decoded: for k = 1 on 2 bits the neighbours are 2, then 0.
  for (int position = 0; position < bits; ++position) {
    const uint32_t flip = uint32_t{1} << (bits - 1 - position);
    out.push_back(nb == Neighbourhood::Binary ? k ^ flip : FromGray(GrayOf(k) ^ flip, bits));
  }
  return out;
}

// Counts the steps of Neighbours between two points: the gap on the integer line, or the number of
// differing digits of the plain or Gray code.
uint32_t Distance(Neighbourhood nb, uint32_t a, uint32_t b) {
  if (nb == Neighbourhood::Integer) return a > b ? a - b : b - a;
  if (nb == Neighbourhood::Binary) return static_cast<uint32_t>(std::popcount(a ^ b));
  return static_cast<uint32_t>(std::popcount(GrayOf(a) ^ GrayOf(b)));
}

// The brute force's answer for one neighbourhood; optima are listed by rising point.
struct Expected {
  float f_opt = kNan, x_opt = kNan;
  uint64_t global_points = 0, strict = 0, weak = 0;
  double basin = 0, fdc = 0, rho = 0, length = 0;
  std::vector<LocalOptimum> optima;
  std::vector<uint32_t> reached;  // per point: the optimum's point a climb ends on, or ~0u
};

// Population Pearson correlation, accumulated in long double.
double Pearson(const std::vector<long double>& x, const std::vector<long double>& y) {
  if (x.size() < 2) return std::nan("");
  long double mx = 0, my = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    mx += x[i];
    my += y[i];
  }
  mx /= x.size();
  my /= y.size();
  long double sxx = 0, syy = 0, sxy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sxx += (x[i] - mx) * (x[i] - mx);
    syy += (y[i] - my) * (y[i] - my);
    sxy += (x[i] - mx) * (y[i] - my);
  }
  // Returns NaN when either series is constant, for example when every distance is 0.
  if (sxx == 0 || syy == 0) return std::nan("");
  return static_cast<double>(sxy / std::sqrt(sxx * syy));
}

// Takes a table of 2^bits values, one per point, and a neighbourhood, and computes every figure
// the slow way.
Expected BruteForce(const std::vector<float>& f, Neighbourhood nb) {
  // The size must be a power of two; bits is its count of trailing zeros.
  const int bits = std::countr_zero(f.size());
  const uint32_t n = static_cast<uint32_t>(f.size());
  Expected e;
  // f_opt is the largest non-NaN value; if every value is NaN it stays NaN.
  for (uint32_t k = 0; k < n; ++k)
    if (!std::isnan(f[k]) && (std::isnan(e.f_opt) || f[k] > e.f_opt)) e.f_opt = f[k];
  std::vector<uint32_t> globals;
  // Compares with ==, so -0 and 0 are both global when 0 is the maximum. A NaN f_opt matches
  // nothing, which leaves globals empty.
  for (uint32_t k = 0; k < n; ++k)
    if (f[k] == e.f_opt) globals.push_back(k);
  e.global_points = globals.size();
  // x_opt is the lowest global point, as a float.
  if (!globals.empty()) e.x_opt = static_cast<float>(globals.front());

  std::vector<uint64_t> basin(n, 0);
  e.reached.assign(n, ~0u);
  uint64_t to_global = 0;
  // A steepest-ascent climb from every start; values rise strictly at each move, so every climb
  // ends.
  for (uint32_t start = 0; start < n; ++start) {
    uint32_t c = start;
    for (;;) {
      const std::vector<uint32_t> around = Neighbours(nb, c, bits);
      // best moves only on a strictly higher value, so among tied neighbours the first in
      // Neighbours order wins.
      uint32_t best = around.front();
      for (uint32_t m : around)
        if (Above(f[m], f[best])) best = m;
      // The climb stops when no neighbour is strictly above. From a NaN point, any numeric
      // neighbour is above, so the climb leaves the NaN.
      if (!Above(f[best], f[c])) break;
      c = best;
    }
    // A climb that stops on NaN, with only NaN around it, joins no basin and keeps ~0u in reached.
    if (!std::isnan(f[c])) {
      ++basin[c];
      e.reached[start] = c;
    }
    if (f[c] == e.f_opt) ++to_global;
  }
  // The fraction is over all n starts, NaN starts included.
  e.basin = globals.empty() ? std::nan("") : static_cast<double>(to_global) / n;

  // A non-NaN point is a weak optimum when no neighbour is above it, and strict when it is above
  // every neighbour; NaN neighbours count as below.
  for (uint32_t k = 0; k < n; ++k) {
    if (std::isnan(f[k])) continue;
    bool weak = true, strict = true;
    for (uint32_t m : Neighbours(nb, k, bits)) {
      if (Above(f[m], f[k])) weak = false;
      if (!Above(f[k], f[m])) strict = false;
    }
    if (!weak) continue;
    ++e.weak;
    e.strict += strict;
    // Every climb ends on a weak optimum, so basin[k] is the whole basin of each optimum listed
    // here.
    e.optima.push_back({k, static_cast<float>(k), f[k], strict, basin[k]});
  }

  std::vector<long double> fs, ds;
  for (uint32_t k = 0; k < n; ++k) {
    // Only finite values enter the correlation, but distances are still measured to every global
    // point, including an infinite one.
    if (!std::isfinite(f[k]) || globals.empty()) continue;
    uint32_t d = ~0u;
    for (uint32_t g : globals) d = std::min(d, Distance(nb, k, g));
    fs.push_back(f[k]);
    ds.push_back(d);
  }
  e.fdc = globals.empty() ? std::nan("") : Pearson(fs, ds);

  long double sum = 0, sq = 0;
  uint64_t finite = 0, pairs = 0;
  // The mean and the population variance use finite values only.
  for (float v : f)
    if (std::isfinite(v)) {
      sum += v;
      ++finite;
    }
  for (float v : f)
    if (std::isfinite(v)) sq += (v - sum / finite) * (v - sum / finite);
  long double pair_sq = 0;
  // Each neighbour relation is visited from both ends, so every unordered pair with two finite
  // values counts twice. The mean is unaffected.
  for (uint32_t k = 0; k < n; ++k)
    for (uint32_t m : Neighbours(nb, k, bits))
      if (std::isfinite(f[k]) && std::isfinite(f[m])) {
        pair_sq += (static_cast<long double>(f[k]) - f[m]) * (static_cast<long double>(f[k]) - f[m]);
        ++pairs;
      }
  const long double variance = finite ? sq / finite : 0;
  // For neighbour pairs, the mean of (a - b)^2 is 2·var·(1 - rho). For example, values 0 and 1
  // give variance 0.25 and a mean squared difference of 1, so rho = 1 - 1/0.5 = -1.
  e.rho = pairs > 0 && variance > 0 ? static_cast<double>(1 - pair_sq / pairs / (2 * variance)) : std::nan("");
  // The length is -1/ln(rho): rho = e^-1 gives 1. It is NaN for rho <= 0 and infinite for rho >=
  // 1.
  e.length = std::isnan(e.rho) || e.rho <= 0 ? std::nan("") : e.rho >= 1 ? INFINITY : -1 / std::log(e.rho);
  return e;
}

// Equal, or both NaN; near within a few units in the last place of the
// sums' precision for the statistics.
void ExpectSame(double actual, double expected, const char* what) {
  // An expected NaN requires a NaN, and an expected infinity requires the same infinity; anything
  // else passes within a relative 1e-12, with a floor of 1.
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << what << ": " << actual;
  } else if (std::isinf(expected)) {
    EXPECT_EQ(actual, expected) << what;
  } else {
    EXPECT_NEAR(actual, expected, 1e-12 * std::max(1.0, std::fabs(expected))) << what;
  }
}

// Compares every figure and every listed optimum of each neighbourhood with the brute force, in
// the same order.
void ExpectFigures(const Landscape& l, const std::vector<float>& f) {
  for (Neighbourhood nb : kNeighbourhoods) {
    SCOPED_TRACE(NeighbourhoodWord(nb));
    const Figures& got = l.of(nb);
    const Expected e = BruteForce(f, nb);
    EXPECT_EQ(got.points, f.size());
    // NaN never equals itself, so an all-NaN table is checked with isnan.
    if (std::isnan(e.f_opt)) {
      EXPECT_TRUE(std::isnan(got.f_opt));
      EXPECT_TRUE(std::isnan(got.x_opt));
    } else {
      EXPECT_EQ(got.f_opt, e.f_opt);
      EXPECT_EQ(got.x_opt, e.x_opt);
    }
    EXPECT_EQ(got.global_points, e.global_points);
    EXPECT_EQ(got.optima_strict, e.strict);
    EXPECT_EQ(got.optima_weak, e.weak);
    ExpectSame(got.sahc_global_basin, e.basin, "sahc_global_basin");
    ExpectSame(got.fdc, e.fdc, "fdc");
    ExpectSame(got.autocorrelation_1, e.rho, "autocorrelation_1");
    ExpectSame(got.correlation_length, e.length, "correlation_length");
    // This is ASSERT rather than EXPECT so that the loop below never indexes past the shorter
    // list.
    ASSERT_EQ(got.optima.size(), e.optima.size());
    for (std::size_t i = 0; i < e.optima.size(); ++i) {
      EXPECT_EQ(got.optima[i].point, e.optima[i].point);
      EXPECT_EQ(got.optima[i].x, e.optima[i].x);
      // Adding +0.0f turns -0 into +0, so the two zeros agree bit for bit while every other value
      // must match exactly.
      EXPECT_EQ(std::bit_cast<uint32_t>(got.optima[i].f + 0.0f), std::bit_cast<uint32_t>(e.optima[i].f + 0.0f));
      EXPECT_EQ(got.optima[i].strict, e.optima[i].strict) << "optimum at " << e.optima[i].point;
      EXPECT_EQ(got.optima[i].basin_points, e.optima[i].basin_points) << "optimum at " << e.optima[i].point;
    }
  }
}

struct Table {
  const char* name;
  std::vector<float> f;
};

// Value k of the table is f(k), over 2^bits points.
std::vector<float> Generate(int bits, const std::function<float(uint32_t)>& f) {
  std::vector<float> v(std::size_t{1} << bits);
  for (uint32_t k = 0; k < v.size(); ++k) v[k] = f(k);
  return v;
}

std::vector<float> RandomTable(int bits, uint32_t seed) {
  // Few distinct values, so that ties, plateaus and NaN neighbours are common.
  std::mt19937 rng(seed);
  // These include both zeros, NaN, and the tied ordering of 2.5 between 2 and 3.
  const float values[] = {kNan, -1.0f, 0.0f, -0.0f, 1.0f, 2.0f, 3.0f, 2.5f};
  // The draws happen in point order from a fresh engine, so a table depends only on its bits and
  // seed.
  return Generate(bits, [&](uint32_t) { return values[rng() % 8]; });
}

std::vector<Table> Tables() {
  // nan_region_sqrt is NaN for k < 16 and 0 at k = 16. deceptive_trap gives 5 to all ones and 3 to
  // all zeros, and otherwise rises as ones are removed, so climbs lead away from the peak.
  std::vector<Table> t = {
      {"staircase_plateaus", Generate(4, [](uint32_t k) { return static_cast<float>(k / 4); })},
      {"two_equal_peaks",
       Generate(4, [](uint32_t k) { return -static_cast<float>(std::min(std::abs(int(k) - 3), std::abs(int(k) - 12))); })},
      {"nan_region_sqrt", Generate(5, [](uint32_t k) { return std::sqrt(10.0f + 20.0f * k / 32 - 20.0f); })},
      {"constant", Generate(3, [](uint32_t) { return 5.0f; })},
      {"one_bit", {1.0f, 2.0f}},
      {"one_bit_equal", {2.0f, 2.0f}},
      {"one_bit_nan", {kNan, 1.0f}},
      {"all_nan", {kNan, kNan, kNan, kNan}},
      {"infinities_and_zeros", {-0.0f, 0.0f, kInf, -kInf, kNan, 1.0f, kInf, 0.0f}},
      {"minus_infinity_is_above_nan", {kNan, -kInf, kNan, kNan}},
      {"deceptive_trap", Generate(4, [](uint32_t k) {
         const int ones = std::popcount(k);
         return ones == 4 ? 5.0f : static_cast<float>(3 - ones);
       })},
  };
  // Three random tables of each size from 2 to 9 bits; each seed folds in the bit count, so no two
  // tables repeat.
  for (int bits = 2; bits <= 9; ++bits)
    for (uint32_t seed = 1; seed <= 3; ++seed) t.push_back({nullptr, RandomTable(bits, seed * 100 + static_cast<uint32_t>(bits))});
  // Large enough for rows whose neighbours lie in other blocks of rows, and
  // for distances carried between blocks.
  t.push_back({nullptr, RandomTable(13, 5)});
  std::mt19937 rng(11);
  // Point 0 and every 4099th point are NaN; the rest take many distinct values.
  t.push_back({"wide_17_bits", Generate(17, [&](uint32_t k) {
                 return k % 4099 == 0 ? kNan : static_cast<float>(rng() % 100000) / 7.0f;
               })});
  return t;
}

// Lets gtest name a parameter in failure messages; unnamed tables print as random.
void PrintTo(const Table& t, std::ostream* os) { *os << (t.name ? t.name : "random") << ", " << t.f.size() << " points"; }

class LandscapeTableTest : public ::testing::TestWithParam<Table> {};

TEST_P(LandscapeTableTest, EqualsTheBruteForce) {
  const std::vector<float>& f = GetParam().f;
  Options o;
  // Two threads, so the parallel path is the one held to the brute force.
  o.threads = 2;
  ExpectFigures(OfValues(f, {}, o), f);
}

INSTANTIATE_TEST_SUITE_P(Tables, LandscapeTableTest, ::testing::ValuesIn(Tables()),
                         [](const ::testing::TestParamInfo<Table>& info) {
                           if (info.param.name) return std::string(info.param.name);
                           // Test names must be unique, so random tables carry their bit count and
                           // their index in the list.
                           return "random_" + std::to_string(std::countr_zero(info.param.f.size())) + "_bits_" +
                                  std::to_string(info.index);
                         });

// The values a run stores for a problem, point by point.
std::vector<float> ProblemValues(const std::string& expression, int32_t lo, int32_t hi, int32_t len) {
  // Configures the expression once, then evaluates it at each point's x as MapToRange gives it; a
  // point whose evaluation fails stores NaN.
  Objective objective;
  objective.Configure(FunctionChoice::Input, expression);
  return Generate(len, [&](uint32_t k) {
    float v;
    return objective.TryEvaluate(MapToRange(static_cast<int32_t>(k), lo, hi, len), v) ? v : kNan;
  });
}

TEST(LandscapeTest, AProblemIsItsTableOfStoredValues) {
  // sqrt(x - 20) on 10 ... 30: NaN below 20. The default expression, whose
  // x repeat at 12 bits on [10, 12) only at the last digit of a single.
  for (const auto& [expression, lo, hi, len] : std::vector<std::tuple<std::string, int, int, int>>{
           {"sqrt(x-20)", 10, 30, 5}, {"-(x-12)*(x-12)*sin(x+2)-10", 10, 30, 8}, {"-(x-12)*(x-12)*sin(x+2)-10", 10, 12, 12}}) {
    SCOPED_TRACE(expression + " " + std::to_string(len) + " bits");
    // The problem's figures must match the brute force on the values ProblemValues records.
    const Landscape l = OfProblem(FunctionChoice::Input, expression, lo, hi, len);
    const std::vector<float> f = ProblemValues(expression, lo, hi, len);
    for (Neighbourhood nb : kNeighbourhoods) {
      const Expected e = BruteForce(f, nb);
      const Figures& got = l.of(nb);
      EXPECT_EQ(got.f_opt, e.f_opt);
      // x_opt is reported in x, not as a point: the brute force's lowest global point is mapped
      // through the same range.
      EXPECT_EQ(got.x_opt, MapToRange(static_cast<int32_t>(e.x_opt), lo, hi, len));
      EXPECT_EQ(got.global_points, e.global_points);
      EXPECT_EQ(got.optima_strict, e.strict);
      EXPECT_EQ(got.optima_weak, e.weak);
      ExpectSame(got.sahc_global_basin, e.basin, "sahc_global_basin");
      ExpectSame(got.fdc, e.fdc, "fdc");
      ExpectSame(got.autocorrelation_1, e.rho, "autocorrelation_1");
    }
  }
}

TEST(LandscapeTest, FdcOfALinearPeakOnTheIntegerLineIsExactlyMinusOne) {
  // Jones & Forrest: f falls linearly with the distance to its peak.
  const Landscape l = OfProblem(FunctionChoice::Input, "-abs(x-16)", 0, 32, 5);
  // This is exact equality, not EXPECT_NEAR: a perfectly linear fall must give exactly -1.
  EXPECT_EQ(l.of(Neighbourhood::Integer).fdc, -1.0);
  EXPECT_EQ(l.of(Neighbourhood::Integer).x_opt, 16.0f);
  EXPECT_EQ(l.of(Neighbourhood::Integer).sahc_global_basin, 1.0);
  EXPECT_EQ(l.of(Neighbourhood::Integer).optima_strict, 1u);
}

// Whitley & Rana: over all 8! orderings of 8 distinct values on 3 bits, as
// many strict optima under Gray as under binary (each point is one in a
// quarter of the orderings); and under Gray a point's neighbours include
// k - 1 and k + 1 on the circle, so Gray never has more than the circle.
TEST(LandscapeTest, FreeLunchOverEveryOrderingOfThreeBits) {
  // The values start sorted, so next_permutation visits every ordering once.
  std::vector<float> f = {0, 1, 2, 3, 4, 5, 6, 7};
  uint64_t binary = 0, gray = 0, orderings = 0;
  Options o;
  o.threads = 1;
  o.list_optima = false;
  do {
    const Landscape l = OfValues(f, {}, o);
    binary += l.of(Neighbourhood::Binary).optima_strict;
    gray += l.of(Neighbourhood::Gray).optima_strict;
    uint64_t circle = 0;
    // Strict optima on the circle, where point k has neighbours k ± 1 mod 8.
    for (uint32_t k = 0; k < 8; ++k) circle += f[k] > f[(k + 1) % 8] && f[k] > f[(k + 7) % 8];
    ASSERT_LE(l.of(Neighbourhood::Gray).optima_strict, circle);
    ++orderings;
  } while (std::next_permutation(f.begin(), f.end()));
  // 8! = 40320 orderings. Each point is a strict optimum when it is the largest of four values, so
  // 8 × 40320 / 4 = 80640.
  EXPECT_EQ(orderings, 40320u);
  EXPECT_EQ(binary, 80640u);
  EXPECT_EQ(gray, 80640u);
}

// With 1000 possible values, ties occur. A strict Gray optimum still beats k ± 1 mod n, so it is
// strict on the circle.
TEST(LandscapeTest, GrayHasNoMoreStrictOptimaThanTheCircle) {
  std::mt19937 rng(7);
  for (int bits = 2; bits <= 12; ++bits) {
    for (int t = 0; t < 5; ++t) {
      const std::vector<float> f = Generate(bits, [&](uint32_t) { return static_cast<float>(rng() % 1000); });
      const uint32_t n = static_cast<uint32_t>(f.size());
      uint64_t circle = 0;
      for (uint32_t k = 0; k < n; ++k) circle += f[k] > f[(k + 1) % n] && f[k] > f[(k + n - 1) % n];
      EXPECT_LE(OfValues(f).of(Neighbourhood::Gray).optima_strict, circle) << bits << " bits";
    }
  }
}

TEST(LandscapeTest, TheThreadCountChangesNothing) {
  std::vector<float> f = RandomTable(14, 3);
  // Every seventh value is replaced, giving many distinct values as well as the table's ties.
  for (uint32_t k = 0; k < f.size(); k += 7) f[k] = std::sin(static_cast<float>(k));  // many distinct values
  Options one;
  one.threads = 1;
  one.band_columns = 300;
  const Landscape a = OfValues(f, {}, one);
  for (int threads : {2, 3, 8}) {
    Options more = one;
    more.threads = threads;
    const Landscape b = OfValues(f, {}, more);
    for (Neighbourhood nb : kNeighbourhoods) {
      const Figures &x = a.of(nb), &y = b.of(nb);
      // The floating figures are compared bit for bit, so a sum must not depend on how points are
      // shared among threads.
      EXPECT_EQ(std::bit_cast<uint64_t>(x.fdc), std::bit_cast<uint64_t>(y.fdc));
      EXPECT_EQ(std::bit_cast<uint64_t>(x.autocorrelation_1), std::bit_cast<uint64_t>(y.autocorrelation_1));
      EXPECT_EQ(std::bit_cast<uint64_t>(x.sahc_global_basin), std::bit_cast<uint64_t>(y.sahc_global_basin));
      EXPECT_EQ(x.optima.size(), y.optima.size());
      EXPECT_EQ(x.band, y.band);
    }
  }
}

TEST(LandscapeTest, TheBandShowsTheOptimumMostClimbsInAColumnReach) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    const std::vector<float> f = RandomTable(7, seed);
    const uint32_t n = static_cast<uint32_t>(f.size());
    // Column counts of n, n/2 and 10; with 10 columns over 128 points, column 0 covers points 0 to
    // 11 and column 1 covers 12 to 24.
    for (uint32_t columns : {n, n / 2, 10u}) {
      Options o;
      o.band_columns = columns;
      const Landscape l = OfValues(f, {}, o);
      for (Neighbourhood nb : kNeighbourhoods) {
        const Figures& got = l.of(nb);
        const Expected e = BruteForce(f, nb);
        ASSERT_EQ(got.band.size(), columns);
        for (uint32_t c = 0; c < columns; ++c) {
          // Count by the optimum's index; the most, the lower index on a tie.
          std::vector<uint32_t> count(got.optima.size(), 0);
          // Column c covers points c·n/columns up to but not including (c + 1)·n/columns.
          for (uint32_t p = c * n / columns; p < (c + 1) * n / columns; ++p) {
            // A start whose climb stopped on NaN reached no optimum, so it votes for none.
            if (e.reached[p] == ~0u) continue;
            const auto it = std::find_if(got.optima.begin(), got.optima.end(),
                                         [&](const LocalOptimum& o) { return o.point == e.reached[p]; });
            ASSERT_NE(it, got.optima.end());
            ++count[static_cast<std::size_t>(it - got.optima.begin())];
          }
          // Strict > with most starting at 0 keeps the lower index on a tie, and gives kNoOptimum
          // to a column where no climb reached an optimum.
          uint32_t want = kNoOptimum, most = 0;
          for (uint32_t i = 0; i < count.size(); ++i)
            if (count[i] > most) {
              most = count[i];
              want = i;
            }
          EXPECT_EQ(got.band[c], want) << NeighbourhoodWord(nb) << " column " << c << " of " << columns;
        }
      }
    }
  }
}

TEST(LandscapeTest, RefusesWhatItCannotAnswer) {
  // 29 and 0 bits are refused as arguments. A bad expression throws runtime_error. Tables of 3 or
  // 1 values are not 2^bits with bits >= 1.
  EXPECT_THROW(OfProblem(FunctionChoice::Input, "x", 0, 10, 29), std::invalid_argument);
  EXPECT_THROW(OfProblem(FunctionChoice::Input, "x", 0, 10, 0), std::invalid_argument);
  EXPECT_THROW(OfProblem(FunctionChoice::Input, "x+", 0, 10, 4), std::runtime_error);
  EXPECT_THROW(OfValues(std::vector<float>(3, 1.0f)), std::invalid_argument);
  EXPECT_THROW(OfValues(std::vector<float>(1, 1.0f)), std::invalid_argument);
  ProblemSettings p;
  p.bit_length = 29;
  // ProblemSettings refuses from 29 bits and accepts 28.
  EXPECT_TRUE(Refusal(p).has_value());
  p.bit_length = 28;
  EXPECT_FALSE(Refusal(p).has_value());
}

TEST(LandscapeTest, StopsWhenCancelledAndReportsProgress) {
  std::atomic<bool> cancel{true};
  Options o;
  o.cancel = &cancel;
  // A cancel flag already set stops the work before it finishes, with LandscapeCancelled.
  EXPECT_THROW(OfProblem(FunctionChoice::Input, "x", 0, 10, 16, o), LandscapeCancelled);
  cancel = false;
  std::vector<double> seen;
  o.progress = [&](double done) { seen.push_back(done); };
  OfProblem(FunctionChoice::Input, "x", 0, 10, 16, o);
  ASSERT_FALSE(seen.empty());
  // Progress never goes back, and it ends exactly at 1.0.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 1.0);
}

// The batch runner's table and optima file.
using testing::Batch;

// Maps the word nan back to NaN; stod reads numbers, including inf.
double ReadBack(const std::string& text) { return text == "nan" ? std::nan("") : std::stod(text); }

// Splits lines on commas, with no quoting.
std::vector<std::vector<std::string>> Rows(const std::string& csv) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(csv);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells;
    std::istringstream l(line);
    for (std::string cell; std::getline(l, cell, ',');) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

TEST(LandscapeBatchTest, PrintsOneRowPerNeighbourhoodThatReadsBackExactly) {
  const auto r = Batch({"--landscape", "--bits", "10", "--jobs", "2"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto rows = Rows(r.out);
  // One header row plus one row per neighbourhood.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "coding,points,f_opt,x_opt,global_points,optima_strict,optima_weak,sahc_global_basin,fdc,"
            "autocorrelation_1,correlation_length");
  // Computed directly with the default expression on 10 to 30 at 10 bits, the same problem the
  // batch run describes.
  const Landscape l = OfProblem(FunctionChoice::Input, DefaultSettingText(Setting::Expression), 10, 30, 10);
  for (int i = 0; i < 3; ++i) {
    // Rows follow l.figures, in kNeighbourhoods order.
    const Figures& f = l.figures[static_cast<std::size_t>(i)];
    const auto& row = rows[static_cast<std::size_t>(i) + 1];
    ASSERT_EQ(row.size(), 11u);
    EXPECT_EQ(row[0], NeighbourhoodWord(kNeighbourhoods[static_cast<std::size_t>(i)]));
    EXPECT_EQ(row[1], "1024");
    // Exact equality: the printed text must read back to the very same float or double.
    EXPECT_EQ(std::stof(row[2]), f.f_opt);
    EXPECT_EQ(std::stof(row[3]), f.x_opt);
    EXPECT_EQ(std::stoull(row[4]), f.global_points);
    EXPECT_EQ(std::stoull(row[5]), f.optima_strict);
    EXPECT_EQ(std::stoull(row[6]), f.optima_weak);
    EXPECT_EQ(ReadBack(row[7]), f.sahc_global_basin);
    EXPECT_EQ(ReadBack(row[8]), f.fdc);
    EXPECT_EQ(ReadBack(row[9]), f.autocorrelation_1);
    EXPECT_EQ(ReadBack(row[10]), f.correlation_length);
  }
}

// The user guide shows the default problem's table as the program prints it.
TEST(LandscapeBatchTest, TheGuidesExampleIsWhatItPrints) {
  std::ifstream in(ALLELON_SOURCE_DIR "/docs/USER_GUIDE.md");
  ASSERT_TRUE(in) << "cannot read the user guide";
  std::string shown, line;
  bool in_example = false;
  while (std::getline(in, line)) {
    // The example starts at the indented header line.
    if (line.rfind("    coding,points,f_opt,", 0) == 0) in_example = true;
    if (!in_example) continue;
    // The first line without the four-space indent, an empty line included, ends the example; the
    // indent is cut from each line that is kept.
    if (line.rfind("    ", 0) != 0) break;
    shown += line.substr(4) + '\n';
  }
  ASSERT_FALSE(shown.empty()) << "the guide has no --landscape example";
  const auto r = Batch({"--landscape"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(shown, r.out);
}

TEST(LandscapeBatchTest, NanAndInfinityAreWords) {
  // A constant: no variance, so no FDC and no autocorrelation.
  const auto r = Batch({"--landscape", "--expr", "3", "--bits", "3"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The expected binary row has all 8 points global at x 10, no strict optima, 8 weak ones, and a
  // basin of 1.
  EXPECT_EQ(Rows(r.out)[1], (std::vector<std::string>{"binary", "8", "3", "10", "8", "0", "8", "1", "nan", "nan", "nan"}));
  // Two points, one above the other: f falls as the distance grows (r = -1),
  // and the only pair differs by all there is (rho = -1: no length).
  const auto s = Batch({"--landscape", "--expr", "x<20 ? 0 : 1", "--bits", "1"});
  ASSERT_EQ(s.code, 0) << s.err;
  // This is the integer row. The upper point, at x 20, is the single optimum, and every climb
  // reaches it.
  EXPECT_EQ(Rows(s.out)[3], (std::vector<std::string>{"integer", "2", "1", "20", "1", "1", "1", "1", "-1", "-1", "nan"}));
}

TEST(LandscapeBatchTest, WritesEveryLocalOptimumToTheFile) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "allelon_landscape_test";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "optima.csv").string();
  // The file is removed first, so output from an earlier run cannot pass the check.
  std::filesystem::remove(path);
  const auto r = Batch({"--landscape", "--expr", "sqrt(x-20)", "--low", "10", "--high", "30", "--bits", "4",
                        "--landscape-optima", path});
  ASSERT_EQ(r.code, 0) << r.err;
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  // One optimum per neighbourhood, at the top point. Under the integer line, 7 of the 16 climbs
  // stop inside the NaN region, where both neighbours are NaN; that leaves 9.
  EXPECT_EQ(text.str(),
            "coding,x,f,kind,basin_points\n"
            "binary,28.75,2.95804,strict,16\n"
            "gray,28.75,2.95804,strict,16\n"
            "integer,28.75,2.95804,strict,9\n");
  std::filesystem::remove_all(dir);
}

TEST(LandscapeBatchTest, TheOptimaFileIsByXWhenTheRangeRunsDown) {
  // --low above --high: x falls as the point rises; the file still lists
  // each neighbourhood's optima by rising x, the same ones as the other way.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "allelon_landscape_down_test";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "optima.csv").string();
  const auto r = Batch({"--landscape", "--low", "30", "--high", "10", "--bits", "6", "--landscape-optima", path});
  ASSERT_EQ(r.code, 0) << r.err;
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const auto rows = Rows(text.str());
  // More than a header and one row per neighbourhood.
  ASSERT_GT(rows.size(), 4u);
  const Landscape l = OfProblem(FunctionChoice::Input, DefaultSettingText(Setting::Expression), 30, 10, 6);
  std::size_t row = 1;
  for (const Figures& f : l.figures) {
    std::vector<float> xs;
    for (const LocalOptimum& o : f.optima) xs.push_back(o.x);
    std::sort(xs.begin(), xs.end());
    // Each neighbourhood needs at least two optima, so that their order is tested.
    ASSERT_GT(xs.size(), 1u);
    for (float x : xs) {
      ASSERT_LT(row, rows.size());
      EXPECT_EQ(rows[row][0], NeighbourhoodWord(f.neighbourhood));
      EXPECT_EQ(std::stof(rows[row][1]), x) << "row " << row;
      ++row;
    }
  }
  // No extra rows beyond the optima of the three neighbourhoods.
  EXPECT_EQ(row, rows.size());
  std::filesystem::remove_all(dir);
}

TEST(LandscapeBatchTest, RefusesBeforeAnyWork) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;
  };
  // 536870912 is 2^29 and 268435456 is 2^28. Argument errors exit with 2; an expression that
  // cannot be evaluated or a file that cannot be written exits with 1.
  const std::vector<Case> cases = {
      {{"--landscape", "--bits", "29"}, 2,
       "allelon-batch: --landscape: A chromosome of 29 bits has 536870912 points; the landscape is computed for at "
       "most 28 bits (268435456 points)\n"},
      {{"--landscape", "--bits", "31"}, 2, "at most 28 bits"},
      {{"--landscape", "--bits", "32"}, 2, "--bits"},
      {{"--landscape", "--runs", "3"}, 2, "--runs does not go with it"},
      {{"--landscape", "--optimum"}, 2, "--optimum does not go with it"},
      {{"--landscape", "--save", "x.txt"}, 2, "--save does not go with it"},
      {{"--landscape", "--trace", "x.jsonl"}, 2, "--trace does not go with it"},
      {{"--landscape", "--trace", "x.jsonl", "--trace-steps", "1:2"}, 2, "--trace does not go with it"},
      {{"--landscape-optima", "x.csv"}, 2, "--landscape-optima: goes with --landscape"},
      {{"--landscape", "--jobs", "0"}, 2, "--jobs"},
      {{"--landscape", "--expr", "x+"}, 1, "cannot be evaluated"},
      {{"--landscape", "--landscape-optima", "/nonexistent-folder/o.csv"}, 1, "cannot write"},
      {{"--landscape", "--landscape-optima", "/tmp"}, 1, "it is a folder"},
  };
  for (const Case& c : cases) {
    const auto r = Batch(c.args);
    EXPECT_EQ(r.code, c.code) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
    // Only a part of the message is required, except in the first case, which gives the whole
    // line.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // A refused run prints nothing on the standard output.
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace allelon::landscape
