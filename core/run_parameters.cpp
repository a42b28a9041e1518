/*
 * Converts the panel's numbered edit boxes into RunParameters, and checks the boxes a run reads
 * later on. ReadRunParameters reads the sizes first. It refuses a count below 1, a chromosome
 * longer than kMaxBitLength, and a population whose store would pass PopulationStore::kMaxBytes.
 * Only then does it read the sharing, budget, offset and real-valued boxes. CheckLiveBoxes
 * converts and throws the results away, so a bad text raises before a run is built. Which boxes it
 * checks depends on the chosen method and selection.
 */
#include "core/run_parameters.h"

#include <string>

#include "core/conversions.h"
#include "core/errors.h"
#include "core/population_store.h"

namespace allelon {

namespace {

// Throws SettingError naming the box, with both the bound and the typed value; a value equal to
// least passes.
void RequireAtLeast(int box, int32_t value, int32_t least) {
  if (value < least) {
    throw SettingError(box, std::string(SettingName(box)) + " must be at least " + std::to_string(least) +
                                " (it is " + std::to_string(value) + ")");
  }
}

}  // namespace

void ReadRunParameters(const SimulatorPanel& panel, RunParameters& p) {
  const char sep = panel.DecimalSeparator();
  auto integer = [&](int box) { return ConvertInteger(box, panel.EditText(box)); };
  auto single = [&](int box) { return ConvertSingle(box, panel.EditText(box), sep); };

  int32_t v = integer(4);
  RequireAtLeast(4, v, 1);
  p.Generations = v;
  v = integer(5);
  RequireAtLeast(5, v, 1);
  p.PopSize = v;
  v = integer(8);
  RequireAtLeast(8, v, 1);
  if (v > kMaxBitLength) {
    throw SettingError(8, std::string(SettingName(8)) + " must be at most 31 bits (it is " + std::to_string(v) + ")");
  }
  p.BitLength = v;
  // Checked before the store is allocated; the message gives bytes >> 20, whole megabytes rounded
  // down.
  const std::size_t bytes = PopulationStore::BytesNeeded(p.PopSize, p.BitLength);
  if (bytes > PopulationStore::kMaxBytes) {
    throw SettingError(5, "A population of " + std::to_string(p.PopSize) + " individuals of " +
                              std::to_string(p.BitLength) + " bits would need " + std::to_string(bytes >> 20) +
                              " MB, more than can be allocated; choose a smaller population size");
  }
  p.SigmaShare = integer(13);
  v = integer(14);
  RequireAtLeast(14, v, 1);
  p.EvalBudget = v;
  p.RouletteOffset = ConvertTruncated(12, panel.EditText(12), sep);
  p.RangeLow = single(2);
  p.RangeHigh = single(3);
  p.BlxAlpha = single(15);
  p.UndxSd = single(16);
  p.UniformSize = single(17);
  p.NormalSd = single(18);
}

void CheckLiveBoxes(const SimulatorPanel& panel) {
  const char sep = panel.DecimalSeparator();
  // The x range must also convert as integers; the values are discarded, only a failure matters.
  ConvertInteger(2, panel.EditText(2));
  ConvertInteger(3, panel.EditText(3));
  // Climbers never read the GA boxes, so none of them is checked.
  if (panel.Method() != SearchMethod::GA) return;
  ConvertReal(6, panel.EditText(6), sep);
  ConvertReal(7, panel.EditText(7), sep);
  ConvertReal(9, panel.EditText(9), sep);
  // The roulette factor is checked only for roulette, the tournament size only for tournament;
  // Random selection checks neither.
  if (panel.Selection() == SelectionMethod::Roulette) ConvertReal(11, panel.EditText(11), sep);
  if (panel.Selection() == SelectionMethod::Tournament) ConvertInteger(10, panel.EditText(10));
}

}  // namespace allelon
