// The run's timeline: any step's frame made again equals what the run showed
// live at that step, whether it is kept, re-made from a keyframe, or re-made
// after the keyframes were thinned under a small cap; and the engines'
// checkpoints carry everything a step needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

#include "core/errors.h"
#include "run/run_timeline.h"
#include "test_support.h"

namespace allelon {
namespace {

// What the window keeps from a step: the last population, best point and
// history step reported by then.
struct LiveFrames : RecordingObserver {
  TimelineFrame now;
  void PopulationShown(const float* x, const float* y, int n) override {
    now.x.assign(x, x + n);
    now.f.assign(y, y + n);
  }
  void BestPointShown(float x, float y) override {
    now.best_x = x;
    now.best_y = y;
    now.has_best = true;
  }
  void HistoryPoint(double step, double best, std::optional<double> average) override {
    RecordingObserver::HistoryPoint(step, best, average);
    now.history_step = step;
    now.has_history = true;
  }
};

struct TimelineCase {
  const char* name;
  std::function<void(PanelSettings&)> set;
};

// Bitwise, so that NaN equals NaN and -0 differs from 0.
bool SameFloats(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](float p, float q) {
           return std::memcmp(&p, &q, sizeof p) == 0;
         });
}

void ExpectSameFrame(const TimelineFrame& got, const TimelineFrame& want, int64_t step) {
  SCOPED_TRACE("step " + std::to_string(step));
  EXPECT_TRUE(SameFloats(got.x, want.x));
  EXPECT_TRUE(SameFloats(got.f, want.f));
  EXPECT_EQ(got.has_best, want.has_best);
  EXPECT_TRUE(SameFloats({got.best_x, got.best_y}, {want.best_x, want.best_y}));
  EXPECT_EQ(got.has_history, want.has_history);
  EXPECT_EQ(got.history_step, want.history_step);
}

class RunTimelineTest : public ::testing::TestWithParam<TimelineCase> {};

TEST_P(RunTimelineTest, EveryStepMadeAgainEqualsTheLiveStep) {
  const uint32_t seed = 5;
  LiveFrames live;
  RunController run(live);
  run.SetSeedSource([seed] { return seed; });
  PanelSettings panel;
  GetParam().set(panel);
  run.Draw(panel);
  // Timelines from the start: one that keeps everything, one whose cap
  // keeps few frames and thins its keyframes, one with no room at all, and
  // one made ahead a few steps at a time.
  RunTimeline roomy(run.state(), seed);
  RunTimeline tight(run.state(), seed, 8 * 1024);
  RunTimeline none(run.state(), seed, 0);
  RunTimeline ahead(run.state(), seed, 8 * 1024);
  run.Start();
  std::vector<TimelineFrame> frames;
  while (run.running()) {
    run.Step();
    frames.push_back(live.now);
  }
  const int64_t n = static_cast<int64_t>(frames.size());
  ASSERT_GT(n, 10);

  // Forward, then in a random order with the first and the last step.
  std::vector<int64_t> order;
  for (int64_t g = 1; g <= n; ++g) order.push_back(g);
  std::vector<int64_t> shuffled = order;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  shuffled.insert(shuffled.begin(), {n, 1, n});
  // One made ahead a few steps at a time, looked at in between (as the
  // replay's window does while the user scrubs).
  std::mt19937 pick(3);
  for (int64_t made = 0; made < n;) {
    const int64_t next = ahead.MakeAhead(n, 3);
    ASSERT_EQ(next, std::min(made + 3, n));
    made = next;
    const int64_t g = 1 + static_cast<int64_t>(pick() % static_cast<unsigned>(made));
    SCOPED_TRACE("made ahead to " + std::to_string(made));
    ExpectSameFrame(ahead.Frame(g), frames[static_cast<std::size_t>(g - 1)], g);
  }
  EXPECT_EQ(ahead.MakeAhead(n + 5, 3), n);  // nothing past the run's end
  for (RunTimeline* t : {&roomy, &tight, &none, &ahead}) {
    SCOPED_TRACE(t == &roomy ? "roomy" : t == &tight ? "tight" : t == &none ? "none" : "ahead");
    for (const auto& steps : {order, shuffled})
      for (int64_t g : steps) ExpectSameFrame(t->Frame(g), frames[static_cast<std::size_t>(g - 1)], g);
    if (::testing::Test::HasFailure()) return;
  }
  // The roomy one made the run once and keeps every frame; the tight one
  // kept within its cap once past its first copies of the population.
  EXPECT_EQ(roomy.steps_made(), n);
  EXPECT_EQ(roomy.frames_kept(), static_cast<std::size_t>(n));
  EXPECT_EQ(none.frames_kept(), 0u);
  EXPECT_EQ(none.keyframes_kept(), 0u);
  // Beside the cap: the start's copy, the re-made run's store and its frame.
  const int32_t pop = run.state().store.pop();
  const std::size_t store = PopulationStore::BytesNeeded(pop, run.state().store.len());
  EXPECT_LE(tight.BytesKept(), tight.cap_bytes() + 2 * store + sizeof(TimelineFrame) + 8 * static_cast<std::size_t>(pop));
  EXPECT_LT(tight.frames_kept(), static_cast<std::size_t>(n));
  EXPECT_GT(tight.keyframe_interval(), RunTimeline::kFirstKeyframeInterval);
  EXPECT_THROW(roomy.Frame(n + 1), SimulatorError);
  EXPECT_THROW(roomy.Frame(0), SimulatorError);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RunTimelineTest,
    ::testing::Values(
        TimelineCase{"GaDefault", [](PanelSettings& p) { p.text(Setting::PopulationSize) = "300"; }},
        TimelineCase{"GaTournamentSharingGray",
                     [](PanelSettings& p) {
                       p.selection = SelectionMethod::Tournament;
                       p.sharing = true;
                       p.coding = Coding::Gray;
                     }},
        TimelineCase{"GaOddNoEliteRandom",
                     [](PanelSettings& p) {
                       p.text(Setting::PopulationSize) = "31";
                       p.elitism = false;
                       p.selection = SelectionMethod::Random;
                     }},
        TimelineCase{"GaRealUndxNormal",
                     [](PanelSettings& p) {
                       p.coding = Coding::Real;
                       p.blx_crossover = false;
                       p.uniform_mutation = false;
                       p.sharing = true;
                     }},
        TimelineCase{"Sahc", [](PanelSettings& p) { p.method = SearchMethod::SAHC; }},
        TimelineCase{"Nahc",
                     [](PanelSettings& p) {
                       p.method = SearchMethod::NAHC;
                       p.text(Setting::PopulationSize) = "7";
                     }},
        TimelineCase{"Rmhc", [](PanelSettings& p) { p.method = SearchMethod::RMHC; }}),
    [](const ::testing::TestParamInfo<TimelineCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace allelon
