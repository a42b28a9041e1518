// The genetic algorithm's main loop: one call runs a whole run, generation
// after generation, sharing the thread with the window through PauseWait.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/conversions.h"
#include "core/simulator.h"

namespace allelon {

void Simulator::ReplotPopulation() {
  view_.ClearSeries(Series::Series2);
  view_.ClearSeries(Series::Series4);
  PlotPopulation();
}

void Simulator::RunGA() {
  const uint64_t run = identity_;
  const int32_t pop = params.PopSize;
  view_.SetProgressMax(params.Generations);
  view_.SetProgressPosition(0);
  view_.SetProgressStep(1);

  // The elite rate is read once per run, whether or not elitism is on. Rates
  // outside 0 ... 1 keep the first elite slot inside the population.
  const long double rate = ConvertReal(9, panel_.EditText(9), live_.separator);
  const long double start = std::trunc(static_cast<long double>(pop) - rate * pop);
  const int32_t elite_start = static_cast<int32_t>(std::clamp<long double>(start, 0, pop));
  ReadGaRates();

  int32_t g = 0;
  int32_t remaining = view_.ProgressMax();
  float best_x = 0, best_fitness = 0;
  while (remaining > 0) {
    float best_value = static_cast<float>(view_.SeriesMinY(Series::Series1));
    if (!PauseWait(run)) return;
    if (live_.elite) SelectElites(elite_start);
    for (int32_t a = 0; a < pop / 2; ++a) MakeOffspringPair(a);
    ReplacePopulation(elite_start);
    MutatePopulation();

    // The best is the first individual, by index, with the largest f above
    // the curve's minimum; an f that is not a number is never the best.
    float sum = 0;
    for (int32_t i = 0; i < pop; ++i) {
      sum = static_cast<float>(static_cast<long double>(sum) + store.Fitness[i]);
      const float f = store.FValue[i];
      if (!(best_value >= f) && !std::isnan(f)) {
        best_value = f;
        best_x = store.XValue[i];
        best_fitness = store.Fitness[i];
      }
    }
    const float average = static_cast<float>(static_cast<long double>(sum) / pop);
    SetResult(best_x, best_value);
    ReplotPopulation();
    view_.AddPoint(Series::Series4, best_x, best_value);
    view_.AddPoint(Series::Series3, g, best_fitness);
    view_.AddPoint(Series::Series5, g, average);
    view_.ProgressStepIt();
    view_.SetLabelText(ResultLabel::Label10, std::to_string(g + 1));
    view_.RepaintWindow();
    if (view_.ProgressPosition() == params.Generations) {
      view_.FinishStep();
      RunFinished = true;
    }
    if (RunFinished) break;
    --remaining;
    ++g;
  }
  view_.SetProgressPosition(params.Generations);
  view_.SetLabelText(ResultLabel::Label10, std::to_string(params.Generations));
}

}  // namespace allelon
