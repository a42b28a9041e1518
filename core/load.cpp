// "Load" and "Save": a problem built from a bit-string file, and the
// population written to one.
#include <algorithm>
#include <cmath>

#include "core/errors.h"
#include "core/format.h"
#include "core/simulator.h"
#include "io/bitstring_file.h"

namespace allelon {

void Simulator::Load(const std::string& path) {
  ReadProblemSettings();  // Load draws nothing itself; the seed serves the run that follows

  // The whole file is read and checked before anything is built: a file that
  // cannot be used leaves the simulator idle, with no half-filled store that
  // start could run on.
  const io::LoadedRows rows = io::ReadBitStringFile(path, params.PopSize, params.BitLength);

  BuildProblem();

  // Unlike draw, Load suggests |m| whatever the sign of the curve's minimum.
  const double m = view_.SeriesMinY(Series::Series1);
  panel_.SetEditText(12, FormatG15(std::fabs(m), live_.separator));

  // Rows past the end of a short file keep the zero bits the store starts with.
  std::copy(rows.bits.begin(), rows.bits.end(), store.Bits.begin());

  const int32_t pop = params.PopSize;
  if (live_.method != SearchMethod::GA) {
    // Every row gets its true x and f: a restart may move the climber onto any
    // of them, and must not start from a value its bits do not have. A failed
    // evaluation is raised, as the climbers' own evaluations are.
    ClimberIndex = 0;
    for (int32_t i = 0; i < pop; ++i) {
      store.XValue[i] = DecodeX(i);
      store.FValue[i] = objective.Evaluate(store.XValue[i]);
    }
    view_.AddPoint(Series::Series2, store.XValue[0], store.FValue[0]);
  } else {
    RateFirstPopulation();
    PlotPopulation();
  }
  view_.SetLabelText(ResultLabel::Label10, "1");
}

std::string Simulator::SaveFileName() const {
  return panel_.Method() == SearchMethod::GA ? "GA_DATA.txt" : "HC_DATA.txt";
}

void Simulator::SaveTo(const std::string& path) {
  // Real-coded genes have no bits worth keeping, so the file would not
  // describe the population.
  if (panel_.CodingChoice() == Coding::Real) throw FileError("You can't select \"real\" mode.");
  if (!store.present()) throw FileError("There is no population to save: press draw or Load first");

  // The store's own shape, which is the shape of the run that made it.
  const int32_t pop = store.pop(), len = store.len();
  std::string text;
  if (panel_.Method() == SearchMethod::GA) {
    text = io::FormatBitStrings(store.BitsRow(0), pop, len);
  } else {
    if (ClimberIndex < 0 || ClimberIndex >= pop) throw SimulatorError("The climber's individual is out of range");
    text = io::FormatBitStrings(store.BitsRow(ClimberIndex), 1, len);
  }
  io::WriteFileAtomically(path, text);
}

}  // namespace allelon
