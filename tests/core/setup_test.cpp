// The "draw" action: curve, suggestion, first population, climber pick.
#include <gtest/gtest.h>

#include <cmath>

#include "core/errors.h"
#include "core/format.h"
#include "test_support.h"

namespace allelon {
namespace {

using testing::SimHarness;

TEST(DrawTest, DefaultsGiveTheCurveThePopulationAndTheCounter) {
  SimHarness h(12345);
  h.sim.Draw();
  const auto& curve = h.view.series(Series::Series1).points();
  ASSERT_EQ(curve.size(), 2100u);
  EXPECT_EQ(curve[0].x, 10.0);
  EXPECT_EQ(curve[1].x, static_cast<double>(static_cast<float>(10.0L + 0.01)));
  EXPECT_NEAR(curve.back().x, 30.99048, 1e-4);
  const auto& pop = h.view.series(Series::Series2).points();
  ASSERT_EQ(pop.size(), 30u);
  for (const auto& p : pop) {
    const double k = (p.x - 10.0) / 0.078125;
    EXPECT_EQ(k, std::floor(k));
  }
  EXPECT_EQ(h.view.label(ResultLabel::Label10), "1");
  EXPECT_FALSE(h.sim.RunFinished);
  EXPECT_EQ(h.view.history_scale_resets, 1);
  // The suggestion lifts the curve's minimum to zero.
  EXPECT_EQ(h.panel.edit[12], FormatG15(std::fabs(h.view.SeriesMinY(Series::Series1))));
}

TEST(DrawTest, FirstPopulationDrawsBitGeneBitGene) {
  SimHarness h(777);
  h.panel.edit[5] = "3";
  h.panel.edit[8] = "4";
  h.sim.Draw();
  RandomSource model;
  model.RandomSeed(777);
  for (int i = 0; i < 3; ++i) {
    float gene = 0;
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(h.sim.store.BitsRow(i)[k], model.RandomBelow(2));
      gene = static_cast<float>(model.RandomUniform(10.0f, 30.0f));
    }
    EXPECT_EQ(h.sim.store.RealGene[i], gene);
    EXPECT_EQ(h.sim.store.FValue[i], h.sim.store.Fitness[i]);  // sharing off
  }
  EXPECT_EQ(h.sim.rng.state(), model.state());  // the GA draws nothing more
}

TEST(DrawTest, ClimberConsumesOneMoreDrawAndShowsOnePoint) {
  SimHarness ga(31), hc(31);
  hc.panel.method = SearchMethod::NAHC;
  ga.sim.Draw();
  hc.sim.Draw();
  RandomSource model;
  model.set_state(ga.sim.rng.state());
  EXPECT_EQ(hc.sim.ClimberIndex, model.RandomBelow(30));
  EXPECT_EQ(hc.sim.rng.state(), model.state());
  ASSERT_EQ(hc.view.series(Series::Series2).size(), 1u);
  EXPECT_EQ(hc.view.series(Series::Series2).points()[0].x, hc.sim.store.XValue[hc.sim.ClimberIndex]);
}

struct CurveCase {
  const char* lo;
  const char* hi;
  std::size_t samples;
  double last;
};

class CurveTest : public ::testing::TestWithParam<CurveCase> {};

TEST_P(CurveTest, SamplesAccumulateInSinglePrecision) {
  SimHarness h;
  h.panel.edit[2] = GetParam().lo;
  h.panel.edit[3] = GetParam().hi;
  h.sim.Draw();
  const auto& curve = h.view.series(Series::Series1).points();
  EXPECT_EQ(curve.size(), GetParam().samples);
  if (!curve.empty()) {
    EXPECT_NEAR(curve.back().x, GetParam().last, 1e-5);
  }
}

INSTANTIATE_TEST_SUITE_P(Ranges, CurveTest,
                         ::testing::Values(CurveCase{"10", "10", 100, 10.99002}, CurveCase{"0", "0", 101, 0.9999993},
                                           CurveCase{"30", "10", 0, 0}));

TEST(CurveTest, EmptyCurveSuggestsZero) {
  SimHarness h;
  h.panel.edit[2] = "30";
  h.panel.edit[3] = "10";
  h.panel.edit[12] = "5";
  h.sim.Draw();
  EXPECT_EQ(h.panel.edit[12], "0");
}

TEST(CurveTest, WideAndFarRangesAlwaysEnd) {
  struct Case {
    const char* lo;
    const char* hi;
  };
  for (const Case c : {Case{"-2147483648", "2147483647"}, Case{"300000", "300010"}, Case{"0", "1000000"},
                       Case{"-300010", "-300000"}}) {
    SimHarness h;
    h.panel.edit[2] = c.lo;
    h.panel.edit[3] = c.hi;
    h.sim.Draw();
    EXPECT_GT(h.view.series(Series::Series1).size(), 0u) << c.lo;
    EXPECT_LE(h.view.series(Series::Series1).size(), 20000u) << c.lo;
  }
}

TEST(DrawTest, SuggestionIsDisplayedOnlyTheRunUsesTheOldOffset) {
  SimHarness h;
  h.panel.edit[1] = "x-380.5";  // minimum -370.5 at x = 10
  h.sim.Draw();
  EXPECT_EQ(h.panel.edit[12], "370.5");
  EXPECT_EQ(h.sim.params.RouletteOffset, 0);
  h.sim.Reset();
  h.sim.Draw();
  EXPECT_EQ(h.sim.params.RouletteOffset, 370);
}

TEST(DrawTest, FailingExpressionEndsDrawAtTheFirstFitness) {
  SimHarness h;
  h.panel.edit[1] = "x+";
  EXPECT_THROW(h.sim.Draw(), EvaluationError);
  const auto& curve = h.view.series(Series::Series1).points();
  ASSERT_EQ(curve.size(), 2100u);
  for (const auto& p : curve) ASSERT_EQ(p.y, 0.0);  // failed samples give 0
  EXPECT_EQ(h.panel.edit[12], "0");
  // With sharing and no niche, fitness needs no evaluation: draw completes
  // with every f at 0.
  SimHarness s;
  s.panel.edit[1] = "x+";
  s.panel.sharing = true;
  s.panel.edit[13] = "0";
  EXPECT_NO_THROW(s.sim.Draw());
  for (float f : s.sim.store.FValue) EXPECT_EQ(f, 0.0f);
}

TEST(DrawTest, BadBoxEndsDrawBeforeAnythingIsBuilt) {
  SimHarness h;
  h.panel.edit[7] = "one percent";
  EXPECT_THROW(h.sim.Draw(), ConversionError);
  EXPECT_FALSE(h.sim.store.present());
  EXPECT_EQ(h.view.series(Series::Series1).size(), 0u);
}

TEST(DrawTest, MultimodalIgnoresTheExpression) {
  SimHarness h;
  h.panel.function = FunctionChoice::Multimodal1;
  h.panel.edit[1] = "not an expression";
  EXPECT_NO_THROW(h.sim.Draw());
}

}  // namespace
}  // namespace allelon
