// The engines' reports of each step, string by string: every row of the next
// population explained by its parents, cut and flips; the chances of being
// picked against closed forms, a brute-force count over every draw and the
// picks themselves; Goldberg's worked generation; the climbers' passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <vector>

#include "core/generator_jumps.h"
#include "core/step_trace.h"
#include "run/run_timeline.h"
#include "test_support.h"

namespace allelon {
namespace {

using testing::RunHarness;

// Keeps a copy of every report.
struct Keeper : StepTraceObserver {
  std::vector<GenerationTrace> generations;
  std::vector<PassTrace> passes;
  void GenerationTraced(const GenerationTrace& t) override { generations.push_back(t); }
  void PassTraced(const PassTrace& t) override { passes.push_back(t); }
};

std::vector<Bit> RowOf(const Bit* row, int32_t len) { return std::vector<Bit>(row, row + len); }
bool SameFloat(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

struct TraceCase {
  const char* name;
  Coding coding;
  SelectionMethod selection;
  bool elitism, sharing;
  int pop, bits;
  bool blx = true, uniform = true;
  const char* mutation = "0.05";
  const char* elite_rate = "0.1";
  const char* tournament = "3";
  const char* crossover = "0.7";
  int generations = 6;
};

void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.name; }

class TraceExplainsRows : public ::testing::TestWithParam<TraceCase> {
 protected:
  void Configure(RunHarness& h) {
    const TraceCase& c = GetParam();
    h.panel.coding = c.coding;
    h.panel.selection = c.selection;
    h.panel.elitism = c.elitism;
    h.panel.sharing = c.sharing;
    h.panel.blx_crossover = c.blx;
    h.panel.uniform_mutation = c.uniform;
    h.panel.text(Setting::PopulationSize) = std::to_string(c.pop);
    h.panel.text(Setting::BitLength) = std::to_string(c.bits);
    h.panel.text(Setting::MutationRate) = c.mutation;
    h.panel.text(Setting::EliteRate) = c.elite_rate;
    h.panel.text(Setting::TournamentSize) = c.tournament;
    h.panel.text(Setting::CrossoverRate) = c.crossover;
    h.panel.text(Setting::Generations) = std::to_string(c.generations);
    h.panel.text(Setting::RouletteOffset) = "400";
  }
};

TEST_P(TraceExplainsRows, EveryChildFollowsFromItsParents) {
  const TraceCase& c = GetParam();
  RunHarness traced(77), plain(77);
  Configure(traced);
  Configure(plain);
  Keeper keeper;
  traced.run.SetTraceObserver(&keeper);
  traced.run.Draw(traced.panel);
  const PopulationStore& store = traced.store();
  const int32_t pop = c.pop, len = c.bits;
  const std::vector<Bit> first_bits(store.Bits.begin(), store.Bits.begin() + std::size_t(pop) * len);
  const std::vector<float> first_x(store.XValue.begin(), store.XValue.begin() + pop);
  traced.run.Start();
  traced.run.RunToEnd();
  plain.DrawAndRun();

  // Listening changes nothing in the run.
  ASSERT_EQ(plain.store().Bits, traced.store().Bits);
  ASSERT_EQ(plain.observer.history.size(), traced.observer.history.size());
  for (std::size_t k = 0; k < plain.observer.history.size(); ++k) {
    EXPECT_EQ(plain.observer.history[k].best, traced.observer.history[k].best);
    EXPECT_EQ(plain.observer.history[k].average, traced.observer.history[k].average);
  }

  ASSERT_EQ(keeper.generations.size(), static_cast<std::size_t>(c.generations));
  const GenerationTrace& g0 = keeper.generations[0];
  EXPECT_EQ(g0.bits, first_bits);
  EXPECT_EQ(g0.x, first_x);
  const bool real = c.coding == Coding::Real;
  for (std::size_t g = 0; g < keeper.generations.size(); ++g) {
    SCOPED_TRACE("generation " + std::to_string(g + 1));
    const GenerationTrace& t = keeper.generations[g];
    EXPECT_EQ(t.generation, static_cast<int64_t>(g + 1));
    EXPECT_EQ(t.real, real);
    if (g > 0) {
      // The population selection reads is the last generation's children.
      const GenerationTrace& before = keeper.generations[g - 1];
      EXPECT_EQ(t.bits, before.child_bits);
      EXPECT_EQ(t.x, before.child_x);
      EXPECT_EQ(t.fitness, before.child_fitness);
    }
    // Chances make a whole, and every parent draw is counted once.
    EXPECT_NEAR(std::accumulate(t.p.begin(), t.p.end(), 0.0), 1.0, 1e-12);
    EXPECT_EQ(std::accumulate(t.picked.begin(), t.picked.end(), int64_t{0}), 2 * (pop / 2));
    for (int32_t i = 0; i < pop; ++i)
      if (t.picked[i] > 0) { EXPECT_GT(t.p[i], 0) << "row " << i << " picked without a chance"; }

    int elites = 0;
    std::vector<int32_t> elite_parents;
    for (int32_t i = 0; i < pop; ++i) {
      SCOPED_TRACE("child " + std::to_string(i));
      const GenerationTrace::Child& ch = t.children[i];
      std::vector<Bit> expect;
      if (ch.parents[1] < 0) {
        EXPECT_EQ(ch.cut, -1);
        expect = RowOf(t.Row(ch.parents[0]), len);
        if (ch.elite) {
          ++elites;
          elite_parents.push_back(ch.parents[0]);
          EXPECT_TRUE(SameFloat(ch.gene_before, t.gene[ch.parents[0]]));
        } else {
          EXPECT_EQ(ch.parents[0], i);  // an odd population's last row
          EXPECT_EQ(pop % 2, 1);
        }
      } else {
        EXPECT_FALSE(ch.elite);
        const int32_t at = ch.cut < 0 ? len : ch.cut;
        ASSERT_LE(at, len);
        const Bit* head = t.Row(ch.parents[0]);
        const Bit* tail = t.Row(ch.parents[1]);
        expect.assign(head, head + at);
        expect.insert(expect.end(), tail + at, tail + len);
        // The pair's two children list the pair both ways round (unless an
        // elite took the other's slot).
        const GenerationTrace::Child& mate = t.children[i ^ 1];
        if (!mate.elite) {
          EXPECT_EQ(mate.parents[0], ch.parents[1]);
          EXPECT_EQ(mate.cut, ch.cut);
        }
        if (real && ch.cut < 0) { EXPECT_TRUE(SameFloat(ch.gene_before, t.gene[ch.parents[0]])); }
      }
      for (uint32_t m = ch.mutated; m != 0; m &= m - 1) {
        Bit& b = expect[std::countr_zero(m)];
        b = b == 0 ? 1 : 0;
      }
      EXPECT_EQ(expect, RowOf(t.ChildRow(i), len));
      if (real) {
        if (!ch.gene_mutated) { EXPECT_TRUE(SameFloat(ch.gene_before, t.child_gene[i])); }
        EXPECT_TRUE(SameFloat(t.child_x[i], t.child_gene[i]));
      } else {
        EXPECT_EQ(ch.mutated >> len, 0u);
      }
    }
    // An elite copies a row that fewer rows beat than there are elite slots.
    for (int32_t e : elite_parents) {
      int above = 0;
      for (int32_t k = 0; k < pop; ++k) above += t.fitness[k] > t.fitness[e] ? 1 : 0;
      EXPECT_LT(above, elites) << "elite parent " << e;
    }
    if (c.elitism) { EXPECT_GT(elites, 0); }
    if (!c.elitism) { EXPECT_EQ(elites, 0); }
  }
  // The last report's children are the population the run ended with.
  const GenerationTrace& last = keeper.generations.back();
  EXPECT_EQ(last.child_bits, std::vector<Bit>(store.Bits.begin(), store.Bits.begin() + std::size_t(pop) * len));
  for (int32_t i = 0; i < pop; ++i) {
    EXPECT_TRUE(SameFloat(last.child_x[i], store.XValue[i]));
    EXPECT_TRUE(SameFloat(last.child_f[i], store.FValue[i]));
    EXPECT_TRUE(SameFloat(last.child_fitness[i], store.Fitness[i]));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Operators, TraceExplainsRows,
    ::testing::Values(
        TraceCase{"binary_roulette_elite", Coding::Binary, SelectionMethod::Roulette, true, false, 30, 8},
        TraceCase{"gray_tournament_sharing_odd", Coding::Gray, SelectionMethod::Tournament, false, true, 31, 10},
        TraceCase{"binary_random_mutation_high", Coding::Binary, SelectionMethod::Random, false, false, 21, 5,
                  true, true, "0.3"},
        TraceCase{"binary_roulette_sharing_elite", Coding::Binary, SelectionMethod::Roulette, true, true, 30, 31,
                  true, true, "0.05", "0.1", "3", "1"},
        TraceCase{"gray_roulette_half_elite", Coding::Gray, SelectionMethod::Roulette, true, false, 24, 12, true, true,
                  "0.1", "0.5"},
        TraceCase{"binary_tournament_larger_than_population", Coding::Binary, SelectionMethod::Tournament, true, false,
                  12, 6, true, true, "0.05", "0.1", "40"},
        TraceCase{"binary_tournament_wide_draws", Coding::Binary, SelectionMethod::Tournament, false, false, 40000, 20,
                  true, true, "0.01", "0.1", "2", "0.7", 2},
        TraceCase{"real_blx_uniform_roulette_elite", Coding::Real, SelectionMethod::Roulette, true, false, 30, 8},
        TraceCase{"real_undx_normal_tournament_sharing", Coding::Real, SelectionMethod::Tournament, false, true, 30, 8,
                  false, false, "0.3"},
        TraceCase{"real_blx_normal_random_elite_odd", Coding::Real, SelectionMethod::Random, true, false, 25, 8, true,
                  false, "0.3"},
        TraceCase{"real_undx_uniform_roulette_sharing", Coding::Real, SelectionMethod::Roulette, false, true, 30, 8,
                  false, true, "0.3"}),
    [](const ::testing::TestParamInfo<TraceCase>& info) { return std::string(info.param.name); });

// The replay's timeline makes any step again with the same report as the
// run gave live, from its keyframes or from the start.
TEST(TimelineTraceTest, StepsMadeAgainReportAsLive) {
  for (SearchMethod method : {SearchMethod::GA, SearchMethod::RMHC}) {
    SCOPED_TRACE(ChoiceWord(method));
    RunHarness h(9);
    h.panel.method = method;
    h.panel.sharing = true;
    h.panel.text(Setting::Generations) = "40";
    h.panel.text(Setting::EvaluationBudget) = "40";
    h.run.Draw(h.panel);
    RunTimeline timeline(h.state(), 9, 1 << 16);  // a small cap: keyframes thinned
    Keeper live;
    h.run.SetTraceObserver(&live);
    h.run.Start();
    h.run.RunToEnd();
    for (int64_t step : {40, 1, 17, 16, 39, 2}) {
      SCOPED_TRACE("step " + std::to_string(step));
      Keeper again;
      timeline.Trace(step, again);
      if (method == SearchMethod::GA) {
        ASSERT_EQ(again.generations.size(), 1u);
        const GenerationTrace &a = again.generations[0], &b = live.generations.at(step - 1);
        EXPECT_EQ(a.generation, step);
        EXPECT_EQ(a.bits, b.bits);
        EXPECT_EQ(a.p, b.p);
        EXPECT_EQ(a.picked, b.picked);
        EXPECT_EQ(a.child_bits, b.child_bits);
        EXPECT_EQ(a.child_fitness, b.child_fitness);
        for (std::size_t i = 0; i < a.children.size(); ++i) {
          EXPECT_EQ(a.children[i].parents[0], b.children[i].parents[0]);
          EXPECT_EQ(a.children[i].cut, b.children[i].cut);
          EXPECT_EQ(a.children[i].mutated, b.children[i].mutated);
        }
      } else {
        ASSERT_EQ(again.passes.size(), 1u);
        const PassTrace &a = again.passes[0], &b = live.passes.at(step - 1);
        EXPECT_EQ(a.pass, step);
        EXPECT_EQ(a.before_bits, b.before_bits);
        EXPECT_EQ(a.tried_bits, b.tried_bits);
        EXPECT_EQ(a.after_bits, b.after_bits);
        EXPECT_EQ(a.restart, b.restart);
      }
    }
  }
}

// The state whose next draw is v: the generator's step undone.
uint32_t StateBeforeDraw(uint32_t v) {
  uint32_t inverse = kGeneratorMul;  // Newton's iteration for the inverse modulo 2^32
  for (int k = 0; k < 5; ++k) inverse *= 2u - kGeneratorMul * inverse;
  return ((v << 16) - kGeneratorAdd) * inverse;
}

// One generation of a population of `pop` whose fitness is set by hand,
// traced: the report's chances.
GenerationTrace OneGeneration(RunHarness& h, const std::vector<float>& fitness) {
  Keeper keeper;
  h.run.SetTraceObserver(&keeper);
  h.panel.text(Setting::PopulationSize) = std::to_string(fitness.size());
  h.panel.elitism = false;
  h.run.Draw(h.panel);
  h.run.Start();
  std::copy(fitness.begin(), fitness.end(), h.store().Fitness.begin());
  h.run.Step();
  h.run.SetTraceObserver(nullptr);
  return keeper.generations.at(0);
}

// The roulette's chances counted over every draw it can be given: each of
// the 32768 values of one draw put through the selector's own pick.
TEST(PickChancesTest, RouletteMatchesEveryDrawThroughThePick) {
  struct Case {
    const char* name;
    std::vector<float> fitness;
    const char* a;
    const char* b;
  };
  const float nan = std::nanf("");
  const Case cases[] = {
      {"goldberg", {169, 576, 64, 361}, "1", "0"},
      {"zero_negative_nan_weights", {5, 0, -3, 12.5f, nan, 7.25f, 0.5f}, "1", "0"},
      {"factor_and_offset", {0.3f, 1.7f, 2.2f, 9.9f, 4.1f}, "3.5", "2"},
      {"total_below_one", {0.1f, 0.2f, 0.3f}, "1", "0"},
      {"fractions_near_bound", {1000.25f, 3000.5f, 28000.75f, 1.125f}, "1", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunHarness h;
    h.panel.text(Setting::RouletteFactor) = c.a;
    h.panel.text(Setting::RouletteOffset) = c.b;
    const GenerationTrace t = OneGeneration(h, c.fitness);
    const int pop = static_cast<int>(c.fitness.size());
    ParentSelector selector(h.state());
    std::copy(c.fitness.begin(), c.fitness.end(), h.store().Fitness.begin());
    selector.Prepare();
    std::vector<int> ways(pop, 0);
    for (uint32_t v = 0; v < 32768; ++v) {
      h.state().rng.set_state(StateBeforeDraw(v));
      ++ways[selector.RoulettePick()];
    }
    for (int i = 0; i < pop; ++i) EXPECT_EQ(t.p[i], ways[i] / 32768.0) << "row " << i;
  }
}

// Tournaments against ((b+t)^s - b^s) / (t N^s): exact where N divides the
// draw's 32768 values (every row equally likely), and off only by the
// draws' unevenness where it does not, which an enumeration of every
// entrant tuple weighted by its draws' ways gives exactly.
TEST(PickChancesTest, TournamentMatchesClosedFormAndEnumeration) {
  // Fitness with ties and a NaN, which ranks below every number.
  auto fitness_of = [](int n) {
    std::vector<float> f(n);
    for (int i = 0; i < n; ++i) f[i] = static_cast<float>((i * 7) % 5);
    f[n / 2] = std::nanf("");
    return f;
  };
  for (int n : {32, 30}) {
    for (int s : {1, 2, 3, 7, 40}) {
      SCOPED_TRACE("N = " + std::to_string(n) + ", s = " + std::to_string(s));
      RunHarness h;
      h.panel.selection = SelectionMethod::Tournament;
      h.panel.text(Setting::TournamentSize) = std::to_string(s);
      const std::vector<float> f = fitness_of(n);
      const GenerationTrace t = OneGeneration(h, f);
      auto rank = [](float v) { return std::isnan(v) ? -1.0f : v; };
      for (int i = 0; i < n; ++i) {
        long double b = 0, tied = 0;
        for (int k = 0; k < n; ++k) {
          b += rank(f[k]) < rank(f[i]) ? 1 : 0;
          tied += rank(f[k]) == rank(f[i]) ? 1 : 0;
        }
        const long double closed = (std::pow(b + tied, s) - std::pow(b, s)) / (tied * std::pow((long double)n, s));
        if (n == 32) {
          EXPECT_NEAR(t.p[i], static_cast<double>(closed), 1e-15) << "row " << i;
        } else {
          // 32768 = 1092 x 30 + 8: a row is drawn with 1092 or 1093 ways in 32768.
          EXPECT_NEAR(t.p[i] / static_cast<double>(closed), 1.0, 1.5e-3 * s) << "row " << i;
        }
      }
      if (n == 30 && s <= 3) {
        // Every tuple of entrants, the earliest of the best winning.
        std::vector<long double> exact(n, 0);
        std::vector<int> e(s, 0);
        auto ways = [](int r) { return r < 8 ? 1093.0L : 1092.0L; };
        for (;;) {
          long double w = 1;
          int winner = e[0];
          for (int k = 0; k < s; ++k) {
            w *= ways(e[k]) / 32768.0L;
            if (rank(f[e[k]]) > rank(f[winner])) winner = e[k];
          }
          exact[winner] += w;
          int k = s - 1;
          while (k >= 0 && ++e[k] == n) e[k--] = 0;
          if (k < 0) break;
        }
        for (int i = 0; i < n; ++i) EXPECT_NEAR(t.p[i], static_cast<double>(exact[i]), 1e-15) << "row " << i;
      }
    }
  }
}

// Upper and lower tail points of chi-square with df degrees of freedom
// (Wilson and Hilferty's cube: within 0.006 % of scipy.stats.chi2.ppf from
// 500 degrees of freedom up).
double ChiSquarePoint(double df, double z) {
  const double k = 2.0 / (9.0 * df);
  return df * std::pow(1 - k + z * std::sqrt(k), 3);
}

// Picks against expected over many generations: each generation's parent
// draws are a multinomial sample with the reported chances. Rows are
// grouped (by rising expectation) into cells expecting at least 5 draws.
TEST(PickChancesTest, PicksFollowTheChancesByChiSquare) {
  for (SelectionMethod selection : {SelectionMethod::Roulette, SelectionMethod::Tournament, SelectionMethod::Random}) {
    SCOPED_TRACE(ChoiceWord(selection));
    RunHarness h(2024);
    h.panel.selection = selection;
    h.panel.text(Setting::TournamentSize) = "2";
    h.panel.text(Setting::RouletteOffset) = "400";
    h.panel.text(Setting::PopulationSize) = "60";
    h.panel.text(Setting::MutationRate) = "0.2";  // keeps the population from converging
    h.panel.text(Setting::Generations) = "300";
    Keeper keeper;
    h.run.SetTraceObserver(&keeper);
    h.DrawAndRun();
    double chi2 = 0;
    long df = 0;
    for (const GenerationTrace& t : keeper.generations) {
      std::vector<int> order(t.pop);
      std::iota(order.begin(), order.end(), 0);
      std::sort(order.begin(), order.end(), [&](int a, int b) { return t.p[a] < t.p[b]; });
      std::vector<std::pair<double, double>> cells;  // expected, observed
      double e = 0, o = 0;
      for (int i : order) {
        if (t.p[i] == 0) {
          EXPECT_EQ(t.picked[i], 0);
          continue;
        }
        e += t.Expected(i);
        o += static_cast<double>(t.picked[i]);
        if (e >= 5) {
          cells.emplace_back(e, o);
          e = o = 0;
        }
      }
      if (e > 0) {
        ASSERT_FALSE(cells.empty());
        cells.back().first += e;
        cells.back().second += o;
      }
      for (const auto& [ce, co] : cells) chi2 += (co - ce) * (co - ce) / ce;
      df += static_cast<long>(cells.size()) - 1;
    }
    ASSERT_GT(df, 1000);
    // z = 3.09: the 0.999 and 0.001 points.
    EXPECT_LT(chi2, ChiSquarePoint(df, 3.090232)) << "df " << df;
    EXPECT_GT(chi2, ChiSquarePoint(df, -3.090232)) << "df " << df;
  }
}

// Goldberg (1989), Table 1.2: four 5-bit strings, f(x) = x^2, roulette on f.
// The book's p is each f's share of the sum; the program's p also counts
// how its draws fall: 32768 values of a 15-bit draw on a wheel of 1170
// give its first 8 places one value more (28 x 1170 + 8 = 32768).
class GoldbergTableTest : public testing::ScratchFolderTest {
 protected:
  GoldbergTableTest() : ScratchFolderTest("allelon-goldberg") {}
};

TEST_F(GoldbergTableTest, FirstGenerationReadsAsTheBook) {
  const std::filesystem::path file = dir_ / "table_1_2.txt";
  testing::WriteAll(file, "01101\n11000\n01000\n10011\n");
  RunHarness h(1);
  h.panel.text(Setting::Expression) = "x*x";
  h.panel.text(Setting::XLow) = "0";
  h.panel.text(Setting::XHigh) = "32";
  h.panel.text(Setting::BitLength) = "5";
  h.panel.text(Setting::PopulationSize) = "4";
  h.panel.text(Setting::Generations) = "1";
  h.panel.text(Setting::RouletteFactor) = "1";
  h.panel.text(Setting::RouletteOffset) = "0";
  h.panel.elitism = false;
  Keeper keeper;
  h.run.SetTraceObserver(&keeper);
  h.run.Load(h.panel, file.string());
  h.run.Start();
  h.run.RunToEnd();
  ASSERT_EQ(keeper.generations.size(), 1u);
  const GenerationTrace& t = keeper.generations[0];
  const float x[] = {13, 24, 8, 19}, f[] = {169, 576, 64, 361};
  const char* book_p[] = {"0.144", "0.492", "0.055", "0.309"};
  const char* book_expected[] = {"0.58", "1.97", "0.22", "1.23"};
  const int ways[] = {28 * 169 + 8, 28 * 576, 28 * 64, 28 * 361};
  auto fixed = [](double v, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return std::string(text);
  };
  double sum_f = 0;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(t.x[i], x[i]);
    EXPECT_EQ(t.f[i], f[i]);
    sum_f += t.f[i];
    EXPECT_EQ(fixed(t.f[i] / 1170.0, 3), book_p[i]) << "the book's share of row " << i;
    EXPECT_EQ(t.p[i], ways[i] / 32768.0) << "row " << i;
    EXPECT_LE(std::fabs(t.p[i] - t.f[i] / 1170.0), 8 / 32768.0);
    EXPECT_EQ(fixed(t.Expected(i), 2), book_expected[i]) << "row " << i;
  }
  EXPECT_EQ(sum_f, 1170);  // the book's sum, average 293 and maximum 576
  EXPECT_EQ(t.parent_draws, 4);
}

// The climbers' passes: each neighbour is the climber's row with one bit
// flipped, kept or not by the climber's rule, and each pass starts where
// the last ended or on the row it restarted on.
class PassTraceTest : public ::testing::TestWithParam<SearchMethod> {};

TEST_P(PassTraceTest, NeighboursAndRestartsExplainThePass) {
  const SearchMethod method = GetParam();
  RunHarness traced(5), plain(5);
  for (RunHarness* h : {&traced, &plain}) {
    h->panel.method = method;
    h->panel.text(Setting::BitLength) = "7";
    h->panel.text(Setting::PopulationSize) = "9";
    h->panel.text(Setting::EvaluationBudget) = "280";
  }
  Keeper keeper;
  traced.run.SetTraceObserver(&keeper);
  traced.DrawAndRun();
  plain.DrawAndRun();
  EXPECT_EQ(plain.store().Bits, traced.store().Bits);
  ASSERT_EQ(plain.observer.history.size(), traced.observer.history.size());
  ASSERT_FALSE(keeper.passes.empty());
  const int len = 7;
  float running_best = -30000.0f;
  int restarts = 0;
  for (std::size_t k = 0; k < keeper.passes.size(); ++k) {
    SCOPED_TRACE("pass " + std::to_string(k + 1));
    const PassTrace& p = keeper.passes[k];
    EXPECT_EQ(p.pass, static_cast<int64_t>(k + 1));
    ASSERT_EQ(p.tried.size(), method == SearchMethod::SAHC ? std::size_t{len} : std::size_t{1});
    if (k > 0) {
      const PassTrace& last = keeper.passes[k - 1];
      EXPECT_EQ(p.climber, last.restart >= 0 ? last.restart : last.climber);
      if (last.restart < 0) { EXPECT_EQ(p.before_bits, last.after_bits); }
    }
    std::vector<Bit> row = p.before_bits;
    float f = p.before_f;
    for (std::size_t n = 0; n < p.tried.size(); ++n) {
      const PassTrace::Neighbour& nb = p.tried[n];
      std::vector<Bit> flipped = row;
      flipped[nb.bit] = flipped[nb.bit] == 0 ? 1 : 0;
      EXPECT_EQ(RowOf(p.TriedRow(n), len), flipped);
      const bool kept = method == SearchMethod::SAHC ? !(running_best > nb.f || std::isnan(nb.f)) : nb.f >= f;
      EXPECT_EQ(nb.accepted, kept);
      if (kept) {
        row = flipped;
        f = nb.f;
        if (method == SearchMethod::SAHC) running_best = nb.f;
      }
    }
    EXPECT_EQ(p.after_bits, row);
    EXPECT_TRUE(SameFloat(p.after_f, f));
    const bool unchanged = p.after_f == p.before_f || std::isnan(p.after_f) || std::isnan(p.before_f);
    EXPECT_EQ(p.restart >= 0, unchanged);
    restarts += p.restart >= 0 ? 1 : 0;
  }
  EXPECT_GT(restarts, 0);
}

INSTANTIATE_TEST_SUITE_P(Climbers, PassTraceTest,
                         ::testing::Values(SearchMethod::SAHC, SearchMethod::NAHC, SearchMethod::RMHC),
                         [](const ::testing::TestParamInfo<SearchMethod>& info) {
                           return std::string(ChoiceWord(info.param));
                         });

}  // namespace
}  // namespace allelon
