// A run from the user's side: draw or Load a problem, start it, let it go a
// generation or pass at a time (paused, stepped or free), Reset it, and Save
// its population. The window and the batch runner both drive one of these;
// whoever drives it decides when each step is taken.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_observer.h"
#include "core/search_state.h"
#include "core/settings.h"
#include "ga/fitness.h"
#include "ga/ga_engine.h"
#include "hc/climber_engine.h"
#include "io/bitstring_file.h"

namespace allelon {

class RunController {
 public:
  explicit RunController(RunObserver& observer);
  ~RunController();

  // Who hears each step's trace, string by string, from the next step on
  // (nullptr: nobody; see core/step_trace.h).
  void SetTraceObserver(StepTraceObserver* trace);
  StepTraceObserver* trace_observer() const { return trace_; }

  // Where every seeding takes its value (the clock, by default).
  void SetSeedSource(std::function<uint32_t()> source) { seed_source_ = std::move(source); }

  // "draw": seeds, converts the settings, builds the store, draws the curve
  // and a random first population. Raises SimulatorError on a bad setting or
  // an expression that fails where the first population needs it.
  void Draw(const PanelSettings& panel);
  // "Load" with the file the user chose ("real" coding is switched to "gray"
  // by the caller, before this). Seeds, converts the settings, checks the
  // whole file, then builds the problem from its rows as draw does. Raises
  // FileError before anything is built when the file cannot be used.
  void Load(const PanelSettings& panel, const std::string& path);
  // Load from the file's text (the browser hands over what the user picked).
  void LoadText(const PanelSettings& panel, std::string_view text);
  // "start": seeds and begins the search on the problem. The run then goes
  // on a Step at a time.
  void Start();
  // One generation or pass. False once the run has ended (or none is on).
  // An error passes out and ends the run.
  bool Step();
  // Takes a step when one is due: the run is on and not paused, or a single
  // step was asked for while the run waited paused (a request made before
  // the run came to wait, even in the same turn as the pause, is dropped).
  // The caller handles its clicks between two calls. Returns whether it
  // took a step.
  bool StepIfDue();
  // Steps until the run ends.
  void RunToEnd();
  // "Reset": ends the run, clears the display, frees the store.
  void Reset();

  // The run goes on while it is on; paused, it waits for Resume or a step.
  bool running() const { return running_; }
  bool paused() const { return paused_; }
  void SetPaused(bool paused) { paused_ = paused; }
  void RequestStep() { step_requested_ = true; }
  bool step_requested() const { return step_requested_; }

  // "Save": the name the population is saved under in the current folder,
  // "GA_DATA.txt" for the GA and "HC_DATA.txt" for a climber.
  static std::string SaveFileName(SearchMethod method);
  // Writes the GA's rows, or the climber's row, to `path` (through a
  // temporary file renamed into place). Raises FileError with the message to
  // show: "You can't select \"real\" mode.", "Cannot open output file", or a
  // message naming the file when writing fails.
  void SaveTo(const std::string& path, Coding coding, SearchMethod method) const;
  // The text SaveTo writes; raises what SaveTo raises before writing.
  std::string SaveText(Coding coding, SearchMethod method) const;

  // Tells `listener` (none: nobody) of every evaluation of f from the next
  // draw or Load on, one by one in the order made: the first population's
  // PopSize, then the GA's PopSize per generation or each of a climber's.
  void SetEvaluationListener(EvaluationListener* listener) { listener_ = listener; }

  // What the run started last has been charged in evaluations so far.
  int64_t evaluations() const { return ga_ ? ga_->evaluations() : climber_ ? climber_->evaluations() : 0; }

  // With a GA and sharing on, the niche counts of the population shown
  // last, as the run worked them out for its fitness; none otherwise.
  const NicheCounter* niches() const;

  const SearchState& state() const { return state_; }
  SearchState& state() { return state_; }
  const RunSettings& settings() const { return state_.settings; }

 private:
  void Seed();
  void ReadSettings(const PanelSettings& panel);
  void LoadRows(const PanelSettings& panel, const std::function<io::LoadedRows(int32_t pop, int32_t len)>& read);
  void BuildProblem();
  void DrawCurve();
  void RateFirstPopulation();
  void ReportPopulationEvaluations();

  RunObserver& observer_;
  StepTraceObserver* trace_ = nullptr;
  std::function<uint32_t()> seed_source_;
  SearchState state_;
  std::unique_ptr<GaEngine> ga_;
  std::unique_ptr<ClimberEngine> climber_;
  EvaluationListener* listener_ = nullptr;
  bool running_ = false;
  bool paused_ = false;
  bool step_requested_ = false;
  bool at_top_ = true;  // no call of StepIfDue since the last step

  // The curve drawn last, and what it was drawn for.
  struct CurveKey {
    FunctionChoice function;
    std::string expression;
    int32_t lo, hi;
    bool operator==(const CurveKey&) const = default;
  };
  std::optional<CurveKey> curve_key_;
  std::vector<float> curve_x_, curve_y_;
  float curve_min_ = 0;
  // What rated the first population (draw, Load); its niche counts serve
  // until the engine's first step.
  FitnessRater first_rater_;
  bool first_rated_ = false;
};

}  // namespace allelon
