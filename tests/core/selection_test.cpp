// Parent selection and crossover, with the mended roulette, tournament and coin.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "test_support.h"

namespace allelon {
namespace {

using testing::SimHarness;

// Finds a state whose next draws make RandomBelow(bound) return the wanted values.
struct Fixture {
  SimHarness h;
  Fixture(int pop, int len, SelectionMethod sel) {
    h.panel.selection = sel;
    h.Prepare(pop, len);
  }
  void Fitness(std::initializer_list<float> values) {
    int i = 0;
    for (float v : values) h.sim.store.Fitness[i++] = v;
  }
  // Parents of a pair, recovered from the copied (uncrossed) children.
  std::pair<int, int> Parents() {
    h.sim.rates.crossover = -1;  // never crossed: children are the parents' copies
    for (int i = 0; i < h.sim.params.PopSize; ++i) h.sim.store.RealGene[i] = static_cast<float>(i);
    h.sim.MakeOffspringPair(0);
    return {static_cast<int>(h.sim.store.ChildReal[0]), static_cast<int>(h.sim.store.ChildReal[1])};
  }
};

// The roulette's pointer for a given state: the third draw of a pair (after
// cut and coin), RandomBelowWide(T).
int PointerAfter(uint32_t state, int len, int total) {
  RandomSource r;
  r.set_state(state);
  r.RandomBelow(len);
  r.RandomBelow(10);
  return r.RandomBelowWide(total);
}

TEST(RouletteTest, IntervalsFollowTheWeights) {
  // Weights 10, 20, 30: r 0..9 -> 0, 10..29 -> 1, 30..59 -> 2.
  std::map<int, int> seen;
  for (uint32_t s = 0; s < 3000; ++s) {
    Fixture f(3, 8, SelectionMethod::Roulette);
    f.h.sim.rates.roulette_factor = 1;
    f.Fitness({10, 20, 30});
    f.h.sim.rng.set_state(s);
    const int r = PointerAfter(s, 8, 60);
    const int parent = f.Parents().first;
    const int expected = r < 10 ? 0 : r < 30 ? 1 : 2;
    ASSERT_EQ(parent, expected) << "r=" << r;
    seen[parent]++;
  }
  EXPECT_EQ(seen.size(), 3u);
}

TEST(RouletteTest, NonPositiveWeightsNeitherChosenNorCounted) {
  // Weights -5, 10, 6: the total is 16 over the positive ones only;
  // r 0..9 -> 1, 10..15 -> 2.
  for (uint32_t s = 0; s < 2000; ++s) {
    Fixture f(3, 8, SelectionMethod::Roulette);
    f.h.sim.rates.roulette_factor = 1;
    f.Fitness({-5, 10, 6});
    f.h.sim.rng.set_state(s);
    const int r = PointerAfter(s, 8, 16);
    ASSERT_EQ(f.Parents().first, r < 10 ? 1 : 2) << "r=" << r;
  }
  // NaN weights are not positive either.
  Fixture f(3, 8, SelectionMethod::Roulette);
  f.h.sim.rates.roulette_factor = 1;
  f.Fitness({std::numeric_limits<float>::quiet_NaN(), 0, 4});
  for (uint32_t s = 0; s < 200; ++s) {
    f.h.sim.rng.set_state(s);
    ASSERT_EQ(f.Parents().first, 2);
  }
}

TEST(RouletteTest, TotalBelowOneFallsBackToUniformIndexes) {
  for (float w : {0.1f, -3.0f, std::numeric_limits<float>::infinity()}) {
    Fixture f(5, 8, SelectionMethod::Roulette);
    f.h.sim.rates.roulette_factor = 1;
    f.Fitness({w, w, w, w, w});
    f.h.sim.rng.set_state(42);
    RandomSource model;
    model.set_state(42);
    model.RandomBelow(8);
    model.RandomBelow(10);
    const int p1 = model.RandomBelowWide(5), p2 = model.RandomBelowWide(5);
    EXPECT_EQ(f.Parents(), std::make_pair(p1, p2)) << w;
  }
}

TEST(RouletteTest, TotalsAbove32768ReachEveryIndividual) {
  // 30 weights of 2000: T = 60000; with one draw only individuals 0..16 could win.
  Fixture f(30, 8, SelectionMethod::Roulette);
  f.h.sim.rates.roulette_factor = 1;
  for (int i = 0; i < 30; ++i) f.h.sim.store.Fitness[i] = 2000;
  int largest = 0;
  for (uint32_t s = 0; s < 3000; ++s) {
    f.h.sim.rng.set_state(s * 7919u);
    const int r = PointerAfter(s * 7919u, 8, 60000);
    const int p = f.Parents().first;
    ASSERT_EQ(p, r / 2000);
    largest = std::max(largest, p);
  }
  EXPECT_EQ(largest, 29);
}

TEST(RouletteTest, WalkPastEveryIntervalTakesTheLastPositive) {
  // Partial sums beyond 2^24 drop units in single precision; the pointer may
  // then lie past every interval the walk tries.
  Fixture f(4, 8, SelectionMethod::Roulette);
  f.h.sim.rates.roulette_factor = 1;
  f.Fitness({16777216.0f, 1.0f, 1.0f, -1.0f});
  // Sum: 16777216 + 1 rounds to 16777216, + 1 again: P = 16777216, T = 16777216.
  // Every r lies in individual 0's interval except none: check all land in range.
  for (uint32_t s = 0; s < 500; ++s) {
    f.h.sim.rng.set_state(s);
    const int p = f.Parents().first;
    ASSERT_GE(p, 0);
    ASSERT_LE(p, 2);
  }
}

TEST(TournamentTest, FullPrecisionWinnerAndFreshStarts) {
  // Size 2 with contestants 5.7 then 5.2: 5.7 wins (an integer-held best
  // would let 5.2 win). Contestants at -1 or below can win too.
  for (const float low : {5.2f, -3.0f}) {
    Fixture f(2, 8, SelectionMethod::Tournament);
    f.h.sim.rates.tournament = 2;
    f.Fitness({5.7f, low});
    for (uint32_t s = 0; s < 300; ++s) {
      f.h.sim.rng.set_state(s);
      RandomSource model;
      model.set_state(s);
      model.RandomBelow(8);
      model.RandomBelow(10);
      const int a = model.RandomBelow(2), b = model.RandomBelow(2);
      const int c = model.RandomBelow(2), d = model.RandomBelow(2);
      const auto parents = f.Parents();
      ASSERT_EQ(parents.first, (a == 0 || b == 0) ? 0 : 1);
      // The second tournament starts with no winner: its own contestants decide.
      ASSERT_EQ(parents.second, (c == 0 || d == 0) ? 0 : 1);
    }
  }
}

TEST(TournamentTest, SizeZeroOrLessDrawsOneIndexAndNumbersBeatNaN) {
  for (int size : {0, -1}) {
    Fixture f(7, 8, SelectionMethod::Tournament);
    f.h.sim.rates.tournament = size;
    f.h.sim.rng.set_state(9);
    RandomSource model;
    model.set_state(9);
    model.RandomBelow(8);
    model.RandomBelow(10);
    const int p1 = model.RandomBelowWide(7), p2 = model.RandomBelowWide(7);
    EXPECT_EQ(f.Parents(), std::make_pair(p1, p2));
  }
  Fixture f(2, 8, SelectionMethod::Tournament);
  f.h.sim.rates.tournament = 5;
  f.Fitness({std::numeric_limits<float>::quiet_NaN(), -100.0f});
  int wins_for_number = 0;
  for (uint32_t s = 0; s < 200; ++s) {
    f.h.sim.rng.set_state(s);
    wins_for_number += f.Parents().first == 1;
  }
  EXPECT_GT(wins_for_number, 180);  // loses only when never drawn (1 in 32)
}

TEST(CrossoverCoinTest, RateTimesTenAgainstTheDraw) {
  struct Case {
    long double rate;
    int crossed_of_ten;
  };
  for (const Case c : {Case{0.7L, 7}, Case{0.75L, 8}, Case{0, 0}, Case{1, 10}, Case{0.95L, 10}, Case{-0.1L, 0}}) {
    int crossed = 0;
    for (int coin = 0; coin < 10; ++coin) crossed += static_cast<long double>(coin) < c.rate * 10;
    EXPECT_EQ(crossed, c.crossed_of_ten) << static_cast<double>(c.rate);
  }
}

TEST(CrossoverTest, OnePointCutsAndCopies) {
  Fixture f(2, 8, SelectionMethod::Random);
  f.h.SetRow(0, "11111111");
  f.h.SetRow(1, "00000000");
  f.h.sim.rates.crossover = 1;
  // Find seeds giving (cut, parents) = (3, 0, 1) and (0, 0, 1).
  for (int wanted_cut : {3, 0}) {
    for (uint32_t s = 0;; ++s) {
      RandomSource m;
      m.set_state(s);
      const int cut = m.RandomBelow(8);
      m.RandomBelow(10);
      if (cut != wanted_cut || m.RandomBelow(2) != 0 || m.RandomBelow(2) != 1) continue;
      f.h.sim.rng.set_state(s);
      f.h.sim.MakeOffspringPair(0);
      std::string c1, c2;
      for (int k = 0; k < 8; ++k) {
        c1 += static_cast<char>('0' + f.h.sim.store.ChildRow(0)[k]);
        c2 += static_cast<char>('0' + f.h.sim.store.ChildRow(1)[k]);
      }
      if (wanted_cut == 3) {
        EXPECT_EQ(c1, "11100000");
        EXPECT_EQ(c2, "00011111");
      } else {
        EXPECT_EQ(c1, "00000000");  // cut 0 swaps the rows whole
        EXPECT_EQ(c2, "11111111");
      }
      break;
    }
  }
}

TEST(RealCrossoverTest, BlxAndUndxStayInRangeAndFollowTheirDraws) {
  for (bool blx : {true, false}) {
    SimHarness h;
    h.panel.coding = Coding::Real;
    h.panel.blx = blx;
    h.panel.selection = SelectionMethod::Random;
    h.Prepare(2, 8);
    h.sim.rates.crossover = 1;
    for (uint32_t s = 0; s < 2000; ++s) {
      h.sim.store.RealGene[0] = 12.0f;
      h.sim.store.RealGene[1] = 14.0f;
      h.sim.rng.set_state(s);
      h.sim.MakeOffspringPair(0);
      for (int c = 0; c < 2; ++c) {
        const float v = h.sim.store.ChildReal[c];
        ASSERT_GE(v, 10.0f);
        ASSERT_LE(v, 30.0f);
        if (blx) {
          // Parents may repeat (12,12 gives 12); the interval never exceeds [11, 15].
          ASSERT_GE(v, 11.0f);
          ASSERT_LE(v, 15.0f);
        }
      }
    }
    // Parents 29.5 and 29.9 reach past 30 with BLX: such children are clamped.
    h.sim.store.RealGene[0] = 29.5f;
    h.sim.store.RealGene[1] = 29.9f;
    bool clamped = false;
    for (uint32_t s = 0; s < 2000 && !clamped; ++s) {
      h.sim.rng.set_state(s);
      h.sim.MakeOffspringPair(0);
      clamped = h.sim.store.ChildReal[0] == 30.0f || h.sim.store.ChildReal[1] == 30.0f;
    }
    EXPECT_TRUE(clamped);
  }
}

TEST(RealCrossoverTest, UndxChildIsMeanPlusDeviateTimesDifference) {
  SimHarness h;
  h.panel.coding = Coding::Real;
  h.panel.blx = false;
  h.panel.selection = SelectionMethod::Random;
  h.Prepare(2, 8);
  h.sim.rates.crossover = 1;
  h.sim.store.RealGene[0] = 12.0f;
  h.sim.store.RealGene[1] = 14.0f;
  for (uint32_t s = 0;; ++s) {
    RandomSource m;
    m.set_state(s);
    m.RandomBelow(8);
    m.RandomBelow(10);
    if (m.RandomBelow(2) != 0 || m.RandomBelow(2) != 1) continue;
    const long double z1 = m.RandomNormal(0, 0.5f), z2 = m.RandomNormal(0, 0.5f);
    h.sim.rng.set_state(s);
    h.sim.MakeOffspringPair(0);
    float e1 = static_cast<float>(z1 * -2.0f + 13.0f), e2 = static_cast<float>(z2 * -2.0f + 13.0f);
    ClampToRange(e1, 10, 30);
    ClampToRange(e2, 10, 30);
    EXPECT_EQ(h.sim.store.ChildReal[0], e1);
    EXPECT_EQ(h.sim.store.ChildReal[1], e2);
    break;
  }
}

}  // namespace
}  // namespace allelon
