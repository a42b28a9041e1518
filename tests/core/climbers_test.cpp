// The hill climbers: run length, restarts, restores, history and labels.
#include <gtest/gtest.h>

#include <cmath>

#include "test_support.h"

namespace allelon {
namespace {

using testing::SimHarness;

SimHarness& Climb(SimHarness& h, SearchMethod m) {
  h.panel.method = m;
  h.sim.Draw();
  h.sim.Start();
  return h;
}

struct SahcCase {
  const char* budget;
  const char* bits;
  long passes;
  bool finished;
};

class SahcLengthTest : public ::testing::TestWithParam<SahcCase> {};

TEST_P(SahcLengthTest, PassesAndTheRuleThatEndsTheRun) {
  const SahcCase& c = GetParam();
  SimHarness h;
  h.panel.edit[14] = c.budget;
  h.panel.edit[8] = c.bits;
  Climb(h, SearchMethod::SAHC);
  EXPECT_EQ(h.view.pumps, c.passes);  // one pump per pass
  EXPECT_EQ(h.sim.RunFinished, c.finished);
  EXPECT_EQ(h.view.finish_steps, c.finished ? 1 : 0);
  EXPECT_EQ(h.view.progress.position, std::stoi(c.budget));
  EXPECT_EQ(h.view.label(ResultLabel::Label10), c.budget);
  // One history point per PopSize evaluations: passes x bits evaluations.
  const long evaluations = c.passes * std::stoi(c.bits);
  const long points = (evaluations + 29) / 30 + (evaluations % 30 != 0);
  EXPECT_EQ(static_cast<long>(h.view.history.size()), points);
}

INSTANTIATE_TEST_SUITE_P(Table, SahcLengthTest,
                         ::testing::Values(SahcCase{"400", "8", 50, true}, SahcCase{"400", "7", 229, true},
                                           SahcCase{"400", "6", 334, true}, SahcCase{"100", "8", 63, true},
                                           SahcCase{"399", "8", 399, false}));

TEST(ClimberTest, NahcAndRmhcMakeExactlyTheBudget) {
  for (SearchMethod m : {SearchMethod::NAHC, SearchMethod::RMHC}) {
    for (const char* budget : {"400", "7", "1"}) {
      SimHarness h;
      h.panel.edit[14] = budget;
      Climb(h, m);
      EXPECT_EQ(h.view.pumps, std::stoi(budget));
      EXPECT_TRUE(h.sim.RunFinished);
    }
  }
}

TEST(ClimberTest, LabelAfterTheFirstPass) {
  struct Case {
    SearchMethod m;
    const char* label;
  };
  for (const Case c : {Case{SearchMethod::SAHC, "9"}, Case{SearchMethod::NAHC, "2"}, Case{SearchMethod::RMHC, "1"}}) {
    SimHarness h;
    std::string seen;
    h.view.on_pump = [&] {
      if (h.view.pumps == 2) seen = h.view.label(ResultLabel::Label10);
    };
    Climb(h, c.m);
    EXPECT_EQ(seen, c.label);
  }
}

TEST(ClimberTest, HistoryStartAndFinalPartialPoint) {
  for (SearchMethod m : {SearchMethod::SAHC, SearchMethod::NAHC, SearchMethod::RMHC}) {
    SimHarness h(11);
    h.panel.method = m;
    h.sim.Draw();
    const float s = h.sim.store.FValue[h.sim.ClimberIndex];
    h.sim.Start();
    const auto& hist = h.view.history;
    ASSERT_FALSE(hist.empty());
    EXPECT_EQ(hist[0].x, 0.0);
    if (m == SearchMethod::NAHC) {
      EXPECT_EQ(hist[0].best, s);
      EXPECT_EQ(*hist[0].average, s);
    } else {
      EXPECT_EQ(*hist[0].average, 0.0);
    }
    // 400 evaluations, PopSize 30: points at 0 ... 13; SAHC and NAHC add a
    // final partial point at 13 with no average.
    if (m == SearchMethod::RMHC) {
      ASSERT_EQ(hist.size(), 14u);
      EXPECT_TRUE(hist.back().average.has_value());
    } else {
      ASSERT_EQ(hist.size(), 15u);
      EXPECT_EQ(hist[13].x, 13.0);
      EXPECT_EQ(hist[14].x, 13.0);
      EXPECT_FALSE(hist[14].average.has_value());
      EXPECT_EQ(hist[14].best, h.sim.ResultBestValue());
    }
  }
}

TEST(ClimberTest, RowsAndValuesAlwaysAgreeBetweenPasses) {
  // After every pass, accepted or rejected, each row's x and f are its own.
  for (SearchMethod m : {SearchMethod::SAHC, SearchMethod::NAHC, SearchMethod::RMHC}) {
    SimHarness h(99);
    bool consistent = true;
    h.view.on_pump = [&] {
      for (int i = 0; i < h.sim.params.PopSize && consistent; ++i) {
        const float x = h.sim.DecodeX(i);
        consistent = h.sim.store.XValue[i] == x && h.sim.store.FValue[i] == h.sim.EvaluateObjective(x);
      }
    };
    Climb(h, m);
    EXPECT_TRUE(consistent);
  }
}

TEST(ClimberTest, NahcFlipsBitsInTurnAcrossRestarts) {
  // A constant f: every flip leaves f unchanged, is kept, and restarts the climber.
  SimHarness h(4);
  h.panel.edit[1] = "7";
  h.panel.edit[8] = "5";
  int prev = -1;
  std::string prev_row;
  std::vector<int> flipped;
  h.view.on_pump = [&] {
    if (prev >= 0) {
      const std::string now = h.Row(prev);
      for (int k = 0; k < 5; ++k)
        if (now[k] != prev_row[k]) flipped.push_back(k);
    }
    prev = h.sim.ClimberIndex;
    prev_row = h.Row(prev);
  };
  Climb(h, SearchMethod::NAHC);
  ASSERT_GE(flipped.size(), 20u);
  for (std::size_t i = 0; i < flipped.size(); ++i) ASSERT_EQ(flipped[i], static_cast<int>(i % 5)) << i;
}

TEST(ClimberTest, RejectedFlipRestoresAndRestarts) {
  // f = -x in binary: a 0 -> 1 flip lowers f and is rejected.
  for (SearchMethod m : {SearchMethod::NAHC, SearchMethod::RMHC}) {
    SimHarness h(8);
    h.panel.edit[1] = "-x";
    int rejected = 0, restarts = 0, prev = -1;
    std::string prev_row;
    float prev_x = 0, prev_f = 0;
    h.view.on_pump = [&] {
      if (prev >= 0) {
        const bool same = h.Row(prev) == prev_row && h.sim.store.XValue[prev] == prev_x &&
                          h.sim.store.FValue[prev] == prev_f;
        rejected += same;
        restarts += h.sim.ClimberIndex != prev || same;
      }
      prev = h.sim.ClimberIndex;
      prev_row = h.Row(prev);
      prev_x = h.sim.store.XValue[prev];
      prev_f = h.sim.store.FValue[prev];
    };
    Climb(h, m);
    EXPECT_GT(rejected, 50);
    EXPECT_GT(restarts, 50);
  }
}

TEST(ClimberTest, SahcRunningBestIsNeverResetAndSkipsNaN) {
  // f below -30000 everywhere: no flip is ever kept, the history shows -30000.
  SimHarness h;
  h.panel.edit[1] = "-40000-x";
  Climb(h, SearchMethod::SAHC);
  for (const auto& row : h.view.history) {
    if (row.average) {
      EXPECT_EQ(row.best, -30000.0);
    }
  }
  // NaN everywhere: nothing sticks, nothing crashes, the best is never NaN.
  for (SearchMethod m : {SearchMethod::SAHC, SearchMethod::NAHC, SearchMethod::RMHC}) {
    SimHarness n;
    n.panel.edit[1] = "sqrt(-x)";
    Climb(n, m);
    EXPECT_FALSE(std::isnan(n.sim.ResultBestValue()));
    EXPECT_TRUE(n.sim.RunFinished || m == SearchMethod::SAHC);
  }
}

TEST(ClimberTest, WholeRunsReproduceFromTheSeed) {
  for (SearchMethod m : {SearchMethod::SAHC, SearchMethod::NAHC, SearchMethod::RMHC}) {
    SimHarness a(77), b(77);
    Climb(a, m);
    Climb(b, m);
    ASSERT_EQ(a.view.history.size(), b.view.history.size());
    for (std::size_t i = 0; i < a.view.history.size(); ++i) {
      EXPECT_EQ(a.view.history[i].best, b.view.history[i].best);
      EXPECT_EQ(a.view.history[i].average, b.view.history[i].average);
    }
    EXPECT_EQ(a.sim.ResultBestX(), b.sim.ResultBestX());
    EXPECT_EQ(a.sim.store.Bits, b.sim.store.Bits);
  }
}

TEST(ClimberTest, RmhcLeavesTheClimberPointOff) {
  SimHarness h;
  std::size_t population_points_seen = 99;
  h.view.on_pump = [&] {
    if (h.view.pumps == 2) population_points_seen = h.view.population_points;
  };
  Climb(h, SearchMethod::RMHC);
  EXPECT_EQ(population_points_seen, 0u);
  EXPECT_EQ(h.view.population_points, 0u);
  EXPECT_EQ(h.view.series(Series::Series4).size(), 1u);
}

}  // namespace
}  // namespace allelon
