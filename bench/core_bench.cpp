// Draws, decodings, whole GA generations and exact optima per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "core/decoding.h"
#include "core/random_source.h"
#include "core/recording_observer.h"
#include "core/settings.h"
#include "core/step_trace.h"
#include "ga/crossover.h"
#include "ga/parent_selection.h"
#include "run/run_controller.h"
#include "core/kernels/neighbour_sweeps.h"
#include "core/kernels/niche_count.h"
#include "core/kernels/roulette_count.h"
#include "experiment/optimum.h"
#include "landscape/landscape.h"

namespace allelon {
namespace {

void BM_RandomNext(benchmark::State& state) {
  RandomSource rng;
  rng.RandomSeed(1);
  for (auto _ : state) benchmark::DoNotOptimize(rng.RandomNext());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomNext);

void BM_RandomBelow(benchmark::State& state) {
  RandomSource rng;
  rng.RandomSeed(1);
  for (auto _ : state) benchmark::DoNotOptimize(rng.RandomBelow(100));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomBelow);

void BM_DecodeBinary31(benchmark::State& state) {
  Bit row[31];
  for (int k = 0; k < 31; ++k) row[k] = static_cast<Bit>((k * 7) & 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(row);
    benchmark::DoNotOptimize(MapToRange(DecodeBinary(row, 31), 10, 30, 31));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeBinary31);

void BM_DecodeGray31(benchmark::State& state) {
  Bit row[31], work[31];
  for (int k = 0; k < 31; ++k) row[k] = static_cast<Bit>((k * 7) & 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(row);
    benchmark::DoNotOptimize(MapToRange(DecodeGray(row, work, 31), 10, 30, 31));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeGray31);

// What a run does: the row's low bits packed in one go (arg 1: then read as
// Gray code), with the 32 readable bytes a store row has.
void BM_DecodePacked31(benchmark::State& state) {
  Bit row[32] = {};
  for (int k = 0; k < 31; ++k) row[k] = static_cast<Bit>((k * 7) & 1);
  const bool gray = state.range(0) != 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(row);
    bool plain = false;
    uint32_t d = PackLowBits(row, 31, plain);
    if (gray) d = GrayToBinary(d);
    benchmark::DoNotOptimize(MapToRange(static_cast<int32_t>(d), 10, 30, 31));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(gray ? "gray" : "binary");
}
BENCHMARK(BM_DecodePacked31)->Arg(0)->Arg(1);

// A default problem drawn with seed 1 on the batch runner's observer (the
// population counted, not kept), at the given size and selection.
struct DrawnProblem {
  PanelSettings panel;
  RecordingObserver observer;
  RunController run{observer};
  DrawnProblem(int64_t pop, int64_t bits, bool tournament, bool sharing) {
    panel.text(Setting::PopulationSize) = std::to_string(pop);
    panel.text(Setting::BitLength) = std::to_string(bits);
    panel.selection = tournament ? SelectionMethod::Tournament : SelectionMethod::Roulette;
    panel.sharing = sharing;
    panel.text(Setting::RouletteOffset) = "400";  // lifts the default f above zero for the roulette
    panel.text(Setting::Generations) = "1000000";
    observer.keep_population = false;
    run.SetSeedSource([] { return 1u; });
    run.Draw(panel);
  }
};

// Generations per second of a GA: args are PopSize, BitLength, selection
// (0 roulette, 1 tournament), sharing (0/1).
void BM_Generation(benchmark::State& state) {
  DrawnProblem problem(state.range(0), state.range(1), state.range(2) != 0, state.range(3) != 0);
  RunController& run = problem.run;
  run.Start();
  long generations = 0;
  for (auto _ : state) {
    run.Step();
    ++generations;
  }
  state.SetItemsProcessed(generations);
  // Both evaluations of every individual are counted, as in a plain GA that
  // evaluates f for its value and again inside the fitness.
  state.counters["evaluations/s"] =
      benchmark::Counter(2.0 * static_cast<double>(generations) * state.range(0), benchmark::Counter::kIsRate);
  state.counters["generations/s"] = benchmark::Counter(static_cast<double>(generations), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Generation)
    ->ArgNames({"pop", "bits", "tournament", "sharing"})
    ->Args({30, 8, 0, 0})
    ->Args({30, 8, 1, 0})
    ->Args({30, 8, 0, 1})
    ->Args({1000, 31, 0, 0})
    ->Args({1000, 31, 1, 0})
    ->Args({1000, 31, 0, 1})
    ->Args({10000, 31, 0, 0})
    ->Args({10000, 31, 1, 0})
    ->Args({10000, 31, 0, 1})
    ->Unit(benchmark::kMicrosecond);
// With nobody listening, the engines' reports of each step cost nothing
// measurable. BM_Generation (roulette, no sharing) before the reports were
// added and with them, pinned to one core, the least CPU time of 4 to 6
// alternating runs: 30/8 0.991 and 1.004 us, 1000/31 67.77 and 67.73 us,
// 10000/31 827.3 and 827.0 us.

// The same with a listener that keeps every generation's report, string by
// string (what the window's Generation view costs while it is open).
void BM_GenerationTraced(benchmark::State& state) {
  struct Keeper : StepTraceObserver {
    GenerationTrace last;
    void GenerationTraced(const GenerationTrace& t) override { last = t; }
  } keeper;
  DrawnProblem problem(state.range(0), state.range(1), false, false);
  RunController& run = problem.run;
  run.SetTraceObserver(&keeper);
  run.Start();
  for (auto _ : state) run.Step();
  state.counters["generations/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GenerationTraced)->ArgNames({"pop", "bits"})->Args({30, 8})->Args({10000, 31})->Unit(benchmark::kMicrosecond);

// One generation's breeding alone: every pair's parents chosen (the
// roulette's weights included) and its children made, on a fresh population.
void BM_Breeding(benchmark::State& state) {
  const int pop = static_cast<int>(state.range(0));
  DrawnProblem problem(pop, 31, state.range(1) != 0, false);
  SearchState& search = problem.run.state();
  ParentSelector selector(search);
  Crossover crossover(search);
  for (auto _ : state) {
    selector.Prepare();
    crossover.Prepare();
    for (int a = 0; a < pop / 2; ++a) crossover.MakeChildren(a, selector.NextPair(a));
  }
  state.SetLabel(state.range(1) ? "tournament" : "roulette");
}
BENCHMARK(BM_Breeding)->ArgNames({"pop", "tournament"})->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace allelon

namespace allelon {
namespace {

// One generation's niche counts when every row differs (the worst case, as
// in a fresh random population): n x n popcounts through `count`.
template <typename Count>
void NicheCountsAllDistinct(benchmark::State& state, int64_t n, Count count) {
  std::vector<uint32_t> rows(n);
  std::vector<int32_t> ones(n, 1);
  uint32_t x = 12345;
  for (auto& r : rows) r = (x = x * 1103515245u + 12345u) & 0x7fffffffu;
  for (auto _ : state) {
    int64_t total = 0;
    for (int64_t i = 0; i < n; ++i) total += count(rows.data(), ones.data(), n, rows[i], 5);
    benchmark::DoNotOptimize(total);
  }
}

// Through the version this processor runs.
void BM_NicheCountsAllDistinct(benchmark::State& state) {
  NicheCountsAllDistinct(state, state.range(0), WeightedCountWithin);
  state.SetLabel(ChosenNicheCount().name);
}
BENCHMARK(BM_NicheCountsAllDistinct)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Through each version the processor can run, at 10000: "portable" and
// "popcnt" are what a build without AVX-512 gets.
void BM_NicheCountsAllDistinctByKernel(benchmark::State& state) {
  const auto kernels = UsableNicheCounts();
  if (state.range(0) >= static_cast<int64_t>(kernels.size())) {
    state.SkipWithError("not available on this processor");
    return;
  }
  const auto& k = kernels[static_cast<std::size_t>(state.range(0))];
  NicheCountsAllDistinct(state, 10000, k.run);
  state.SetLabel(k.name);
}
BENCHMARK(BM_NicheCountsAllDistinctByKernel)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// A generation's roulette picks (pop / 2 pairs, two picks each) counted
// against the running ends of pop weights, through each version the
// processor runs; args are the version and pop.
void BM_RouletteCountByKernel(benchmark::State& state) {
  const auto kernels = UsableEndCounts();
  if (state.range(0) >= static_cast<int64_t>(kernels.size())) {
    state.SkipWithError("not available on this processor");
    return;
  }
  const auto& k = kernels[static_cast<std::size_t>(state.range(0))];
  const int32_t pop = static_cast<int32_t>(state.range(1));
  RandomSource rng;
  rng.RandomSeed(1);
  std::vector<int32_t> ends(pop), draws(pop), out(pop);
  int32_t end = 0;
  for (int32_t& e : ends) e = end += 1 + rng.RandomBelow(400);
  for (int32_t& r : draws) r = rng.RandomBelow(end);
  for (auto _ : state) {
    k.run(ends.data(), pop, draws.data(), pop, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["picks/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * pop, benchmark::Counter::kIsRate);
  state.SetLabel(k.name);
}
BENCHMARK(BM_RouletteCountByKernel)->ArgNames({"version", "pop"})->ArgsProduct({{0, 1, 2}, {30, 64}});

// One block of 4096 rows of a 2^20-point landscape through each version of
// the sweeps the processor runs (arg 0: "portable", what the page gets; 1:
// "sse2"): every row's best neighbour and the pairs' squares over all 20
// bits, then the Hamming-distance passes over the block, as the landscape
// makes them.
void BM_NeighbourSweepByKernel(benchmark::State& state) {
  const auto sweeps = UsableSweepWithins();
  const auto improves = UsableImproveFroms();
  const auto squares = UsableAddPairSquares();
  const auto low_passes = UsableRelaxLowFourBits();
  const auto passes = UsableRelaxAcross();
  const std::size_t v = static_cast<std::size_t>(state.range(0));
  if (v >= sweeps.size()) {
    state.SkipWithError("not available on this processor");
    return;
  }
  constexpr uint32_t kRows = 4096, kBits = 20;
  RandomSource rng;
  rng.RandomSeed(3);
  std::vector<int32_t> keys(2 * kRows);
  for (int32_t& k : keys) k = FloatKey(static_cast<float>(rng.RandomBelow(100000)) / 7.0f);
  std::vector<int32_t> best(kRows);
  std::vector<uint32_t> best_mask(kRows);
  std::vector<uint8_t> d(kRows);
  for (auto _ : state) {
    std::fill(best.begin(), best.end(), kNanFloatKey);
    PairSquares sums;
    // The bits above the block: one other block (here always the second).
    for (uint32_t b = 12; b < kBits; ++b) {
      improves[v].run(best.data(), best_mask.data(), keys.data() + kRows, kRows, 1u << b);
      squares[v].run(keys.data(), keys.data() + kRows, kRows, sums);
    }
    for (uint32_t mask = kRows / 2; mask >= 1; mask /= 2)
      sweeps[v].run(keys.data(), best.data(), best_mask.data(), kRows, mask, sums);
    for (uint32_t r = 0; r < kRows; ++r) d[r] = r % 61 == 0 ? 0 : 100;
    low_passes[v].run(d.data(), kRows);
    for (uint32_t mask = 16; mask < kRows; mask <<= 1) passes[v].run(d.data(), kRows, mask);
    benchmark::DoNotOptimize(sums);
    benchmark::DoNotOptimize(d.data());
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRows,
                                                benchmark::Counter::kIsRate);
  state.SetLabel(sweeps[v].name);
}
BENCHMARK(BM_NeighbourSweepByKernel)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

// The exact optimum of the default problem (the default expression on
// [10, 30)): args are BitLength and the thread count. Wall time, since the
// work is shared among threads.
void BM_Optimum(benchmark::State& state) {
  const std::string expression = DefaultSettingText(Setting::Expression);
  const int32_t len = static_cast<int32_t>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        experiment::FindOptimum(FunctionChoice::Input, expression, Coding::Binary, 10, 30, len, threads));
  }
  state.counters["points/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(uint64_t{1} << len),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Optimum)
    ->ArgNames({"bits", "threads"})
    ->Args({20, 1})
    ->Args({24, 1})
    ->Args({24, 2})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The exact landscape of the same problem, all three neighbourhoods: args as
// above. allelon-batch --landscape --bits 24 is this and the process around it.
void BM_Landscape(benchmark::State& state) {
  const std::string expression = DefaultSettingText(Setting::Expression);
  const int32_t len = static_cast<int32_t>(state.range(0));
  landscape::Options options;
  options.threads = static_cast<int>(state.range(1));
  options.list_optima = false;
  for (auto _ : state) {
    benchmark::DoNotOptimize(landscape::OfProblem(FunctionChoice::Input, expression, 10, 30, len, options));
  }
  state.counters["points/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(uint64_t{1} << len),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Landscape)
    ->ArgNames({"bits", "threads"})
    ->Args({20, 1})
    ->Args({24, 1})
    ->Args({24, 2})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace allelon
