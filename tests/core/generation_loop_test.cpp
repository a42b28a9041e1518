// The GA's loop: history, labels, progress, and the pause/step/reset protocol.
#include <gtest/gtest.h>

#include <cmath>

#include "core/errors.h"
#include "core/format.h"
#include "test_support.h"

namespace allelon {
namespace {

using testing::SimHarness;

TEST(RunGATest, DefaultRunFillsHistoryLabelsAndProgress) {
  SimHarness h(20240);
  h.sim.Draw();
  h.sim.Start();
  EXPECT_EQ(h.view.history.size(), 200u);
  EXPECT_EQ(h.view.history.front().x, 0.0);
  EXPECT_EQ(h.view.history.back().x, 199.0);
  for (const auto& row : h.view.history) ASSERT_TRUE(row.average.has_value());
  EXPECT_EQ(h.view.label(ResultLabel::Label10), "200");
  EXPECT_EQ(h.view.progress.position, 200);
  EXPECT_EQ(h.view.finish_steps, 1);
  EXPECT_TRUE(h.sim.RunFinished);
  EXPECT_EQ(h.view.series(Series::Series4).size(), 1u);
  EXPECT_EQ(h.view.population_points, 30u);
  EXPECT_EQ(h.view.label(ResultLabel::Label11), FormatBestX(h.sim.ResultBestX()));
  EXPECT_EQ(h.view.label(ResultLabel::Label13), FormatBestValue(h.sim.ResultBestValue()));
  EXPECT_EQ(h.view.pumps, 200);
  EXPECT_EQ(h.view.repaints, 200);
}

TEST(RunGATest, SameSeedSameRunAndNoParsesPerGeneration) {
  SimHarness a(5), b(5);
  for (SimHarness* h : {&a, &b}) {
    h->panel.coding = Coding::Real;
    h->panel.blx = false;
    h->panel.uniform = false;
    h->panel.selection = SelectionMethod::Tournament;
    h->panel.sharing = true;
    h->sim.Draw();
    h->sim.Start();
  }
  ASSERT_EQ(a.view.history.size(), b.view.history.size());
  for (std::size_t i = 0; i < a.view.history.size(); ++i) {
    EXPECT_EQ(a.view.history[i].best, b.view.history[i].best);
    EXPECT_EQ(*a.view.history[i].average, *b.view.history[i].average);
  }
  EXPECT_EQ(a.sim.objective.expression().compile_count(), 1);
}

TEST(RunGATest, OneGenerationAndOddPopulation) {
  SimHarness h;
  h.panel.edit[4] = "1";
  h.panel.edit[5] = "31";
  h.sim.Draw();
  h.sim.Start();
  EXPECT_EQ(h.view.history.size(), 1u);
  EXPECT_EQ(h.view.label(ResultLabel::Label10), "1");
  EXPECT_TRUE(h.sim.RunFinished);
}

TEST(RunGATest, ConstantObjectiveNeverBeatsTheCurveMinimum) {
  SimHarness h;
  h.panel.edit[1] = "5";
  h.panel.edit[4] = "3";
  h.sim.Draw();
  h.sim.Start();
  for (const auto& row : h.view.history) {
    EXPECT_EQ(row.best_value, 5.0);
    EXPECT_EQ(row.best_x, 0.0);  // never updated
    EXPECT_EQ(row.best, 0.0);
  }
}

TEST(RunGATest, NaNAndInfinitiesNeverCrashOrWin) {
  for (const char* expr : {"log(x-20)", "1/(x-20)", "x^1000", "sqrt(-1)"}) {
    for (SelectionMethod sel : {SelectionMethod::Roulette, SelectionMethod::Tournament}) {
      SimHarness h;
      h.panel.edit[1] = expr;
      h.panel.selection = sel;
      h.panel.edit[4] = "20";
      h.sim.Draw();
      h.sim.Start();
      EXPECT_EQ(h.view.history.size(), 20u) << expr;
      EXPECT_FALSE(std::isnan(h.sim.ResultBestValue())) << expr;
    }
  }
}

TEST(RunGATest, BadEliteRateEndsTheRunBeforeTheFirstGeneration) {
  SimHarness h;
  h.sim.Draw();
  h.panel.edit[9] = "ten percent";  // changed behind the locked panel
  EXPECT_THROW(h.sim.Start(), ConversionError);
  EXPECT_EQ(h.view.progress.maximum, 200);
  EXPECT_EQ(h.view.progress.position, 0);
  EXPECT_TRUE(h.view.history.empty());
}

// Clicks handled inside the pump, in order, one per pump.
struct Script {
  SimHarness& h;
  std::vector<std::function<void()>> actions;
  std::size_t next = 0;
  explicit Script(SimHarness& harness) : h(harness) {
    h.view.on_pump = [this] {
      if (next < actions.size()) actions[next++]();
    };
  }
};

TEST(PauseWaitTest, StopStepStepMakesExactlyTwoGenerations) {
  SimHarness h;
  Script s(h);
  long generations_at_pause = -1;
  s.actions = {[&] { h.sim.Paused = true; },
               [&] { generations_at_pause = static_cast<long>(h.view.history.size()); },
               [&] { h.sim.StepRequested = true; },
               [] {},
               [&] { h.sim.StepRequested = true; },
               [] {},
               [&] {
                 EXPECT_EQ(static_cast<long>(h.view.history.size()), generations_at_pause + 2);
                 h.sim.Reset();
               }};
  h.sim.Draw();
  h.sim.Start();
  EXPECT_EQ(generations_at_pause, 0);
  EXPECT_TRUE(h.view.history.empty());  // Reset cleared it, and the loop left
  EXPECT_FALSE(h.sim.store.present());
  EXPECT_EQ(h.view.label(ResultLabel::Label10), "");
}

TEST(PauseWaitTest, StepClickedDuringAGenerationIsClearedAtTheTop) {
  SimHarness h;
  Script s(h);
  s.actions = {[] {}, [&] {
                 h.sim.StepRequested = true;  // arrives with the pause itself
                 h.sim.Paused = true;
               },
               [&] {
                 EXPECT_EQ(h.view.history.size(), 1u);
                 h.sim.Paused = false;
               }};
  h.sim.Draw();
  h.sim.Start();
  EXPECT_EQ(h.view.history.size(), 200u);
}

TEST(PauseWaitTest, ResetThenDrawAndNestedStartInOnePumpEndsTheOldLoop) {
  SimHarness h(3);
  Script s(h);
  int nested_runs = 0;
  s.actions = {[] {}, [] {}, [&] {
                 h.sim.Reset();
                 h.panel.edit[4] = "5";
                 h.sim.Draw();  // clears RunFinished and builds a new store
                 ++nested_runs;
                 h.sim.Start();  // a whole nested run inside this pump
               }};
  h.sim.Draw();
  h.sim.Start();
  EXPECT_EQ(nested_runs, 1);
  // Only the nested run's 5 generations are in the history: the old loop
  // left at once instead of going on with the new store.
  EXPECT_EQ(h.view.history.size(), 5u);
  EXPECT_EQ(h.view.label(ResultLabel::Label10), "5");
}

TEST(PauseWaitTest, ResetThenDrawWithoutStartStillEndsTheOldLoop) {
  SimHarness h;
  Script s(h);
  s.actions = {[] {}, [&] {
                 h.sim.Reset();
                 h.sim.Draw();
               }};
  h.sim.Draw();
  h.sim.Start();
  EXPECT_TRUE(h.view.history.empty());
  EXPECT_FALSE(h.sim.RunFinished);  // the new problem is ready, untouched
  EXPECT_EQ(h.view.label(ResultLabel::Label10), "1");
}

TEST(PauseWaitTest, StartWithoutAStoreIsRefused) {
  SimHarness h;
  EXPECT_THROW(h.sim.Start(), SimulatorError);
}

}  // namespace
}  // namespace allelon
