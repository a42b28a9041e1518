// Elites, replacement and mutation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/conversions.h"
#include "core/format.h"
#include "ga/elitism.h"
#include "ga/mutation.h"
#include "test_support.h"

namespace allelon {
namespace {

using testing::RunHarness;

// Elitism whose elite slots start at `elite_start`, by the rate that gives it.
Elitism ElitesFrom(RunHarness& h, int elite_start) {
  const int pop = h.store().pop();
  // The half-slot margin keeps pop × rate away from a whole number. With pop 30 and start 27 the
  // rate is 2.5 / 30, and Begin must turn it into start 27 as checked below.
  h.settings().ga.elite_rate = (pop - elite_start - 0.5L) / pop;
  Elitism elitism(h.state());
  elitism.Begin();
  EXPECT_EQ(elitism.elite_start(), elite_start);
  // The Elitism is returned already begun, ready for SelectElites or ReplacePopulation.
  return elitism;
}

struct EliteFixture : RunHarness {
  explicit EliteFixture(int pop) {
    Prepare(pop, 4);
    // Each gene holds its own index, so an elite slot's real value names the individual it was
    // copied from.
    for (int i = 0; i < pop; ++i) store().RealGene[i] = static_cast<float>(i);  // marks the source
  }
  // Elites from slot `elite_start` up.
  void SelectElites(int elite_start) { ElitesFrom(*this, elite_start).SelectElites(); }
  // Reads back which individual an elite slot was copied from.
  int Source(int slot) const { return static_cast<int>(store().EliteReal[slot]); }
};

TEST(SelectElitesTest, TopSlotsHoldTheBestInAscendingOrder) {
  EliteFixture f(30);
  // (i × 7) % 30 is a permutation of 0 ... 29 because 7 and 30 share no factor, so every fitness
  // is distinct.
  for (int i = 0; i < 30; ++i) f.store().Fitness[i] = static_cast<float>((i * 7) % 30);
  f.SelectElites(27);
  // Fitness 29, 28, 27 belong to individuals 17, 4, 21.
  EXPECT_EQ(f.Source(29), 17);
  EXPECT_EQ(f.Source(28), 4);
  EXPECT_EQ(f.Source(27), 21);
}

TEST(SelectElitesTest, TiesFillSlotsWithTheHighestIndex) {
  EliteFixture f(30);
  for (int i = 0; i < 30; ++i) f.store().Fitness[i] = static_cast<float>(i % 10);  // 9 at 9, 19, 29
  // Setting individual 29 to 3 leaves 9 only at individuals 9 and 19.
  f.store().Fitness[29] = 3;
  f.store().Fitness[4] = 50;
  f.store().Fitness[11] = 50;
  f.SelectElites(27);
  // Individuals 4 and 11 tie at 50, and the higher index, 11, fills both top slots, so one
  // individual can fill several slots.
  EXPECT_EQ(f.Source(29), 11);
  EXPECT_EQ(f.Source(28), 11);
  EXPECT_EQ(f.Source(27), 19);  // next lower fitness, 9: individuals 9 and 19
}

TEST(SelectElitesTest, NaNRanksLowestAndMatchesNaN) {
  EliteFixture f(4);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int i = 0; i < 4; ++i) f.store().Fitness[i] = nan;
  f.store().Fitness[2] = 1;
  f.SelectElites(0);
  EXPECT_EQ(f.Source(3), 2);
  // Individual 2 is the only finite value and ranks above every NaN.
  EXPECT_EQ(f.Source(2), 3);  // every NaN slot gets the highest-indexed NaN
  EXPECT_EQ(f.Source(1), 3);
  EXPECT_EQ(f.Source(0), 3);
}

// Every slot's source by the rule itself: slot i gets the individual with the
// i-th smallest fitness (NaN lowest), the highest index among equal values.
TEST(SelectElitesTest, EverySlotFollowsTheRuleForAnyNumberOfElites) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  uint32_t x = 7;
  // A local generator keeps the fitness pattern independent of RandomSource.
  auto next = [&] { return (x = x * 1103515245u + 12345u) >> 16; };
  for (int pop : {1, 2, 9, 30, 41}) {
    for (int elites = 1; elites <= std::min(pop, 12); ++elites) {
      EliteFixture f(pop);
      std::vector<float> fit(pop);
      for (float& v : fit) {
        const uint32_t r = next() % 8;
        // r = 0 gives NaN and r = 1 gives -0.0. The rest give r % 4, so 0.0 also occurs, and the
        // key below treats it as equal to -0.0.
        v = r == 0 ? nan : r == 1 ? -0.0f : static_cast<float>(r % 4);  // many ties
      }
      for (int i = 0; i < pop; ++i) f.store().Fitness[i] = fit[i];
      f.SelectElites(pop - elites);
      std::vector<int> order(pop);
      for (int i = 0; i < pop; ++i) order[i] = i;
      // NaN maps far below every finite fitness, so it ranks lowest.
      auto key = [&](int i) { return std::isnan(fit[i]) ? -1e30 : static_cast<double>(fit[i]); };
      // A stable sort leaves the lowest index first among equal keys. The loop below then moves to
      // the highest index with that key.
      std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });
      for (int slot = pop - elites; slot < pop; ++slot) {
        // The highest index with the fitness of the slot's rank.
        int want = order[slot];
        for (int i = 0; i < pop; ++i)
          if (key(i) == key(want) && i > want) want = i;
        EXPECT_EQ(f.Source(slot), want) << "pop " << pop << " elites " << elites << " slot " << slot;
      }
    }
  }
}

// Row copies of every length write exactly the row: nothing before or after.
TEST(CopyRowTest, CopiesExactlyTheRow) {
  for (int len = 0; len <= 40; ++len) {
    // Eight guard bytes of 0xee on each side catch any write outside the row.
    std::vector<Bit> src(len + 16), dst(len + 16, 0xee);
    for (int k = 0; k < len + 16; ++k) src[k] = static_cast<Bit>(k * 7 + 1);
    CopyRow(dst.data() + 8, src.data() + 8, len);
    for (int k = 0; k < len + 16; ++k) {
      const bool inside = k >= 8 && k < 8 + len;
      ASSERT_EQ(dst[k], inside ? src[k] : 0xee) << "len " << len << " byte " << k;
    }
  }
}

TEST(ReplacePopulationTest, OffspringReplaceAndElitesReturnOddSizeKeepsLast) {
  for (bool elite : {true, false}) {
    RunHarness h;
    h.panel.elitism = elite;
    h.Prepare(5, 4);
    // The hundreds digit marks whether a value came from the genes (100), the children (200) or
    // the elites (300).
    for (int i = 0; i < 5; ++i) {
      h.store().RealGene[i] = 100.0f + i;
      h.store().ChildReal[i] = 200.0f + i;
      h.store().EliteReal[i] = 300.0f + i;
    }
    // With 5 individuals and elites from slot 4, slots 0 ... 3 take children.
    ElitesFrom(h, 4).ReplacePopulation();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(h.store().RealGene[i], 200.0f + i);
    // Slot 4 has no bred child: an elite slot takes the elite, else it keeps its own.
    EXPECT_EQ(h.store().RealGene[4], elite ? 304.0f : 104.0f);
  }
}

TEST(EliteStartTest, RatesOutsideZeroToOneStayInsideThePopulation) {
  struct Case {
    const char* rate;
    int pop;
    int elite_start;
  };
  // Negative or zero rates give no elites (start = pop). Rates of 1 or more, including the
  // unrepresentable 1e999, give start 0. Every case must still finish all 3 generations.
  for (const Case c : {Case{"-0.5", 30, 30}, Case{"0", 30, 30}, Case{"1", 30, 0},
                       Case{"1.5", 30, 0}, Case{"1e999", 7, 0}}) {
    RunHarness h;
    h.panel.text(Setting::EliteRate) = c.rate;
    h.panel.text(Setting::PopulationSize) = std::to_string(c.pop);
    h.panel.text(Setting::Generations) = "3";
    h.run.Draw(h.panel);
    // The Elitism is built after Draw so that it sees the rate and size taken from the panel.
    Elitism elitism(h.state());
    elitism.Begin();
    EXPECT_EQ(elitism.elite_start(), c.elite_start) << c.rate;
    h.run.Start();
    EXPECT_NO_THROW(h.run.RunToEnd()) << c.rate;
    EXPECT_EQ(h.observer.history.size(), 3u) << c.rate;
  }
}

TEST(MutationTest, WholePercentThresholds) {
  // A draw value r (1 ... 100) flips when r <= rate x 100 in extended
  // precision: the count truncates, so the fraction of bits flipped is
  // floor(rate x 100) percent.
  struct Case {
    const char* rate;
    int flips_of_100;
  };
  // 0.53 and 0.59 count 52 and 58: their converted values times 100 fall just below 53 and 59, as
  // the direct count in the loop confirms. Rates below 0 give 0, and rates above 1 give 100.
  for (const Case c : {Case{"0.01", 1}, Case{"0.005", 0}, Case{"0.015", 1}, Case{"1", 100}, Case{"0.53", 52},
                       Case{"0.59", 58}, Case{"0.5", 50}, Case{"0.07", 7}, Case{"5", 100}, Case{"0", 0},
                       Case{"0.019", 1}, Case{"0.999", 99}, Case{"0.0099", 0}, Case{"-1", 0}, Case{"1e999", 100}}) {
    const long double rate = ConvertReal(Setting::MutationRate, c.rate, '.');
    EXPECT_EQ(Mutation::FlipsPerHundred(rate), c.flips_of_100) << c.rate;
    int flips = 0;
    for (int r = 1; r <= 100; ++r) flips += r <= rate * 100;
    EXPECT_EQ(flips, c.flips_of_100) << c.rate;
  }
  // Every other two-decimal rate gives its own percentage.
  for (int k = 0; k <= 100; ++k) {
    // These are the two rates known to fall one percent low.
    if (k == 53 || k == 59) continue;
    char text[16];
    // Formats k as "0.kk", and k = 100 as "1.00".
    std::snprintf(text, sizeof text, "%d.%02d", k / 100, k % 100);
    EXPECT_EQ(Mutation::FlipsPerHundred(ConvertReal(Setting::MutationRate, text, '.')), k) << text;
  }
}

// Each bit's coin is a draw mod 100, flipping below the truncated percentage.
TEST(MutationTest, BitsFlipWhereTheirDrawIsBelowTheTruncatedPercentage) {
  struct Case {
    const char* rate;
    int below;
  };
  for (const Case c : {Case{"0.019", 1}, Case{"0.999", 99}, Case{"0.0099", 0}, Case{"0.3", 30}}) {
    const char* rate = c.rate;
    const int below = c.below;
    RunHarness h;
    h.panel.text(Setting::MutationRate) = rate;
    h.Prepare(40, 13);
    h.state().rng.RandomSeed(17);
    // The model copies the generator, so it predicts one draw per bit, row by row in index order.
    RandomSource model = h.state().rng;
    std::vector<std::string> want;
    for (int i = 0; i < 40; ++i) {
      std::string row = h.Row(i);
      for (char& b : row)
        if (model.RandomNext() % 100 < below) b = b == '0' ? '1' : '0';
      want.push_back(row);
    }
    Mutation(h.state()).MutatePopulation();
    // Every bit uses exactly one draw, whether or not it flips.
    EXPECT_EQ(h.state().rng.state(), model.state()) << rate;
    for (int i = 0; i < 40; ++i) ASSERT_EQ(h.Row(i), want[i]) << rate << " row " << i;
  }
}

// A whole run with a rate between two whole percentages is the run with the
// lower one, draw for draw.
TEST(MutationTest, RunsWithRatesInTheSamePercentAreTheSameRun) {
  struct Case {
    const char* rate;
    const char* same_as;
  };
  for (const Case c : {Case{"0.019", "0.01"}, Case{"0.999", "0.99"}, Case{"0.0099", "0"}}) {
    RunHarness a(9), b(9), above(9);
    a.panel.text(Setting::MutationRate) = c.rate;
    b.panel.text(Setting::MutationRate) = c.same_as;
    // The comparison run is one percent above `same_as`. Its differing bits show that the rate
    // does affect runs, so the match above is not trivial.
    above.panel.text(Setting::MutationRate) = FormatG15(std::stod(c.same_as) + 0.01);
    for (RunHarness* h : {&a, &b, &above}) {
      h->panel.text(Setting::Generations) = "20";
      h->DrawAndRun();
    }
    EXPECT_EQ(a.store().Bits, b.store().Bits) << c.rate;
    ASSERT_EQ(a.observer.history.size(), b.observer.history.size());
    for (std::size_t g = 0; g < a.observer.history.size(); ++g) {
      EXPECT_EQ(a.observer.history[g].best, b.observer.history[g].best) << c.rate << " generation " << g;
      EXPECT_EQ(a.observer.history[g].average, b.observer.history[g].average) << c.rate << " generation " << g;
    }
    EXPECT_NE(a.store().Bits, above.store().Bits) << "one percent more is another run";
  }
}

TEST(MutationTest, RateZeroChangesNothingButDraws) {
  RunHarness h;
  h.panel.text(Setting::MutationRate) = "0";
  h.run.Draw(h.panel);
  const auto bits = h.store().Bits;
  RandomSource model = h.state().rng;
  Mutation(h.state()).MutatePopulation();
  // With the defaults of 30 individuals and 8 bits, rate 0 still uses one draw per bit.
  for (int k = 0; k < 30 * 8; ++k) model.RandomNext();
  EXPECT_EQ(h.state().rng.state(), model.state());
  EXPECT_EQ(h.store().Bits, bits);
}

TEST(MutationTest, UniformRealMutationMovesWithinItsInterval) {
  struct Case {
    float g;
    float up_lo, up_hi, down_lo, down_hi;
  };
  // With the defaults of range 10 ... 30 and interval 10, a gene moves at most 10 up or down and
  // is held inside the range. For gene 25, up reaches 35, kept at 30, and down reaches 15. For
  // gene 12, up reaches 22 and down reaches 2, kept at 10.
  for (const Case c : {Case{25, 25, 30, 15, 25}, Case{12, 12, 22, 10, 12}}) {
    RunHarness h;
    h.panel.coding = Coding::Real;
    h.panel.text(Setting::MutationRate) = "1";
    h.Prepare(1, 1);
    bool up = false, down = false;
    for (uint32_t s = 0; s < 500; ++s) {
      h.store().RealGene[0] = c.g;
      h.state().rng.set_state(s);
      RandomSource m;
      m.set_state(s);
      // Skip the bit's draw and the gene's test draw so that the third draw predicts the
      // direction.
      m.RandomNext();  // the bit
      m.RandomNext();  // the gene's test
      const bool moves_up = m.RandomUniform(0, 2) < 1;
      Mutation(h.state()).MutatePopulation();
      const float v = h.store().RealGene[0];
      if (moves_up) {
        up = true;
        ASSERT_GE(v, c.up_lo);
        ASSERT_LE(v, c.up_hi);
      } else {
        down = true;
        ASSERT_GE(v, c.down_lo);
        ASSERT_LE(v, c.down_hi);
      }
    }
    EXPECT_TRUE(up && down);
  }
}

// A gene at 29.9, one fifth of the default 0.5 deviation below the top, often draws past 30. The
// results must stay at or below 30, and some seed must land exactly on 30, which shows the value
// is clamped and not redrawn.
TEST(MutationTest, NormalRealMutationIsClamped) {
  RunHarness h;
  h.panel.coding = Coding::Real;
  h.panel.uniform_mutation = false;
  h.panel.text(Setting::MutationRate) = "1";
  h.Prepare(1, 1);
  bool clamped = false;
  for (uint32_t s = 0; s < 500; ++s) {
    h.store().RealGene[0] = 29.9f;
    h.state().rng.set_state(s);
    Mutation(h.state()).MutatePopulation();
    ASSERT_LE(h.store().RealGene[0], 30.0f);
    clamped |= h.store().RealGene[0] == 30.0f;
  }
  EXPECT_TRUE(clamped);
}

}  // namespace
}  // namespace allelon
