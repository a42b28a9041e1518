// The "draw" action: from the panel to a problem ready to be searched.
#include <cmath>

#include "core/errors.h"
#include "core/format.h"
#include "core/simulator.h"

namespace allelon {

void Simulator::ReadProblemSettings() {
  RandomSeedFromSource();
  ReadRunParameters(panel_, params);
  CheckLiveBoxes(panel_);
  ReadLiveSettings();
}

void Simulator::BuildProblem() {
  RunFinished = false;
  NewIdentity();
  store.AllocatePopulation(params.PopSize, params.BitLength);
  DrawFunctionCurve();
  view_.ClearSeries(Series::Series3);
  view_.ClearSeries(Series::Series5);
  view_.ResetHistoryScale();
}

void Simulator::RateFirstPopulation() {
  // Every row is in place before the first fitness, which with sharing
  // compares each individual with all the others. A failed evaluation gives
  // f = 0, unless the fitness needs f: then it is raised.
  if (live_.sharing) PrepareSharing();
  for (int32_t i = 0; i < params.PopSize; ++i) {
    store.XValue[i] = DecodeX(i);
    float f = 0;
    const bool ok = objective.TryEvaluate(store.XValue[i], f);
    SetFitness(i, f, ok);
    store.FValue[i] = ok ? f : 0.0f;
  }
}

void Simulator::Draw() {
  ReadProblemSettings();
  BuildProblem();

  // Suggest an offset that lifts the curve's lowest point to 0, for the
  // roulette's next draw.
  panel_.SetEditText(12, "0");
  const double m = view_.SeriesMinY(Series::Series1);
  if (!(m >= 0)) panel_.SetEditText(12, FormatG15(std::fabs(m), live_.separator));

  // The generator is consumed bit, gene, bit, gene, ...; the gene drawn
  // after the last bit is the one kept. Both are drawn in every coding.
  const int32_t pop = params.PopSize, len = params.BitLength;
  // Each gene but the last is only a draw: RandomUniform's one draw is taken
  // and its arithmetic skipped, since the next gene overwrites it.
  for (int32_t i = 0; i < pop; ++i) {
    Bit* row = store.BitsRow(i);
    for (int32_t k = 0; k + 1 < len; ++k) {
      row[k] = static_cast<Bit>(rng.RandomBelow(2));
      rng.RandomNext();
    }
    row[len - 1] = static_cast<Bit>(rng.RandomBelow(2));
    store.RealGene[i] = static_cast<float>(rng.RandomUniform(params.RangeLow, params.RangeHigh));
  }

  RateFirstPopulation();

  if (live_.method == SearchMethod::GA) {
    PlotPopulation();
  } else {
    PickClimber();
  }
  view_.SetLabelText(ResultLabel::Label10, "1");
}

void Simulator::DrawFunctionCurve() {
  view_.ClearSeries(Series::Series1);
  view_.ClearSeries(Series::Series2);
  const int32_t lo = live_.lo, hi = live_.hi;
  const long double end = static_cast<long double>(hi) + 1;
  auto sample = [&](float x) {
    float y = 0;
    if (!objective.TryEvaluate(x, y)) y = 0;
    view_.AddPoint(Series::Series1, x, y);
  };

  if (end - lo <= 200) {
    // About 100 samples per unit, the step accumulated in single precision.
    const double step = 0.01;
    float x = static_cast<float>(lo);
    bool stalled = false;
    while (end > x) {
      sample(x);
      const float next = static_cast<float>(static_cast<long double>(x) + step);
      if (next == x) {  // |x| >= 2^18: the step no longer moves x
        stalled = true;
        break;
      }
      x = next;
    }
    if (!stalled) return;
    view_.ClearSeries(Series::Series1);
  }
  // Wide (or stalled) ranges: evenly spread samples, each computed from lo
  // directly, so the curve always ends and stays a bounded size.
  constexpr int kSamples = 20000;
  const long double width = end - lo;
  for (int k = 0; k < kSamples; ++k) sample(static_cast<float>(lo + width * k / kSamples));
}

void Simulator::PlotPopulation() {
  view_.AddPoints(Series::Series2, store.XValue.data(), store.FValue.data(), params.PopSize);
}

void Simulator::PickClimber() {
  ClimberIndex = rng.RandomBelowWide(params.PopSize);
  view_.AddPoint(Series::Series2, store.XValue[ClimberIndex], store.FValue[ClimberIndex]);
}

}  // namespace allelon
