/*
 * These tests hold RandomSource to exact sequences. They cover seeding, bounded and wide draws,
 * uniform and normal draws, clamping and skipping. The bulk kernels for mutation masks, tournament
 * indexes and roulette counts are held to the values one draw at a time would give. Most tests
 * start two generators from one seed or state. One runs the path under test and the other runs a
 * model built from RandomNext. The test then compares their results and `state()`, so the bulk
 * paths must consume exactly as many draws as the single path.
 */
#include "core/random_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/errors.h"
#include "core/kernels/mutation_masks.h"
#include "core/kernels/roulette_count.h"
#include "core/kernels/tournament_draws.h"

namespace allelon {
namespace {

TEST(RandomSourceTest, SequencesAfterSeedsOneAndZero) {
  RandomSource rng;
  rng.RandomSeed(1);
  // The first six draws after seed 1.
  const int expected[] = {130, 10982, 1090, 11656, 7117, 17595};
  for (int v : expected) EXPECT_EQ(rng.RandomNext(), v);
  // Seed 0 yields 346 and then seed 1's whole sequence, so seed 0 starts exactly one step before
  // seed 1.
  rng.RandomSeed(0);
  EXPECT_EQ(rng.RandomNext(), 346);
  for (int v : expected) EXPECT_EQ(rng.RandomNext(), v);
}

TEST(RandomSourceTest, RandomBelowBoundsAndErrors) {
  RandomSource rng;
  rng.RandomSeed(12345);
  int largest = 0;
  for (int i = 0; i < 200000; ++i) {
    // The bound is above the 15-bit draw range, so results still come from 0 ... 32767.
    const int v = rng.RandomBelow(40000);
    ASSERT_GE(v, 0);
    largest = std::max(largest, v);
  }
  EXPECT_LE(largest, 32767);  // the generator's 15 bits cap any bound
  EXPECT_GT(largest, 32000);
  for (int i = 0; i < 1000; ++i) {
    // Example: a draw of 20 gives 20 % -7 = 6, which lies in 0 ... 6.
    const int v = rng.RandomBelow(-7);  // remainder keeps the dividend's sign
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 7);
  }
  // A zero bound throws DivisionByZeroError instead of dividing.
  EXPECT_THROW(rng.RandomBelow(0), DivisionByZeroError);
}

TEST(RandomSourceTest, RandomBelowWideDrawsOnceTwiceOrThrice) {
  struct Case {
    int n;
    int draws;
  };
  // The cases sit on both sides of the limits for one 15-bit draw (n up to 32768) and for two
  // draws (n up to 1 << 30), so each case pins how many draws are used.
  for (const Case c : {Case{32768, 1}, Case{32769, 2}, Case{1 << 30, 2}, Case{(1 << 30) + 1, 3}}) {
    RandomSource wide, plain;
    wide.RandomSeed(99);
    plain.RandomSeed(99);
    const int v = wide.RandomBelowWide(c.n);
    int64_t composed = 0;
    // Draws are joined as base-32768 digits, first draw most significant. For n = 32769, draws a
    // and b give (a × 32768 + b) % 32769.
    for (int k = 0; k < c.draws; ++k) composed = composed * 32768 + plain.RandomNext();
    EXPECT_EQ(v, composed % c.n) << c.n;
    // Equal states show that the wide draw used exactly c.draws steps.
    EXPECT_EQ(wide.state(), plain.state()) << c.n;
  }
  // Large populations are reached beyond 32767.
  RandomSource rng;
  rng.RandomSeed(5);
  int largest = 0;
  for (int i = 0; i < 100000; ++i) largest = std::max(largest, rng.RandomBelowWide(100000));
  // With 100000 draws, a maximum past 90000 shows that values above a single draw's 32767 are
  // reached.
  EXPECT_GT(largest, 90000);
}

TEST(RandomSourceTest, UniformReachesBothEnds) {
  RandomSource rng;
  rng.RandomSeed(1);
  // Equal ends return that end.
  EXPECT_EQ(rng.RandomUniform(3.0f, 3.0f), 3.0L);
  // Find the state whose next draw is 0 and the one whose next draw is 32767.
  for (int wanted : {0, 32767}) {
    RandomSource probe;
    uint32_t s = 0;
    // Search states upward from 0 for the first whose next draw is the wanted extreme.
    for (;; ++s) {
      probe.set_state(s);
      if (probe.RandomNext() == wanted) break;
    }
    probe.set_state(s);
    // Draw 0 maps exactly to the lower end and draw 32767 exactly to the upper end, so both ends
    // are reachable.
    EXPECT_EQ(probe.RandomUniform(0.0f, 1.0f), wanted ? 1.0L : 0.0L);
    probe.set_state(s);
    EXPECT_EQ(probe.RandomUniform(10.0f, 30.0f), wanted ? 30.0L : 10.0L);
  }
}

TEST(RandomSourceTest, NormalKeepsItsSpareAcrossCallsAndReseeding) {
  RandomSource rng;
  rng.RandomSeed(7);
  // One call builds a pair of normal values and keeps the second as the spare.
  const long double first = rng.RandomNormal(0.0f, 1.0f);
  ASSERT_TRUE(rng.spare_ready());
  const uint32_t state = rng.state();
  const float spare = rng.spare();
  // The spare survives reseeding, so the next RandomNormal returns it and not a value from the new
  // seed.
  rng.RandomSeed(1234);  // a reseeding touches the state only
  const uint32_t reseeded = rng.state();
  const long double second = rng.RandomNormal(5.0f, 2.0f);
  EXPECT_EQ(rng.state(), reseeded);  // the spare consumed no draw
  // The spare is scaled by the second call's deviation and mean, with the same long double and
  // float arithmetic as a fresh value.
  EXPECT_EQ(second, static_cast<long double>(spare) * 2.0f + 5.0f);
  EXPECT_FALSE(rng.spare_ready());
  EXPECT_NE(state, reseeded);
  EXPECT_TRUE(std::isfinite(static_cast<double>(first)));
}

TEST(RandomSourceTest, NormalFollowsThePolarMethodDrawForDraw) {
  RandomSource rng, model;
  rng.RandomSeed(42);
  model.RandomSeed(42);
  // The model below repeats the polar method. It draws u and v in [-1, 1] and rejects s ≥ 1 or s =
  // 0. It then scales by f = sqrt(-2 ln s / s), returns v × f and keeps u × f as the spare.
  const long double got = rng.RandomNormal(1.5f, 0.5f);
  float u, v, s;
  do {
    u = static_cast<float>(model.RandomUniform(0, 1) * 2 - 1);
    v = static_cast<float>(model.RandomUniform(0, 1) * 2 - 1);
    s = static_cast<float>(static_cast<long double>(u) * u + static_cast<long double>(v) * v);
  } while (s >= 1 || s == 0);
  const float f = static_cast<float>(std::sqrt(static_cast<double>(-2.0L * std::log(static_cast<double>(s)) / s)));
  EXPECT_EQ(got, (static_cast<long double>(v) * f) * 0.5f + 1.5f);
  EXPECT_EQ(rng.spare(), static_cast<float>(static_cast<long double>(u) * f));
  // Equal states mean rejected pairs are drawn in the same number and order.
  EXPECT_EQ(rng.state(), model.state());
}

TEST(RandomSourceTest, ClampKeepsBothEnds) {
  float g = 30.0f;
  ClampToRange(g, 10.0f, 30.0f);
  EXPECT_EQ(g, 30.0f);
  // One float step above the upper end is pulled back to 30.
  g = std::nextafter(30.0f, 31.0f);
  ClampToRange(g, 10.0f, 30.0f);
  EXPECT_EQ(g, 30.0f);
  g = 9.5f;
  ClampToRange(g, 10.0f, 30.0f);
  EXPECT_EQ(g, 10.0f);
}

}  // namespace
}  // namespace allelon

namespace allelon {
namespace {

// Bit l of the mask is set when the l-th draw mod 100 is below `below`. A count of 0 gives 0 with
// no draws, rate 0 sets no bit and rate 100 sets every bit.
TEST(RandomSourceTest, DrawMaskMatchesSingleDrawsExactly) {
  for (int count : {0, 1, 7, 8, 9, 16, 31, 32}) {
    for (int below : {0, 1, 52, 100}) {
      RandomSource a, b;
      a.RandomSeed(static_cast<uint32_t>(count * 1000 + below));
      b.RandomSeed(static_cast<uint32_t>(count * 1000 + below));
      uint32_t expected = 0;
      // The first draw lands in bit 0.
      for (int l = 0; l < count; ++l) expected |= static_cast<uint32_t>(b.RandomNext() % 100 < below) << l;
      EXPECT_EQ(a.DrawMaskBelowPercent(count, below), expected) << count << " " << below;
      EXPECT_EQ(a.state(), b.state());
    }
  }
}

// Each processor-specific version against single draws, over states that
// reach every draw value, every rate and every row length, several rows at a
// time.
TEST(RandomSourceTest, EveryMaskKernelMatchesSingleDraws) {
  const auto kernels = UsableMaskKernels();
  RandomSource states;
  states.RandomSeed(77);
  for (int t = 0; t < 6000; ++t) {
    // The generator's state and t are mixed to scatter starting states across the tests.
    const uint32_t s = states.state() * 2654435761u ^ static_cast<uint32_t>(t);
    states.RandomNext();
    // As t runs, rates cycle 1 ... 99, row lengths 0 ... 32 and row counts 1 ... 4.
    const int below = 1 + t % 99;
    const int count = t % 33;
    const int rows = 1 + t % 4;
    RandomSource single;
    single.set_state(s);
    uint32_t expected[4] = {};
    for (int i = 0; i < rows; ++i) {
      for (int l = 0; l < count; ++l) expected[i] |= static_cast<uint32_t>(single.RandomNext() % 100 < below) << l;
    }
    for (const auto& kernel : kernels) {
      uint32_t got[4] = {};
      // Each kernel returns its ending state, which must match the state after the same number of
      // single draws.
      ASSERT_EQ(kernel.run(s, below, count, rows, got), single.state()) << kernel.name;
      for (int i = 0; i < rows; ++i) ASSERT_EQ(got[i], expected[i]) << kernel.name << " " << s << " row " << i;
    }
    // The generator's own entry point, rates 0 and 100 included.
    for (int b : {below, 0, 100}) {
      RandomSource a, one;
      a.set_state(s);
      one.set_state(s);
      uint32_t got[4] = {};
      a.DrawMasksBelowPercent(rows, count, b, got);
      for (int i = 0; i < rows; ++i) ASSERT_EQ(got[i], one.DrawMaskBelowPercent(count, b)) << b;
      ASSERT_EQ(a.state(), one.state());
    }
  }
}

}  // namespace
}  // namespace allelon

namespace allelon {
namespace {

TEST(RandomSourceTest, SkipLandsWhereSingleDrawsWould) {
  // The counts include zero and some larger than 65536.
  for (uint64_t draws : {0ull, 1ull, 2ull, 7ull, 1000ull, 65537ull}) {
    RandomSource a, b;
    a.RandomSeed(321);
    b.RandomSeed(321);
    a.Skip(draws);
    for (uint64_t k = 0; k < draws; ++k) b.RandomNext();
    EXPECT_EQ(a.state(), b.state()) << draws;
  }
}

}  // namespace
}  // namespace allelon

namespace allelon {
namespace {

// Every version of the bulk tournament draws against one draw at a time, at
// every kind of divisor, over enough draws to meet every draw value.
TEST(TournamentDrawsTest, BulkDrawsMatchSingleDraws) {
  RandomSource states;
  states.RandomSeed(3);
  // The divisors include 1, powers of two, 32767 and 32768. At 32768 every index equals its draw.
  for (uint32_t n : {1u, 2u, 3u, 6u, 7u, 100u, 1000u, 9999u, 32767u, 32768u}) {
    // The counts reach either side of 16, and 70000 covers a long run.
    for (int count : {0, 1, 15, 16, 17, 100, 70000}) {
      const uint32_t s = states.state();
      states.RandomNext();
      RandomSource one;
      one.set_state(s);
      std::vector<uint16_t> want_r(count), want_index(count);
      for (int t = 0; t < count; ++t) {
        want_r[t] = static_cast<uint16_t>(one.RandomNext());
        // An index is its draw mod n, and both values are kept as 16-bit numbers.
        want_index[t] = static_cast<uint16_t>(want_r[t] % n);
      }
      for (const auto& kernel : UsableIndexDraws()) {
        std::vector<uint16_t> r(count), index(count);
        ASSERT_EQ(kernel.run(s, count, n, r.data(), index.data()), one.state()) << kernel.name << " " << n;
        ASSERT_EQ(r, want_r) << kernel.name << " " << n << " " << count;
        ASSERT_EQ(index, want_index) << kernel.name << " " << n << " " << count;
      }
      std::vector<uint16_t> r(count), index(count);
      // DrawIndexesBelow must agree with every listed kernel.
      ASSERT_EQ(DrawIndexesBelow(s, count, n, r.data(), index.data()), one.state());
      ASSERT_EQ(index, want_index);
    }
  }
}

// Every version of the roulette's count against a count made end by end,
// for populations around the vector versions' limit, with repeated ends,
// ends at the cap and draws on, between and past them.
TEST(RouletteCountTest, EveryVersionCountsTheEndsAtOrBelowEachDraw) {
  RandomSource gen;
  gen.RandomSeed(9);
  // The sizes fall on either side of 8, 16, 32 and 64.
  for (int32_t n : {1, 2, 7, 8, 9, 15, 16, 17, 30, 31, 33, 63, 64, 65, 100, 1000}) {
    std::vector<int32_t> ends(n);
    int32_t end = 0;
    for (int32_t& e : ends) {
      // Ends are non-decreasing. About one time in four the step is 0, which repeats an end;
      // otherwise it is 1 ... 50.
      end += gen.RandomBelow(4) == 0 ? 0 : 1 + gen.RandomBelow(50);  // some ends repeat
      e = end;
    }
    // For n > 2 the last end is capped at INT32_MAX, so only the INT32_MAX - 1 draw tests a draw
    // below the cap.
    if (n > 2) ends[n - 1] = INT32_MAX;
    std::vector<int32_t> draws;
    // The draws cover every value from 0 to two past the last end built, which puts draws on,
    // between and past ends.
    for (int32_t r = 0; r <= end + 2; ++r) draws.push_back(r);
    draws.push_back(INT32_MAX - 1);
    const int32_t count = static_cast<int32_t>(draws.size());
    std::vector<int32_t> want(count);
    for (int32_t t = 0; t < count; ++t)
      want[t] = static_cast<int32_t>(std::count_if(ends.begin(), ends.end(), [&](int32_t e) { return e <= draws[t]; }));
    for (const auto& kernel : UsableEndCounts()) {
      // The -1 fill exposes any entry a kernel leaves unwritten.
      std::vector<int32_t> got(count, -1);
      kernel.run(ends.data(), n, draws.data(), count, got.data());
      ASSERT_EQ(got, want) << kernel.name << " n " << n;
    }
  }
}

}  // namespace
}  // namespace allelon
