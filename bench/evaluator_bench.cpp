// The cost of one objective evaluation, the innermost step of every search:
// a bare muParser evaluation with a bound variable, the same through
// Expression, and through Objective (which adds the 15-digit rounding of x
// and the float conversions). Also NearestG15 alone against its definition.
#include <benchmark/benchmark.h>
#include <muParser.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/expression.h"
#include "core/format.h"
#include "core/objective.h"

namespace {

constexpr const char* kDefaultText = "-(x-12)*(x-12)*sin(x+2)-10";

// Floats in [lo, hi), spread so that no two consecutive evaluations share x.
std::vector<float> Inputs(float lo, float hi) {
  std::vector<float> xs(4096);
  std::uint32_t state = 2463534242u;
  for (float& x : xs) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    x = lo + (hi - lo) * static_cast<float>(state >> 8) / 16777216.0f;
  }
  return xs;
}

// Finite floats of every magnitude, from random bit patterns.
std::vector<float> WideInputs() {
  std::vector<float> xs;
  std::uint32_t state = 88172645u;
  while (xs.size() < 4096) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const float x = std::bit_cast<float>(state);
    if (std::isfinite(x)) xs.push_back(x);
  }
  return xs;
}

void BM_BareMuParserEval(benchmark::State& state) {
  const std::vector<float> xs = Inputs(10.0f, 30.0f);
  mu::Parser parser;
  double x = 0.0;
  parser.DefineVar("x", &x);
  parser.SetExpr(kDefaultText);
  parser.Eval();
  std::size_t i = 0;
  for (auto _ : state) {
    x = xs[i++ & 4095];
    benchmark::DoNotOptimize(parser.Eval());
  }
}
BENCHMARK(BM_BareMuParserEval);

void BM_ExpressionEvaluate(benchmark::State& state) {
  const std::vector<float> xs = Inputs(10.0f, 30.0f);
  allelon::Expression expression;
  expression.SetText(kDefaultText);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(expression.Evaluate(xs[i++ & 4095]));
  }
}
BENCHMARK(BM_ExpressionEvaluate);

void BM_ObjectiveEvaluate(benchmark::State& state) {
  const std::vector<float> xs = Inputs(10.0f, 30.0f);
  allelon::Objective objective;
  objective.Configure(allelon::FunctionChoice::Input, kDefaultText);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(objective.Evaluate(xs[i++ & 4095]));
  }
}
BENCHMARK(BM_ObjectiveEvaluate);

void BM_ObjectiveMultimodal2(benchmark::State& state) {
  const std::vector<float> xs = Inputs(10.0f, 30.0f);
  allelon::Objective objective;
  objective.Configure(allelon::FunctionChoice::Multimodal2, "");
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(objective.Evaluate(xs[i++ & 4095]));
  }
}
BENCHMARK(BM_ObjectiveMultimodal2);

void BM_NearestG15(benchmark::State& state) {
  const std::vector<float> xs = Inputs(10.0f, 30.0f);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(allelon::NearestG15(xs[i++ & 4095]));
  }
}
BENCHMARK(BM_NearestG15);

void BM_NearestG15AllMagnitudes(benchmark::State& state) {
  const std::vector<float> xs = WideInputs();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(allelon::NearestG15(xs[i++ & 4095]));
  }
}
BENCHMARK(BM_NearestG15AllMagnitudes);

// The definition NearestG15 must agree with: print 15 digits, read them back.
void BM_NearestG15ByPrintfStrtod(benchmark::State& state) {
  const std::vector<float> xs = Inputs(10.0f, 30.0f);
  std::size_t i = 0;
  char buffer[64];
  for (auto _ : state) {
    std::snprintf(buffer, sizeof buffer, "%.14e", static_cast<double>(xs[i++ & 4095]));
    benchmark::DoNotOptimize(std::strtod(buffer, nullptr));
  }
}
BENCHMARK(BM_NearestG15ByPrintfStrtod);

void BM_FormatG15(benchmark::State& state) {
  const std::vector<float> xs = Inputs(10.0f, 30.0f);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(allelon::FormatG15(xs[i++ & 4095]));
  }
}
BENCHMARK(BM_FormatG15);

}  // namespace
