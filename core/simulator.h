// The simulator's state and every routine that decides a run: set-up, the
// genetic algorithm, the hill climbers and the pause/step/reset protocol.
// It reads settings through a SimulatorPanel and draws through a
// SimulatorView, so the window, the batch runner and the tests drive the same
// code. Everything a run shares (random source, kept normal deviate, store)
// lives here, so several simulators can run side by side.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/objective.h"
#include "core/panel.h"
#include "core/population_store.h"
#include "core/random_source.h"
#include "core/run_parameters.h"
#include "core/simulator_view.h"

namespace allelon {

// The choices and box values a run reads while it goes. The panel is locked
// from draw to Reset, so one reading when a handler starts is the reading at
// every use.
struct LiveSettings {
  Coding coding = Coding::Binary;
  SearchMethod method = SearchMethod::GA;
  FunctionChoice function = FunctionChoice::Input;
  SelectionMethod selection = SelectionMethod::Roulette;
  bool elite = true;
  bool sharing = false;
  bool blx = true;
  bool uniform = true;
  char separator = '.';
  int32_t lo = 0;  // the x range as integers
  int32_t hi = 0;
};

class Simulator {
 public:
  Simulator(SimulatorPanel& panel, SimulatorView& view);

  // Where every seeding takes its value (the clock, by default).
  void SetSeedSource(std::function<uint32_t()> source) { seed_source_ = std::move(source); }

  // "draw": seeds, reads the panel, builds the store, draws the curve and a
  // random first population. Raises SimulatorError on a bad setting or an
  // expression that fails where the first population needs it.
  void Draw();
  // "start": seeds and runs the chosen search until it ends, is reset, or
  // fails (the error passes out).
  void Start();
  // "Reset": ends the run on the stack, clears the display, frees the store.
  void Reset();

  // "Load" with the file the user chose (switching "real" coding to "gray"
  // and showing the file dialog are the window's part, done before this).
  // Seeds, reads the panel, checks the whole file, then builds the problem
  // from its rows as draw does. Raises FileError ("Can't open file!", or a
  // message that says what is wrong and where) before anything is built, or
  // the errors draw can raise.
  void Load(const std::string& path);
  // "Save": the name the population is saved under in the current folder,
  // "GA_DATA.txt" for the GA and "HC_DATA.txt" for a climber.
  std::string SaveFileName() const;
  // Writes the GA's rows, or the climber's row, to `path` (through a
  // temporary file renamed into place). Raises FileError with the message to
  // show: "You can't select \"real\" mode.", "Cannot open output file", or a
  // message naming the file when writing fails.
  void SaveTo(const std::string& path);

  // The run-control flags the window's handlers write.
  bool Paused = false;
  bool StepRequested = false;
  bool RunFinished = false;
  int32_t ClimberIndex = 0;

  RunParameters params;
  PopulationStore store;
  RandomSource rng;
  Objective objective;

  // The best point the result labels show last (for the batch runner).
  float ResultBestX() const { return result_best_x_; }
  float ResultBestValue() const { return result_best_value_; }

  // --- The building blocks, public so tests can drive them one by one. ---
  void RandomSeedFromSource() { rng.RandomSeed(seed_source_()); }
  // Reads the choices and boxes a run uses and configures the objective.
  void ReadLiveSettings();
  const LiveSettings& live() const { return live_; }

  float DecodeX(int32_t i);
  // Fitness[i] from f = f(XValue[i]); `f_ok` false means f could not be
  // evaluated, which raises only when the fitness needs f.
  void SetFitness(int32_t i, float f, bool f_ok);
  void ComputeFitness(int32_t i);
  float EvaluateObjective(float x) { return objective.Evaluate(x); }

  // The steps draw and Load share: seeding and reading the panel; building
  // the store, the curve and an empty history; rating a first population.
  void ReadProblemSettings();
  void BuildProblem();
  void RateFirstPopulation();

  void DrawFunctionCurve();
  void PlotPopulation();
  void PickClimber();

  void MakeOffspringPair(int32_t a);
  static void QuickSortAscending(std::vector<float>& values, int lo, int hi);
  void SelectElites(int32_t elite_start);
  void ReplacePopulation(int32_t elite_start);
  void MutatePopulation();

  // True when the iteration may go on, false when the run `run` has ended.
  bool PauseWait(uint64_t run);
  void RunGA();
  void ReplotPopulation();
  void RunSAHC();
  void RunNAHC();
  void RunRMHC();

  // Each Draw, Load and Reset starts a new identity; a loop whose identity
  // is no longer current leaves at its next pump.
  uint64_t run_identity() const { return identity_; }
  void NewIdentity() { ++identity_; }

  // The rates and sizes the GA reads from its boxes (converted when the run starts).
  struct GaRates {
    long double crossover = 0;
    long double mutation = 0;
    long double roulette_factor = 0;
    int32_t tournament = 0;
  };
  void ReadGaRates();
  GaRates rates;

  SimulatorPanel& panel() { return panel_; }
  SimulatorView& view() { return view_; }

  void SetResult(float best_x, float best_value);

 private:
  // What every pair of a generation shares, worked out before its first
  // pair: the roulette's weights or the tournament's keys and draws, and
  // the crossover coin's threshold.
  void PrepareBreeding();
  void ComputeRouletteWeights();
  void ComputeTournamentKeys();
  void PrepareTournamentDraws();
  bool TakeTournamentPair(int32_t a, int32_t& cut, int32_t& coin, int32_t& p1, int32_t& p2);
  int32_t RoulettePick();
  int32_t TournamentPick();
  void PrepareSharing();
  int64_t NicheCount(int32_t i);
  void RunClimber(SearchMethod kind);

  SimulatorPanel& panel_;
  SimulatorView& view_;
  std::function<uint32_t()> seed_source_;
  LiveSettings live_;
  uint64_t identity_ = 0;
  float result_best_x_ = 0;
  float result_best_value_ = 0;

  // Per-generation scratch, kept between generations so nothing is allocated
  // per pair, per individual or per bit.
  std::vector<int32_t> positive_;          // roulette: indexes with a weight above 0
  // Draws are integers, so r < v is r < ceil(v): both bounds are kept as
  // integers (capped at 2^32, beyond any draw) and searched without floats.
  std::vector<int64_t> roulette_starts_;   // ceil of their running starts c
  std::vector<int64_t> roulette_end_max_;  // ceil of the running maximum of c + w
  int32_t roulette_bound_ = 0;             // the draw's bound; 0 when the total is unusable
  std::vector<float> sort_scratch_;
  std::vector<int32_t> order_scratch_;
  std::vector<uint64_t> elite_keys_;
  std::vector<uint32_t> tournament_keys_;  // the fitness as ordered integers
  std::vector<uint16_t> pick_draws_, pick_indexes_;  // one tournament's entrants
  std::vector<uint32_t> mask_scratch_;     // each row's mutation coins
  int32_t crossover_below_ = 0;            // a pair is crossed when its coin is below this
  // A generation's tournament draws, made before its first pair.
  struct BulkTournament {
    bool ready = false;
    int32_t per_pair = 0, pairs = 0, next_pair = 0;
    uint32_t state = 0;  // the generator's state before pair next_pair
    std::vector<uint16_t> draws, indexes;
  } bulk_;
  // Sharing: see PrepareSharing.
  enum class SharingMode { Direct, PackedRows, SortedGenes };
  SharingMode sharing_mode_ = SharingMode::Direct;
  std::vector<uint32_t> packed_rows_;
  std::vector<uint32_t> distinct_rows_;
  std::vector<int32_t> distinct_counts_;
  std::vector<int64_t> group_niche_;
  std::vector<int32_t> row_group_;
  std::vector<float> sorted_genes_;
};

}  // namespace allelon
