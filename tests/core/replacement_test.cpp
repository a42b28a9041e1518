// Elites, replacement and mutation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "core/conversions.h"
#include "test_support.h"

namespace allelon {
namespace {

using testing::SimHarness;

TEST(QuickSortTest, SortsAscendingWithNaNFirst) {
  std::mt19937 gen(3);
  for (int n : {1, 2, 3, 10, 1000}) {
    std::vector<float> v(n);
    for (float& x : v) x = static_cast<float>(gen() % 50) - 25;
    if (n > 3) v[1] = v[n - 2] = std::numeric_limits<float>::quiet_NaN();
    Simulator::QuickSortAscending(v, 0, n - 1);
    int nans = 0;
    while (nans < n && std::isnan(v[nans])) ++nans;
    EXPECT_TRUE(std::is_sorted(v.begin() + nans, v.end()));
    for (int i = nans; i < n; ++i) ASSERT_FALSE(std::isnan(v[i]));
  }
}

struct EliteFixture : SimHarness {
  explicit EliteFixture(int pop) {
    Prepare(pop, 4);
    for (int i = 0; i < pop; ++i) sim.store.RealGene[i] = static_cast<float>(i);  // marks the source
  }
  int Source(int slot) const { return static_cast<int>(sim.store.EliteReal[slot]); }
};

TEST(SelectElitesTest, TopSlotsHoldTheBestInAscendingOrder) {
  EliteFixture f(30);
  for (int i = 0; i < 30; ++i) f.sim.store.Fitness[i] = static_cast<float>((i * 7) % 30);
  f.sim.SelectElites(27);
  // Fitness 29, 28, 27 belong to individuals 17, 4, 21.
  EXPECT_EQ(f.Source(29), 17);
  EXPECT_EQ(f.Source(28), 4);
  EXPECT_EQ(f.Source(27), 21);
}

TEST(SelectElitesTest, TiesFillSlotsWithTheHighestIndex) {
  EliteFixture f(30);
  for (int i = 0; i < 30; ++i) f.sim.store.Fitness[i] = static_cast<float>(i % 10);  // 9 at 9, 19, 29
  f.sim.store.Fitness[29] = 3;
  f.sim.store.Fitness[4] = 50;
  f.sim.store.Fitness[11] = 50;
  f.sim.SelectElites(27);
  EXPECT_EQ(f.Source(29), 11);
  EXPECT_EQ(f.Source(28), 11);
  EXPECT_EQ(f.Source(27), 19);  // next lower fitness, 9: individuals 9 and 19
}

TEST(SelectElitesTest, NaNRanksLowestAndMatchesNaN) {
  EliteFixture f(4);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int i = 0; i < 4; ++i) f.sim.store.Fitness[i] = nan;
  f.sim.store.Fitness[2] = 1;
  f.sim.SelectElites(0);
  EXPECT_EQ(f.Source(3), 2);
  EXPECT_EQ(f.Source(2), 3);  // every NaN slot gets the highest-indexed NaN
  EXPECT_EQ(f.Source(1), 3);
  EXPECT_EQ(f.Source(0), 3);
}

TEST(ReplacePopulationTest, OffspringReplaceAndElitesReturnOddSizeKeepsLast) {
  for (bool elite : {true, false}) {
    SimHarness h;
    h.panel.elite = elite;
    h.Prepare(5, 4);
    for (int i = 0; i < 5; ++i) {
      h.sim.store.RealGene[i] = 100.0f + i;
      h.sim.store.ChildReal[i] = 200.0f + i;
      h.sim.store.EliteReal[i] = 300.0f + i;
    }
    h.sim.ReplacePopulation(4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(h.sim.store.RealGene[i], 200.0f + i);
    // Slot 4 has no bred child: an elite slot takes the elite, else it keeps its own.
    EXPECT_EQ(h.sim.store.RealGene[4], elite ? 304.0f : 104.0f);
  }
}

TEST(EliteStartTest, RatesOutsideZeroToOneStayInsideThePopulation) {
  struct Case {
    const char* rate;
    int pop;
  };
  for (const Case c : {Case{"-0.5", 30}, Case{"0", 30}, Case{"1", 30}, Case{"1.5", 30}, Case{"1e999", 7}}) {
    SimHarness h;
    h.panel.edit[9] = c.rate;
    h.panel.edit[5] = std::to_string(c.pop);
    h.panel.edit[4] = "3";
    h.sim.Draw();
    EXPECT_NO_THROW(h.sim.Start()) << c.rate;
  }
}

TEST(MutationTest, WholePercentThresholds) {
  // The fraction of bits flipped per draw value r (1 ... 100) is exactly
  // floor(rate x 100 in extended precision) percent.
  struct Case {
    const char* rate;
    int flips_of_100;
  };
  for (const Case c : {Case{"0.01", 1}, Case{"0.005", 0}, Case{"0.015", 1}, Case{"1", 100}, Case{"0.53", 52},
                       Case{"0.59", 58}, Case{"0.5", 50}, Case{"0.07", 7}, Case{"5", 100}, Case{"0", 0}}) {
    const long double rate = ConvertReal(7, c.rate, '.');
    int flips = 0;
    for (int r = 1; r <= 100; ++r) flips += r <= rate * 100;
    EXPECT_EQ(flips, c.flips_of_100) << c.rate;
  }
  // Every other two-decimal rate gives its own percentage.
  for (int k = 0; k <= 100; ++k) {
    if (k == 53 || k == 59) continue;
    char text[16];
    std::snprintf(text, sizeof text, "%d.%02d", k / 100, k % 100);
    const long double rate = ConvertReal(7, text, '.');
    int flips = 0;
    for (int r = 1; r <= 100; ++r) flips += r <= rate * 100;
    EXPECT_EQ(flips, k) << text;
  }
}

TEST(MutationTest, RateZeroChangesNothingButDrawsAndRefreshes) {
  SimHarness h;
  h.panel.edit[7] = "0";
  h.sim.Draw();
  h.sim.ReadGaRates();
  const auto bits = h.sim.store.Bits;
  for (int i = 0; i < 30; ++i) h.sim.store.XValue[i] = h.sim.store.FValue[i] = h.sim.store.Fitness[i] = -1;
  RandomSource model = h.sim.rng;
  h.sim.MutatePopulation();
  for (int k = 0; k < 30 * 8; ++k) model.RandomNext();
  EXPECT_EQ(h.sim.rng.state(), model.state());
  EXPECT_EQ(h.sim.store.Bits, bits);
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(h.sim.store.XValue[i], h.sim.DecodeX(i));
    EXPECT_EQ(h.sim.store.FValue[i], h.sim.store.Fitness[i]);
  }
}

TEST(MutationTest, UniformRealMutationMovesWithinItsInterval) {
  struct Case {
    float g;
    float up_lo, up_hi, down_lo, down_hi;
  };
  for (const Case c : {Case{25, 25, 30, 15, 25}, Case{12, 12, 22, 10, 12}}) {
    SimHarness h;
    h.panel.coding = Coding::Real;
    h.panel.edit[7] = "1";
    h.Prepare(1, 1);
    bool up = false, down = false;
    for (uint32_t s = 0; s < 500; ++s) {
      h.sim.store.RealGene[0] = c.g;
      h.sim.rng.set_state(s);
      RandomSource m;
      m.set_state(s);
      m.RandomNext();  // the bit
      m.RandomNext();  // the gene's test
      const bool moves_up = m.RandomUniform(0, 2) < 1;
      h.sim.MutatePopulation();
      const float v = h.sim.store.RealGene[0];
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

TEST(MutationTest, NormalRealMutationIsClamped) {
  SimHarness h;
  h.panel.coding = Coding::Real;
  h.panel.uniform = false;
  h.panel.edit[7] = "1";
  h.Prepare(1, 1);
  bool clamped = false;
  for (uint32_t s = 0; s < 500; ++s) {
    h.sim.store.RealGene[0] = 29.9f;
    h.sim.rng.set_state(s);
    h.sim.MutatePopulation();
    ASSERT_LE(h.sim.store.RealGene[0], 30.0f);
    clamped |= h.sim.store.RealGene[0] == 30.0f;
  }
  EXPECT_TRUE(clamped);
}

}  // namespace
}  // namespace allelon
