// A run's timeline: what the window showed after any of the run's steps
// (generations or passes), made again on demand.
//
// A run is reproducible from what it started on and its seed, so nothing is
// recorded while it goes: the timeline keeps a copy of the state the run
// started from, and re-makes the run with engines of its own. On the way it
// keeps
//   - keyframes: every K steps, the population, the random source and the
//     engine's own counters, enough to go on from there;
//   - frames: each step's shown population (x and f as floats, and with
//     the GA's sharing the niche counts), best point and last history step,
// both within a byte cap (half of it each). Frames past their half are not
// kept but made again from the nearest keyframe before them, at most K - 1
// steps away; keyframes past their half are thinned (K doubles).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/run_observer.h"
#include "core/search_state.h"
#include "core/step_trace.h"
#include "ga/fitness.h"
#include "ga/ga_engine.h"
#include "hc/climber_engine.h"

namespace allelon {

// What the window shows after a step: the population's points (the GA's,
// the climber's point, or none), the best point, and the step of the
// history's last point (where the history chart's cursor goes).
struct TimelineFrame {
  std::vector<float> x, f;
  // With the GA's sharing on: each shown individual's niche count (see
  // NicheCounter); empty otherwise.
  std::vector<int64_t> niche_counts;
  float best_x = 0, best_y = 0;
  bool has_best = false;
  double history_step = 0;
  bool has_history = false;
  std::size_t Bytes() const;
};

class RunTimeline {
 public:
  static constexpr std::size_t kDefaultCapBytes = std::size_t{64} << 20;
  static constexpr int64_t kFirstKeyframeInterval = 8;

  // `state`: the run's state just before it started (its settings, first
  // population, curve minimum and climber); `seed`: what the start seeded
  // its random source with. Copies what it needs: the state may go on.
  RunTimeline(const SearchState& state, uint32_t seed, std::size_t cap_bytes = kDefaultCapBytes);
  ~RunTimeline();
  RunTimeline(const RunTimeline&) = delete;
  RunTimeline& operator=(const RunTimeline&) = delete;

  // The frame after step `step` (from 1), made again if it is not kept. The
  // reference holds until the next call. Raises SimulatorError for a step
  // the run cannot reach, and whatever the engines raise.
  const TimelineFrame& Frame(int64_t step);

  // Makes the run on from the furthest step made so far, at most
  // `max_steps` steps and not past `until`, keeping keyframes and frames on
  // the way; a window calls this while the user looks, so that the steps
  // are at hand when asked for. Returns the furthest step made.
  int64_t MakeAhead(int64_t until, int64_t max_steps);

  // Makes step `step` (from 1) again with `listener` hearing its report,
  // string by string (core/step_trace.h). Raises as Frame does.
  void Trace(int64_t step, StepTraceObserver& listener);
  int64_t made_to() const { return made_to_; }

  // Bytes held: the start's copy, keyframes and frames.
  std::size_t BytesKept() const;
  std::size_t cap_bytes() const { return cap_; }
  std::size_t frames_kept() const { return frames_.size(); }
  std::size_t keyframes_kept() const { return keyframes_.size(); }
  int64_t keyframe_interval() const { return interval_; }
  // Steps re-made since the timeline was built (for the tests of the keyframes).
  int64_t steps_made() const { return steps_made_; }

 private:
  struct Keyframe {
    std::vector<Bit> bits;
    std::vector<float> real, x, f, fitness;
    RandomSource rng;
    int32_t climber = 0;
    GaEngine::Checkpoint ga;
    ClimberEngine::Checkpoint climb;
    TimelineFrame carried;  // the best point and history step shown then (no population)
    std::size_t Bytes() const;
  };
  class Recorder;

  // The re-made run at step 0, as the run started.
  void Begin();
  void StepOnce();
  // StepOnce, keeping the keyframe and the frame it makes.
  void StepOn();
  // The re-made run at `step`, showing that step's population when `shown`.
  void MoveTo(int64_t step, bool shown);
  void SaveKeyframe();
  void RestoreKeyframe(int64_t step, const Keyframe& k);
  void KeepFrame();

  // What the run started from.
  RunSettings settings_;
  PopulationStore start_store_;
  RandomSource start_rng_;
  float curve_min_ = 0;
  int32_t start_climber_ = 0;
  uint32_t seed_ = 0;
  std::size_t cap_;

  // The re-made run: its own state and engine, `at_` steps in.
  std::unique_ptr<SearchState> sim_;
  std::unique_ptr<Recorder> recorder_;
  std::unique_ptr<GaEngine> ga_;
  std::unique_ptr<ClimberEngine> climber_;
  NicheCounter niches_;  // the shown population's counts, with sharing on
  static constexpr int64_t kNowhere = INT64_MAX;  // after a failed step
  int64_t at_ = -1;  // -1: not begun
  bool ended_ = false;
  TimelineFrame current_;  // what the re-made run shows after step at_
  bool shown_ = false;     // current_ holds step at_'s population
  int64_t made_to_ = 0;    // the furthest step made
  bool made_all_ = false;  // the run's last step is made

  std::map<int64_t, Keyframe> keyframes_;
  std::map<int64_t, TimelineFrame> frames_;
  std::size_t keyframe_bytes_ = 0, frame_bytes_ = 0;
  int64_t interval_ = kFirstKeyframeInterval;
  int64_t steps_made_ = 0;
};

}  // namespace allelon
