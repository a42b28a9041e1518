/*
 * Turns the panel's settings into a run and drives it. ReadLiveSettings takes one snapshot of the
 * choices and boxes, which DecodeX, SetResult and the search loops then read. DecodeX maps an
 * individual's gene, or its bit row, to an x value. Start dispatches to the GA or one of the three
 * climbers, and Reset tears the display and the store down. PauseWait is the cooperative pause and
 * step point those loops call, and it ends them once Reset has run.
 */
#include "core/simulator.h"

#include <cmath>
#include <cstring>
#include <ctime>

#include "core/conversions.h"
#include "core/decoding.h"
#include "core/errors.h"
#include "core/format.h"

namespace allelon {

Simulator::Simulator(SimulatorPanel& panel, SimulatorView& view)
    : panel_(panel), view_(view), seed_source_([] { return static_cast<uint32_t>(std::time(nullptr)); }) {}

void Simulator::ReadLiveSettings() {
  live_.coding = panel_.CodingChoice();
  live_.method = panel_.Method();
  live_.function = panel_.Function();
  live_.selection = panel_.Selection();
  live_.elite = panel_.EliteStrategy();
  live_.sharing = panel_.Sharing();
  live_.blx = panel_.BlxAlphaChosen();
  live_.uniform = panel_.UniformMutation();
  live_.separator = panel_.DecimalSeparator();
  live_.lo = ConvertInteger(2, panel_.EditText(2));
  live_.hi = ConvertInteger(3, panel_.EditText(3));
  // The typed expression is handed over only when the function choice is Input; a built-in
  // function gets an empty string.
  objective.Configure(live_.function, live_.function == FunctionChoice::Input ? panel_.EditText(1) : std::string());
  // Every new reading starts sharing from the direct mode.
  sharing_mode_ = SharingMode::Direct;
}

void Simulator::ReadGaRates() {
  const char sep = live_.separator;
  rates.crossover = ConvertReal(6, panel_.EditText(6), sep);
  rates.mutation = ConvertReal(7, panel_.EditText(7), sep);
  // Only the box the chosen selection method uses is converted, so text in the other method's box
  // is never read.
  if (live_.selection == SelectionMethod::Roulette) rates.roulette_factor = ConvertReal(11, panel_.EditText(11), sep);
  if (live_.selection == SelectionMethod::Tournament) rates.tournament = ConvertInteger(10, panel_.EditText(10));
}

float Simulator::DecodeX(int32_t i) {
  const bool ga = live_.method == SearchMethod::GA;
  // A real-coded GA keeps x directly as the gene; climbers always decode bits, even with real
  // coding chosen.
  if (live_.coding == Coding::Real && ga) return store.RealGene[i];
  const int32_t len = params.BitLength;
  const Bit* row = store.BitsRow(i);
  // The packing reads 32 bytes; the last rows of the store get a copy.
  alignas(16) Bit padded[32];
  // The check is whether 32 bytes from this row would run past the store's end; only then is the
  // row copied into a zero-filled buffer.
  if (static_cast<std::size_t>(row - store.Bits.data()) + sizeof padded > store.Bits.size()) {
    std::memset(padded, 0, sizeof padded);
    std::memcpy(padded, row, static_cast<std::size_t>(len));
    row = padded;
  }
  bool plain = false;
  // `plain` reports whether every digit was 0 or 1, which decides the binary path below.
  const uint32_t low = PackLowBits(row, len, plain);
  int32_t d;
  if (live_.coding == Coding::Binary) {
    // Digits above 1, from a loaded file, carry into higher places.
    d = plain ? static_cast<int32_t>(low) : DecodeBinary(store.BitsRow(i), len);
  } else {
    // Gray decoding only looks at each digit's parity.
    d = static_cast<int32_t>(GrayToBinary(low));
  }
  return MapToRange(d, live_.lo, live_.hi, len);
}

void Simulator::SetResult(float best_x, float best_value) {
  result_best_x_ = best_x;
  result_best_value_ = best_value;
  view_.SetLabelText(ResultLabel::Label11, FormatBestX(best_x, live_.separator));
  view_.SetLabelText(ResultLabel::Label13, FormatBestValue(best_value, live_.separator));
}

void Simulator::Start() {
  // This is checked before seeding, so a failed start leaves the random source untouched.
  if (!store.present()) throw SimulatorError("There is no population to search yet: press draw or Load first");
  RandomSeedFromSource();
  Paused = false;
  // Settings are read after seeding and before the dispatch, because every search reads `live_`.
  ReadLiveSettings();
  switch (live_.method) {
    case SearchMethod::GA:
      RunGA();
      break;
    case SearchMethod::SAHC:
      RunSAHC();
      break;
    case SearchMethod::NAHC:
      RunNAHC();
      break;
    case SearchMethod::RMHC:
      RunRMHC();
      break;
  }
}

void Simulator::Reset() {
  // Setting RunFinished and changing the identity make any loop waiting in PauseWait return false
  // at its next pump.
  RunFinished = true;
  NewIdentity();
  view_.SetLabelText(ResultLabel::Label10, "");
  view_.SetLabelText(ResultLabel::Label11, "");
  view_.SetLabelText(ResultLabel::Label13, "");
  // All five series are cleared, including the curve of f.
  for (Series s : {Series::Series1, Series::Series2, Series::Series4, Series::Series3, Series::Series5})
    view_.ClearSeries(s);
  view_.ResetChartZoom(Chart::Chart1);
  view_.ResetChartZoom(Chart::Chart2);
  view_.SetProgressPosition(0);
  store.ReleasePopulation();
  sharing_mode_ = SharingMode::Direct;
}

// Events are pumped once even when not paused, so a Reset or Pause pressed meanwhile is handled
// before the loop goes on.
bool Simulator::PauseWait(uint64_t run) {
  view_.PumpEvents();
  if (RunFinished || run != identity_) return false;
  // An older step press is dropped, so only a press made during this wait lets one step through.
  StepRequested = false;
  while (Paused && !StepRequested) {
    view_.PumpEvents();
    // A Reset handled inside the pump ends the wait at once.
    if (RunFinished || run != identity_) return false;
  }
  return true;
}

}  // namespace allelon
