// The "draw" action: curve, suggestion, first population, climber pick.
#include <gtest/gtest.h>

#include <cmath>

#include "core/errors.h"
#include "core/format.h"
#include "test_support.h"

namespace allelon {
namespace {

using testing::CurveMin;
using testing::RunHarness;

TEST(DrawTest, DefaultsGiveTheCurveThePopulationAndTheCounter) {
  RunHarness h(12345);
  h.run.Draw(h.panel);
  const auto& curve = h.observer.curve;
  ASSERT_EQ(curve.size(), 2100u);
  EXPECT_EQ(curve[0].x, 10.0f);
  EXPECT_EQ(curve[1].x, static_cast<float>(10.0L + 0.01));
  EXPECT_NEAR(curve.back().x, 30.99048, 1e-4);
  const auto& pop = h.observer.population;
  ASSERT_EQ(pop.size(), 30u);
  for (const auto& p : pop) {
    const double k = (p.x - 10.0) / 0.078125;
    EXPECT_EQ(k, std::floor(k));
  }
  EXPECT_EQ(h.observer.count, 1);
  EXPECT_FALSE(h.run.running());
  EXPECT_EQ(h.observer.history_cleared, 1);
  // The suggestion lifts the curve's minimum to zero.
  EXPECT_EQ(h.observer.roulette_offset, FormatG15(std::fabs(CurveMin(h.observer))));
  EXPECT_EQ(h.state().curve_min, static_cast<float>(CurveMin(h.observer)));
}

TEST(DrawTest, FirstPopulationDrawsBitGeneBitGene) {
  RunHarness h(777);
  h.panel.text(Setting::PopulationSize) = "3";
  h.panel.text(Setting::BitLength) = "4";
  h.run.Draw(h.panel);
  RandomSource model;
  model.RandomSeed(777);
  for (int i = 0; i < 3; ++i) {
    float gene = 0;
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(h.store().BitsRow(i)[k], model.RandomBelow(2));
      gene = static_cast<float>(model.RandomUniform(10.0f, 30.0f));
    }
    EXPECT_EQ(h.store().RealGene[i], gene);
    EXPECT_EQ(h.store().FValue[i], h.store().Fitness[i]);  // sharing off
  }
  EXPECT_EQ(h.state().rng.state(), model.state());  // the GA draws nothing more
}

TEST(DrawTest, ClimberConsumesOneMoreDrawAndShowsOnePoint) {
  RunHarness ga(31), hc(31);
  hc.panel.method = SearchMethod::NAHC;
  ga.run.Draw(ga.panel);
  hc.run.Draw(hc.panel);
  RandomSource model;
  model.set_state(ga.state().rng.state());
  EXPECT_EQ(hc.state().climber, model.RandomBelow(30));
  EXPECT_EQ(hc.state().rng.state(), model.state());
  ASSERT_EQ(hc.observer.population.size(), 1u);
  EXPECT_EQ(hc.observer.population[0].x, hc.store().XValue[hc.state().climber]);
}

struct CurveCase {
  const char* lo;
  const char* hi;
  std::size_t samples;
  double last;
};

class CurveTest : public ::testing::TestWithParam<CurveCase> {};

TEST_P(CurveTest, SamplesAccumulateInSinglePrecision) {
  RunHarness h;
  h.panel.text(Setting::XLow) = GetParam().lo;
  h.panel.text(Setting::XHigh) = GetParam().hi;
  h.run.Draw(h.panel);
  const auto& curve = h.observer.curve;
  EXPECT_EQ(curve.size(), GetParam().samples);
  if (!curve.empty()) {
    EXPECT_NEAR(curve.back().x, GetParam().last, 1e-5);
  }
}

INSTANTIATE_TEST_SUITE_P(Ranges, CurveTest,
                         ::testing::Values(CurveCase{"10", "10", 100, 10.99002}, CurveCase{"0", "0", 101, 0.9999993},
                                           // a range typed the wrong way round is drawn over the span searched
                                           CurveCase{"30", "10", 2001, 30}));

TEST(CurveTest, EmptyCurveSuggestsZero) {
  RunHarness h;
  h.panel.text(Setting::XLow) = "30";
  h.panel.text(Setting::XHigh) = "10";
  h.panel.text(Setting::RouletteOffset) = "5";
  h.run.Draw(h.panel);
  EXPECT_EQ(h.observer.roulette_offset, "0");
  EXPECT_EQ(h.state().curve_min, 0.0f);
}

TEST(CurveTest, WideAndFarRangesAlwaysEnd) {
  struct Case {
    const char* lo;
    const char* hi;
  };
  for (const Case c : {Case{"-2147483648", "2147483647"}, Case{"300000", "300010"}, Case{"0", "1000000"},
                       Case{"-300010", "-300000"}}) {
    RunHarness h;
    h.panel.text(Setting::XLow) = c.lo;
    h.panel.text(Setting::XHigh) = c.hi;
    h.run.Draw(h.panel);
    EXPECT_GT(h.observer.curve.size(), 0u) << c.lo;
    EXPECT_LE(h.observer.curve.size(), 20000u) << c.lo;
  }
}

TEST(DrawTest, SuggestionIsDisplayedOnlyTheRunUsesTheOldOffset) {
  RunHarness h;
  h.panel.text(Setting::Expression) = "x-380.5";  // minimum -370.5 at x = 10
  h.run.Draw(h.panel);
  EXPECT_EQ(h.observer.roulette_offset, "370.5");
  EXPECT_EQ(h.run.settings().ga.roulette_offset, 0);
  // The window puts the suggestion in its box; the next draw reads it.
  h.panel.text(Setting::RouletteOffset) = h.observer.roulette_offset;
  h.run.Reset();
  h.run.Draw(h.panel);
  EXPECT_EQ(h.run.settings().ga.roulette_offset, 370);
}

TEST(DrawTest, FailingExpressionEndsDrawAtTheFirstFitness) {
  RunHarness h;
  h.panel.text(Setting::Expression) = "x+";
  EXPECT_THROW(h.run.Draw(h.panel), EvaluationError);
  const auto& curve = h.observer.curve;
  ASSERT_EQ(curve.size(), 2100u);
  for (const auto& p : curve) ASSERT_EQ(p.y, 0.0f);  // failed samples give 0
  EXPECT_EQ(h.observer.roulette_offset, "0");
  EXPECT_FALSE(h.observer.count.has_value());
  // With sharing and no niche, fitness needs no evaluation: draw completes
  // with every f at 0.
  RunHarness s;
  s.panel.text(Setting::Expression) = "x+";
  s.panel.sharing = true;
  s.panel.text(Setting::SharingRadius) = "0";
  EXPECT_NO_THROW(s.run.Draw(s.panel));
  for (float f : s.store().FValue) EXPECT_EQ(f, 0.0f);
}

TEST(DrawTest, BadSettingEndsDrawBeforeAnythingIsBuilt) {
  RunHarness h;
  h.observer.log_events = true;
  h.panel.text(Setting::MutationRate) = "one percent";
  EXPECT_THROW(h.run.Draw(h.panel), ConversionError);
  EXPECT_FALSE(h.store().present());
  EXPECT_TRUE(h.observer.events.empty());
  EXPECT_THROW(h.run.Start(), SimulatorError);
}

TEST(DrawTest, MultimodalIgnoresTheExpression) {
  RunHarness h;
  h.panel.function = FunctionChoice::Multimodal1;
  h.panel.text(Setting::Expression) = "not an expression";
  EXPECT_NO_THROW(h.run.Draw(h.panel));
}

}  // namespace
}  // namespace allelon
