// Parent selection and crossover, with the mended roulette, tournament and coin.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "test_support.h"

namespace allelon {
namespace {

using testing::RunHarness;

// Finds a state whose next draws make RandomBelow(bound) return the wanted values.
struct Fixture {
  RunHarness h;
  Fixture(int pop, int len, SelectionMethod sel) {
    h.panel.selection = sel;
    h.Prepare(pop, len);
  }
  void Fitness(std::initializer_list<float> values) {
    int i = 0;
    for (float v : values) h.store().Fitness[i++] = v;
  }
  // Parents of a pair, recovered from the copied (uncrossed) children.
  std::pair<int, int> Parents() {
    h.settings().ga.crossover_rate = -1;  // never crossed: children are the parents' copies
    for (int i = 0; i < h.store().pop(); ++i) h.store().RealGene[i] = static_cast<float>(i);
    const ParentPair pair = h.BreedFirstPair();
    const std::pair<int, int> parents{static_cast<int>(h.store().ChildReal[0]),
                                      static_cast<int>(h.store().ChildReal[1])};
    EXPECT_EQ(parents, std::make_pair(pair.first, pair.second));
    return parents;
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
    f.h.settings().ga.roulette_factor = 1;
    f.Fitness({10, 20, 30});
    f.h.state().rng.set_state(s);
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
    f.h.settings().ga.roulette_factor = 1;
    f.Fitness({-5, 10, 6});
    f.h.state().rng.set_state(s);
    const int r = PointerAfter(s, 8, 16);
    ASSERT_EQ(f.Parents().first, r < 10 ? 1 : 2) << "r=" << r;
  }
  // NaN weights are not positive either.
  Fixture f(3, 8, SelectionMethod::Roulette);
  f.h.settings().ga.roulette_factor = 1;
  f.Fitness({std::numeric_limits<float>::quiet_NaN(), 0, 4});
  for (uint32_t s = 0; s < 200; ++s) {
    f.h.state().rng.set_state(s);
    ASSERT_EQ(f.Parents().first, 2);
  }
}

TEST(RouletteTest, TotalBelowOneFallsBackToUniformIndexes) {
  for (float w : {0.1f, -3.0f, std::numeric_limits<float>::infinity()}) {
    Fixture f(5, 8, SelectionMethod::Roulette);
    f.h.settings().ga.roulette_factor = 1;
    f.Fitness({w, w, w, w, w});
    f.h.state().rng.set_state(42);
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
  f.h.settings().ga.roulette_factor = 1;
  for (int i = 0; i < 30; ++i) f.h.store().Fitness[i] = 2000;
  int largest = 0;
  for (uint32_t s = 0; s < 3000; ++s) {
    f.h.state().rng.set_state(s * 7919u);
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
  f.h.settings().ga.roulette_factor = 1;
  f.Fitness({16777216.0f, 1.0f, 1.0f, -1.0f});
  // Sum: 16777216 + 1 rounds to 16777216, + 1 again: P = 16777216, T = 16777216.
  // Every r lies in individual 0's interval except none: check all land in range.
  for (uint32_t s = 0; s < 500; ++s) {
    f.h.state().rng.set_state(s);
    const int p = f.Parents().first;
    ASSERT_GE(p, 0);
    ASSERT_LE(p, 2);
  }
}

// The roulette as a walk over the weights in extended precision: the first
// positive individual j with c_j <= r < c_j + w_j, c the single-precision
// running sum; the last positive one when r lies past them all.
struct RouletteWalk {
  std::vector<float> weights;
  float total = 0;
  RouletteWalk(const std::vector<float>& fitness, long double a, long double b) {
    for (float f : fitness) {
      weights.push_back(static_cast<float>(a * f + b));
      if (weights.back() > 0) total = static_cast<float>(static_cast<long double>(total) + weights.back());
    }
  }
  int Bound() const { return total >= 1 ? static_cast<int>(std::min(std::trunc(total), 2147483647.0f)) : 0; }
  int Pick(int r) const {
    float c = 0;
    int last = -1;
    for (int i = 0; i < static_cast<int>(weights.size()); ++i) {
      const float w = weights[i];
      if (!(w > 0)) continue;
      if (c <= r && r < static_cast<long double>(c) + w) return i;
      c = static_cast<float>(static_cast<long double>(c) + w);
      last = i;
    }
    return last;
  }
};

// Weights whose sums double cannot hold exactly (far apart in size, past
// 2^24, with offsets) as well as ordinary ones: every pick is the walk's.
TEST(RouletteTest, PicksFollowTheExtendedPrecisionWalk) {
  struct Case {
    std::vector<float> fitness;
    long double a;
    long double b;
  };
  const std::vector<Case> cases = {
      {{12.5f, 3.25f, 7.0f, 0.5f, 30.0f}, 1, 0},
      // 5 + 1e-16 is above 5 in extended precision, 5 once rounded to
      // double: r = 5 falls to the tiny weight.
      {{5.0f, 1.0e-16f, 4.0f}, 1, 0},
      {{3.0e7f, 0.3f, 1.0e-9f, 5.5f, 1.0e-20f, 2.0f}, 1, 0},
      {{0.1f, 0.2f, 0.3f, 1000.7f, -0.1f, 99.9f}, 1, 3},
      {{1.0e-12f, 2.5f, 1.0e-30f, 3.5f}, 1, 7},
      {{16777216.0f, 1.0f, 3.0f, 7.0f}, 1, 0},
      {{-250.25f, 10.125f, -3.5f, 60.0625f}, 1, 255},
      {{0.7f, 0.35f, 1.9f, 2.2f}, 0.001L, 3},
      {{17.0f, 3.3f, 8.1f, 12.6f}, 2, -4},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const Case& k = cases[c];
    const RouletteWalk walk(k.fitness, k.a, k.b);
    ASSERT_GT(walk.Bound(), 0) << "case " << c;
    const int pop = static_cast<int>(k.fitness.size());
    Fixture f(pop, 8, SelectionMethod::Roulette);
    f.h.settings().ga.roulette_factor = k.a;
    f.h.settings().ga.roulette_offset = static_cast<int32_t>(k.b);
    for (int i = 0; i < pop; ++i) f.h.store().Fitness[i] = k.fitness[i];
    for (uint32_t s = 0; s < 600; ++s) {
      f.h.state().rng.set_state(s * 2654435761u);
      const int r = PointerAfter(s * 2654435761u, 8, walk.Bound());
      ASSERT_EQ(f.Parents().first, walk.Pick(r)) << "case " << c << " r=" << r;
    }
  }
}

// The cut's and the coin's remainders by a multiply, for every draw.
TEST(DrawRemainderTest, EqualsTheRemainderForEveryDraw) {
  for (uint32_t n : {1u, 2u, 3u, 7u, 8u, 10u, 13u, 30u, 31u, 32u, 1000u, 9999u, 32767u, 32768u}) {
    const DrawRemainder below(n);
    for (uint32_t v = 0; v < 32768; ++v) ASSERT_EQ(below.Of(v), static_cast<int32_t>(v % n)) << v << " mod " << n;
  }
}

TEST(TournamentTest, FullPrecisionWinnerAndFreshStarts) {
  // Size 2 with contestants 5.7 then 5.2: 5.7 wins (an integer-held best
  // would let 5.2 win). Contestants at -1 or below can win too.
  for (const float low : {5.2f, -3.0f}) {
    Fixture f(2, 8, SelectionMethod::Tournament);
    f.h.settings().ga.tournament_size = 2;
    f.Fitness({5.7f, low});
    for (uint32_t s = 0; s < 300; ++s) {
      f.h.state().rng.set_state(s);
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
    f.h.settings().ga.tournament_size = size;
    f.h.state().rng.set_state(9);
    RandomSource model;
    model.set_state(9);
    model.RandomBelow(8);
    model.RandomBelow(10);
    const int p1 = model.RandomBelowWide(7), p2 = model.RandomBelowWide(7);
    EXPECT_EQ(f.Parents(), std::make_pair(p1, p2));
  }
  Fixture f(2, 8, SelectionMethod::Tournament);
  f.h.settings().ga.tournament_size = 5;
  f.Fitness({std::numeric_limits<float>::quiet_NaN(), -100.0f});
  int wins_for_number = 0;
  for (uint32_t s = 0; s < 200; ++s) {
    f.h.state().rng.set_state(s);
    wins_for_number += f.Parents().first == 1;
  }
  EXPECT_GT(wins_for_number, 180);  // loses only when never drawn (1 in 32)
}

// In a tie the entrant drawn first wins: a later one must be strictly fitter.
TEST(TournamentTest, EarliestBestKeepsTheFirstOfEqualKeys) {
  struct Case {
    std::vector<uint16_t> entrants;
    std::vector<uint32_t> key;  // by individual
    int winner;
  };
  const std::vector<Case> cases = {
      {{3, 1, 2}, {0, 5, 5, 5}, 3},           // all equal: the first drawn
      {{1, 3, 2}, {0, 5, 7, 7}, 3},           // the best twice: its first entrant
      {{2, 0, 3, 1}, {9, 1, 9, 9}, 2},
      {{0, 0, 1}, {4, 4, 4}, 0},              // an individual drawn twice
      {{1, 2, 0, 2, 1}, {2, 6, 6, 0}, 1},
      {{2}, {0, 0, 0}, 2},                    // one entrant
      {{0, 1, 2}, {1, 2, 3}, 2},              // strictly larger still wins
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EarliestBest(c.entrants.data(), static_cast<int32_t>(c.entrants.size()), c.key.data()), c.winner)
        << c.entrants.size() << " entrants, first " << c.entrants[0];
  }
}

TEST(TournamentTest, EqualFitnessGoesToTheEarlierEntrant) {
  // Individuals 1 and 2 share a fitness; when neither meets a fitter
  // entrant, whichever is drawn first wins, by every way a tournament is
  // drawn: one at a time, a generation's pairs at once, and a tournament
  // larger than the population (shared best, or shared below the best).
  for (const std::vector<float>& fitness : {std::vector<float>{2, 5, 5, 1}, std::vector<float>{5, 3, 3, 1}}) {
    auto expected = [&](RandomSource& model, int size) {
      int winner = -1;
      for (int k = 0; k < size; ++k) {
        const int j = model.RandomBelow(4);
        if (winner < 0 || fitness[j] > fitness[winner]) winner = j;
      }
      return winner;
    };
    for (int size : {2, 3, 6}) {
      Fixture f(4, 8, SelectionMethod::Tournament);
      f.h.settings().ga.tournament_size = size;
      f.Fitness({fitness[0], fitness[1], fitness[2], fitness[3]});
      int ones = 0, twos = 0;
      for (uint32_t s = 0; s < 400; ++s) {
        RandomSource model;
        model.set_state(s);
        const int want = expected(model, size);
        f.h.state().rng.set_state(s);
        ParentSelector selector(f.h.state());
        selector.Prepare();
        ASSERT_EQ(selector.TournamentPick(), want) << fitness[0] << " size " << size << " state " << s;
        ASSERT_EQ(f.h.state().rng.state(), model.state());
        ones += want == 1;
        twos += want == 2;
        // The same rule for a pair bred from the generation's draws.
        f.h.state().rng.set_state(s);
        model.set_state(s);
        model.RandomBelow(8);
        model.RandomBelow(10);
        const int first = expected(model, size), second = expected(model, size);
        ASSERT_EQ(f.Parents(), std::make_pair(first, second)) << fitness[0] << " size " << size << " state " << s;
      }
      EXPECT_GT(ones, 20) << fitness[0] << " size " << size;
      EXPECT_GT(twos, 20) << fitness[0] << " size " << size;
    }
  }
}

TEST(CrossoverCoinTest, RateTimesTenAgainstTheDraw) {
  struct Case {
    long double rate;
    int crossed_of_ten;
  };
  Fixture f(2, 8, SelectionMethod::Random);
  f.h.SetRow(0, "11111111");
  f.h.SetRow(1, "00000000");
  for (const Case c : {Case{0.7L, 7}, Case{0.75L, 8}, Case{0, 0}, Case{1, 10}, Case{0.95L, 10}, Case{-0.1L, 0},
                       Case{2, 10}, Case{std::numeric_limits<long double>::quiet_NaN(), 0}}) {
    f.h.settings().ga.crossover_rate = c.rate;
    Crossover crossover(f.h.state());
    crossover.Prepare();
    int crossed = 0;
    for (int coin = 0; coin < 10; ++coin) {
      crossover.MakeChildren(0, ParentPair{4, coin, 0, 1});
      crossed += f.h.store().ChildRow(0)[7] == 0;  // the second parent's tail
    }
    EXPECT_EQ(crossed, c.crossed_of_ten) << static_cast<double>(c.rate);
  }
}

TEST(CrossoverTest, OnePointCutsAndCopies) {
  Fixture f(2, 8, SelectionMethod::Random);
  f.h.SetRow(0, "11111111");
  f.h.SetRow(1, "00000000");
  f.h.settings().ga.crossover_rate = 1;
  // Find seeds giving (cut, parents) = (3, 0, 1) and (0, 0, 1).
  for (int wanted_cut : {3, 0}) {
    for (uint32_t s = 0;; ++s) {
      RandomSource m;
      m.set_state(s);
      const int cut = m.RandomBelow(8);
      m.RandomBelow(10);
      if (cut != wanted_cut || m.RandomBelow(2) != 0 || m.RandomBelow(2) != 1) continue;
      f.h.state().rng.set_state(s);
      f.h.BreedFirstPair();
      std::string c1, c2;
      for (int k = 0; k < 8; ++k) {
        c1 += static_cast<char>('0' + f.h.store().ChildRow(0)[k]);
        c2 += static_cast<char>('0' + f.h.store().ChildRow(1)[k]);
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
    RunHarness h;
    h.panel.coding = Coding::Real;
    h.panel.blx_crossover = blx;
    h.panel.selection = SelectionMethod::Random;
    h.Prepare(2, 8);
    h.settings().ga.crossover_rate = 1;
    for (uint32_t s = 0; s < 2000; ++s) {
      h.store().RealGene[0] = 12.0f;
      h.store().RealGene[1] = 14.0f;
      h.state().rng.set_state(s);
      h.BreedFirstPair();
      for (int c = 0; c < 2; ++c) {
        const float v = h.store().ChildReal[c];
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
    h.store().RealGene[0] = 29.5f;
    h.store().RealGene[1] = 29.9f;
    bool clamped = false;
    for (uint32_t s = 0; s < 2000 && !clamped; ++s) {
      h.state().rng.set_state(s);
      h.BreedFirstPair();
      clamped = h.store().ChildReal[0] == 30.0f || h.store().ChildReal[1] == 30.0f;
    }
    EXPECT_TRUE(clamped);
  }
}

TEST(RealCrossoverTest, UndxChildIsMeanPlusDeviateTimesDifference) {
  RunHarness h;
  h.panel.coding = Coding::Real;
  h.panel.blx_crossover = false;
  h.panel.selection = SelectionMethod::Random;
  h.Prepare(2, 8);
  h.settings().ga.crossover_rate = 1;
  h.store().RealGene[0] = 12.0f;
  h.store().RealGene[1] = 14.0f;
  for (uint32_t s = 0;; ++s) {
    RandomSource m;
    m.set_state(s);
    m.RandomBelow(8);
    m.RandomBelow(10);
    if (m.RandomBelow(2) != 0 || m.RandomBelow(2) != 1) continue;
    const long double z1 = m.RandomNormal(0, 0.5f), z2 = m.RandomNormal(0, 0.5f);
    h.state().rng.set_state(s);
    h.BreedFirstPair();
    float e1 = static_cast<float>(z1 * -2.0f + 13.0f), e2 = static_cast<float>(z2 * -2.0f + 13.0f);
    ClampToRange(e1, 10, 30);
    ClampToRange(e2, 10, 30);
    EXPECT_EQ(h.store().ChildReal[0], e1);
    EXPECT_EQ(h.store().ChildReal[1], e2);
    break;
  }
}

}  // namespace
}  // namespace allelon
