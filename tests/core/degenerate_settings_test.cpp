// Degenerate settings, each run through the batch runner under every method
// and coding it matters to: a setting at the edge of what a run can use must
// give a result (a best point that lies on the curve), or a refusal whose
// message names the option, or, for an expression that does not compile, an
// error that says where. Nothing may crash or hang.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/batch_run.h"
#include "core/objective.h"
#include "test_support.h"

namespace allelon {
namespace {

using testing::Batch;
using testing::BatchResult;

const char kDefaultExpression[] = "-(x-12)*(x-12)*sin(x+2)-10";

enum class Expect { Result, Refused, Failed };

// Which methods a row runs under.
enum Methods : unsigned { kGa = 1, kClimbers = 2 | 4 | 8, kAll = kGa | kClimbers };
const char* const kMethodNames[] = {"ga", "sahc", "nahc", "rmhc"};
const char* const kCodingNames[] = {"binary", "gray", "real"};

// The best point a result reports, with the expression it was found on.
struct Best {
  float x;
  float value;
  std::string expression;
  int32_t low = 10, high = 30;

  // f(x) as the run computes it: the reported point is a real point of the curve.
  float F() const {
    Objective f;
    f.Configure(FunctionChoice::Input, expression);
    return f.Evaluate(x);
  }
  bool OnCurve() const {
    const float f = F();
    return f == value || (std::isnan(f) && std::isnan(value));
  }
  bool InRange() const {
    const float a = static_cast<float>(std::min(low, high)), b = static_cast<float>(std::max(low, high));
    return x >= a && x <= b;
  }
};

using Check = std::function<void(const Best&)>;

// A point of the range, on the curve.
const Check kOnCurveInRange = [](const Best& b) {
  EXPECT_TRUE(b.InRange()) << b.x;
  EXPECT_TRUE(b.OnCurve()) << b.x << " " << b.value << " f=" << b.F();
};

struct DegenerateCase {
  const char* name;
  std::vector<std::string> args;
  unsigned methods;
  Expect expect;
  // Refused: the option the message must name. Failed: a part of the message.
  const char* detail = "";
  Check check = kOnCurveInRange;
};

// Named by the row, in gtest's and ctest's listings.
void PrintTo(const DegenerateCase& c, std::ostream* os) { *os << c.name; }

bool Has(const std::vector<std::string>& args, const std::string& option) {
  for (const auto& a : args)
    if (a == option) return true;
  return false;
}

// The value following `option` in args, or `fallback`.
std::string ValueOf(const std::vector<std::string>& args, const std::string& option, const std::string& fallback) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == option) return args[i + 1];
  return fallback;
}

class DegenerateSettingsTest : public ::testing::TestWithParam<DegenerateCase> {};

TEST_P(DegenerateSettingsTest, GivesAResultOrARefusalThatNamesTheSetting) {
  const DegenerateCase& c = GetParam();
  for (int m = 0; m < 4; ++m) {
    if (!(c.methods & (1u << m))) continue;
    for (const char* coding : kCodingNames) {
      // Small runs: a handful of generations or evaluations.
      std::vector<std::string> args = {"--seed", "5", "--method", kMethodNames[m], "--coding", coding};
      if (!Has(c.args, "--generations")) args.insert(args.end(), {"--generations", "5"});
      if (!Has(c.args, "--evals")) args.insert(args.end(), {"--evals", "60"});
      args.insert(args.end(), c.args.begin(), c.args.end());
      SCOPED_TRACE(std::string(kMethodNames[m]) + " " + coding);

      const BatchResult r = Batch(args);
      switch (c.expect) {
        case Expect::Result: {
          ASSERT_EQ(r.code, 0) << r.err;
          // Standard error holds at most notes on the settings, each naming its option.
          std::istringstream notes(r.err);
          for (std::string note; std::getline(notes, note);)
            EXPECT_EQ(note.rfind("allelon-batch: note: --", 0), 0u) << note;
          ASSERT_EQ(r.out.rfind("seed,best_x,best_value\n5,", 0), 0u) << r.out;
          const std::string line = r.out.substr(r.out.find('\n') + 1);
          const std::size_t comma = line.find(',', 2);
          ASSERT_NE(comma, std::string::npos) << r.out;
          Best best{std::strtof(line.c_str() + 2, nullptr), std::strtof(line.c_str() + comma + 1, nullptr),
                    ValueOf(c.args, "--expr", kDefaultExpression)};
          best.low = std::stoi(ValueOf(c.args, "--low", "10"));
          best.high = std::stoi(ValueOf(c.args, "--high", "30"));
          c.check(best);
          break;
        }
        case Expect::Refused:
          EXPECT_EQ(r.code, 2) << r.err;
          EXPECT_EQ(r.out, "");
          EXPECT_EQ(r.err.rfind(std::string("allelon-batch: ") + c.detail + ": ", 0), 0u) << r.err;
          break;
        case Expect::Failed:
          EXPECT_EQ(r.code, 1) << r.err;
          EXPECT_EQ(r.out, "");
          EXPECT_NE(r.err.find(c.detail), std::string::npos) << r.err;
          break;
      }
    }
  }
}

// Any point is fine; what it is worth must not be NaN, which is never the best.
const Check kNotNaN = [](const Best& b) { EXPECT_FALSE(std::isnan(b.value)) << b.x; };

INSTANTIATE_TEST_SUITE_P(
    Table, DegenerateSettingsTest,
    ::testing::Values(
        // Sizes.
        DegenerateCase{"Pop1", {"--pop", "1"}, kAll, Expect::Result},
        DegenerateCase{"Pop2", {"--pop", "2"}, kAll, Expect::Result},
        DegenerateCase{"Pop3", {"--pop", "3"}, kAll, Expect::Result},
        DegenerateCase{"Pop0", {"--pop", "0"}, kAll, Expect::Refused, "--pop"},
        DegenerateCase{"Bits1", {"--bits", "1"}, kAll, Expect::Result},
        DegenerateCase{"Bits31", {"--bits", "31"}, kAll, Expect::Result},
        DegenerateCase{"Bits0", {"--bits", "0"}, kAll, Expect::Refused, "--bits"},
        DegenerateCase{"Bits32", {"--bits", "32"}, kAll, Expect::Refused, "--bits"},
        DegenerateCase{"Generations1", {"--generations", "1"}, kGa, Expect::Result},
        DegenerateCase{"Generations0", {"--generations", "0"}, kAll, Expect::Refused, "--generations"},
        DegenerateCase{"Evals1", {"--evals", "1"}, kClimbers, Expect::Result},
        DegenerateCase{"Evals0", {"--evals", "0"}, kAll, Expect::Refused, "--evals"},
        // Rates: outside 0 ... 1 they saturate.
        DegenerateCase{"CrossoverMinus1", {"--crossover", "-1"}, kGa, Expect::Result},
        DegenerateCase{"Crossover0", {"--crossover", "0"}, kGa, Expect::Result},
        DegenerateCase{"Crossover2", {"--crossover", "2"}, kGa, Expect::Result},
        DegenerateCase{"Mutation0", {"--mutation", "0"}, kGa, Expect::Result},
        DegenerateCase{"Mutation1", {"--mutation", "1"}, kGa, Expect::Result},
        DegenerateCase{"Mutation5", {"--mutation", "5"}, kGa, Expect::Result},
        DegenerateCase{"EliteRateMinusHalf", {"--elite-rate", "-0.5"}, kGa, Expect::Result},
        DegenerateCase{"EliteRate0", {"--elite-rate", "0"}, kGa, Expect::Result},
        DegenerateCase{"EliteRate1", {"--elite-rate", "1"}, kGa, Expect::Result},
        DegenerateCase{"EliteRate1Half", {"--elite-rate", "1.5"}, kGa, Expect::Result},
        // Selection.
        DegenerateCase{"TournamentMinus1", {"--selection", "tournament", "--tournament", "-1"}, kGa, Expect::Result},
        DegenerateCase{"Tournament0", {"--selection", "tournament", "--tournament", "0"}, kGa, Expect::Result},
        DegenerateCase{"Tournament1", {"--selection", "tournament", "--tournament", "1"}, kGa, Expect::Result},
        DegenerateCase{"Tournament1000", {"--selection", "tournament", "--tournament", "1000"}, kGa, Expect::Result},
        // Two billion entrants per tournament once ran for hours without a
        // pause; now the draws past the winner are skipped.
        DegenerateCase{"TournamentLargest",
                       {"--selection", "tournament", "--tournament", "2147483647"},
                       kGa,
                       Expect::Result},
        DegenerateCase{"RouletteFactor0", {"--selection", "roulette", "--roulette-a", "0"}, kGa, Expect::Result},
        DegenerateCase{"RouletteOffsetMinus1e9", {"--selection", "roulette", "--roulette-b", "-1e9"}, kGa,
                       Expect::Result},
        DegenerateCase{"RouletteOffset1e12", {"--roulette-b", "1e12"}, kAll, Expect::Refused, "--roulette-b"},
        // Sharing.
        DegenerateCase{"SigmaMinus1", {"--sharing", "--sigma", "-1"}, kAll, Expect::Result},
        DegenerateCase{"Sigma0", {"--sharing", "--sigma", "0"}, kAll, Expect::Result},
        DegenerateCase{"Sigma1", {"--sharing", "--sigma", "1"}, kAll, Expect::Result},
        DegenerateCase{"Sigma32", {"--sharing", "--sigma", "32"}, kAll, Expect::Result},
        // Ranges.
        DegenerateCase{"LowEqualsHigh",
                       {"--low", "5", "--high", "5"},
                       kAll,
                       Expect::Result,
                       "",
                       [](const Best& b) {
                         EXPECT_EQ(b.x, 5.0f);
                         EXPECT_TRUE(b.OnCurve());
                       }},
        DegenerateCase{"LowAboveHigh", {"--low", "30", "--high", "10"}, kAll, Expect::Result},
        DegenerateCase{"NearTheTop", {"--low", "2147483547", "--high", "2147483647"}, kAll, Expect::Result},
        DegenerateCase{"NearTheBottom", {"--low", "-2147483648", "--high", "-2147483548"}, kAll, Expect::Result},
        // The decoding takes high - low in 32 bits, where this span wraps to
        // -1: every x lies at the lower end.
        DegenerateCase{"WholeIntegerRange",
                       {"--low", "-2147483648", "--high", "2147483647"},
                       kAll,
                       Expect::Result,
                       "",
                       [](const Best& b) { EXPECT_TRUE(b.OnCurve()) << b.x; }},
        DegenerateCase{"LowBeyond2To31", {"--low", "2147483648"}, kAll, Expect::Refused, "--low"},
        DegenerateCase{"HighBelowMinus2To31", {"--high", "-2147483649"}, kAll, Expect::Refused, "--high"},
        // Expressions that are not a number, or infinite, everywhere or somewhere.
        DegenerateCase{"LogOfX", {"--expr", "log(x)"}, kAll, Expect::Result},
        DegenerateCase{"LogOfXAcrossZero",
                       {"--expr", "log(x)", "--low", "-10", "--high", "10"},
                       kAll,
                       Expect::Result,
                       "",
                       [](const Best& b) {
                         kOnCurveInRange(b);
                         EXPECT_GT(b.x, 0.0f);
                         EXPECT_TRUE(std::isfinite(b.value));
                       }},
        DegenerateCase{"PoleAt20", {"--expr", "1/(x-20)"}, kAll, Expect::Result},
        DegenerateCase{"InfiniteEverywhere",
                       {"--expr", "x^1000"},
                       kAll,
                       Expect::Result,
                       "",
                       [](const Best& b) { EXPECT_EQ(b.value, std::numeric_limits<float>::infinity()); }},
        DegenerateCase{"InfiniteAwayFromZero",
                       {"--expr", "x^1000", "--low", "-10", "--high", "10"},
                       kAll,
                       Expect::Result,
                       "",
                       [](const Best& b) { EXPECT_EQ(b.value, std::numeric_limits<float>::infinity()); }},
        DegenerateCase{"MinusInfinityEverywhere", {"--expr", "-1/0"}, kAll, Expect::Result, "", kNotNaN},
        DegenerateCase{"NaNEverywhere", {"--expr", "sqrt(-1)"}, kAll, Expect::Result, "", kNotNaN},
        DegenerateCase{"ZeroOverZero", {"--expr", "0/0"}, kAll, Expect::Result, "", kNotNaN},
        DegenerateCase{"Constant",
                       {"--expr", "7"},
                       kAll,
                       Expect::Result,
                       "",
                       [](const Best& b) { EXPECT_EQ(b.value, 7.0f); }},
        DegenerateCase{"DoesNotCompile", {"--expr", "1+"}, kAll, Expect::Failed, "at position"},
        DegenerateCase{"UnknownName", {"--expr", "X"}, kAll, Expect::Failed, "found at position 0"},
        // With sharing and no radius the first population needs no f: the
        // failure comes with the first evaluation of the run.
        DegenerateCase{"DoesNotCompileWithSharing",
                       {"--expr", "1+", "--sharing", "--sigma", "0"},
                       kAll,
                       Expect::Failed,
                       "at position"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The skipped tournament draws change nothing. ---

// A tournament of `size` drawn one entrant at a time, as it always was.
int NaiveTournament(RandomSource& r, const std::vector<float>& fit, int size) {
  const int pop = static_cast<int>(fit.size());
  if (size <= 0) return r.RandomBelowWide(pop);
  int winner = -1;
  for (int k = 0; k < size; ++k) {
    const int j = r.RandomBelowWide(pop);
    if (winner < 0) {
      winner = j;
    } else if (fit[j] > fit[winner] || (std::isnan(fit[winner]) && !std::isnan(fit[j]))) {
      winner = j;
    }
  }
  return winner;
}

TEST(LargeTournamentTest, PicksTheParentsAndLeavesTheGeneratorAsDrawingEveryEntrant) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::vector<float> fitness;
    std::vector<int> sizes;
  };
  const std::vector<Case> cases = {
      {"distinct", {3, 9, -2, 7, 1}, {6, 11, 1000}},
      {"tied best", {5, 9, 9, -1, 9, 0, 2}, {8, 50, 777}},
      {"NaN among numbers", {nan, 4, nan, 4.5f, -inf}, {6, 100}},
      {"all NaN", {nan, nan, nan}, {4, 99}},
      {"signed zeros", {-0.0f, 0.0f, -1}, {4, 40}},
      {"infinite best", {inf, 1, inf, nan}, {5, 64}},
  };
  for (const Case& c : cases) {
    const int pop = static_cast<int>(c.fitness.size());
    for (int size : c.sizes) {
      testing::RunHarness h;
      h.panel.selection = SelectionMethod::Tournament;
      h.Prepare(pop, 8);
      h.settings().ga.tournament_size = size;
      h.settings().ga.crossover_rate = -1;  // never crossed: the children are the parents' copies
      for (int i = 0; i < pop; ++i) {
        h.store().Fitness[i] = c.fitness[i];
        h.store().RealGene[i] = static_cast<float>(i);
      }
      for (uint32_t s = 0; s < 200; ++s) {
        h.state().rng.set_state(s);
        h.BreedFirstPair();
        RandomSource model;
        model.set_state(s);
        model.RandomBelow(8);   // the cut
        model.RandomBelow(10);  // the crossover coin
        const int p1 = NaiveTournament(model, c.fitness, size);
        const int p2 = NaiveTournament(model, c.fitness, size);
        ASSERT_EQ(h.store().ChildReal[0], static_cast<float>(p1)) << c.name << " size " << size << " state " << s;
        ASSERT_EQ(h.store().ChildReal[1], static_cast<float>(p2)) << c.name << " size " << size << " state " << s;
        ASSERT_EQ(h.state().rng.state(), model.state()) << c.name << " size " << size << " state " << s;
      }
    }
  }
}

TEST(LargeTournamentTest, PopulationsPast32768DrawTwiceForEachEntrant) {
  // Indexes of such populations take two draws each; the skip must count them.
  const int pop = 40000;
  std::vector<float> fitness(pop);
  for (int i = 0; i < pop; ++i) fitness[i] = static_cast<float>((i * 7919) % 1000);
  testing::RunHarness h;
  h.panel.selection = SelectionMethod::Tournament;
  h.Prepare(pop, 8);
  h.settings().ga.tournament_size = pop + 5000;
  h.settings().ga.crossover_rate = -1;
  for (int i = 0; i < pop; ++i) {
    h.store().Fitness[i] = fitness[i];
    h.store().RealGene[i] = static_cast<float>(i);
  }
  for (uint32_t s : {1u, 77u, 4000000000u}) {
    h.state().rng.set_state(s);
    h.BreedFirstPair();
    RandomSource model;
    model.set_state(s);
    model.RandomBelow(8);
    model.RandomBelow(10);
    const int p1 = NaiveTournament(model, fitness, pop + 5000);
    const int p2 = NaiveTournament(model, fitness, pop + 5000);
    EXPECT_EQ(h.store().ChildReal[0], static_cast<float>(p1)) << s;
    EXPECT_EQ(h.store().ChildReal[1], static_cast<float>(p2)) << s;
    EXPECT_EQ(h.state().rng.state(), model.state()) << s;
  }
}

}  // namespace
}  // namespace allelon
