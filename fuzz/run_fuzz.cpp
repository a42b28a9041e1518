// A short headless run from fuzzed settings: every method, coding,
// selection, operator and function, any texts in the edit boxes (the
// population, generations and evaluation budget held small so that one input
// stays quick), driven as the window drives it: draw, start, with pause,
// single steps, Save and Reset clicked from inside the run's event pumps, and
// afterwards Save, Load and another run. Refusals are SimulatorErrors;
// anything else that escapes, crashes or hangs is a fault.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "core/conversions.h"
#include "core/errors.h"
#include "core/panel.h"
#include "core/recording_view.h"
#include "core/simulator.h"
#include "fuzz_support.h"

namespace {

using allelon::SimulatorError;

constexpr int32_t kMaxPop = 40, kMaxGenerations = 20, kMaxEvals = 300;

// Numbers on the edges of what the boxes take.
const char* const kEdgeTexts[] = {
    "0",  "1",    "-1",   "2",          "3",           "31",         "32",     "0.5",  "-0.5",
    "1.5", "5",   "1000", "-1e9",       "1e12",        "2147483647", "-2147483648", "2147483648",
    "1e308", "1e4000", "-1e-4000", "1e-45", " 7 ", "+3", "1.5e3", "99999999999999999999"};

// Texts no box takes.
const char* const kJunkTexts[] = {"", " ", "1e", ".", "-", "nan", "inf", "0x10", "1,5.5", "x"};

const char* const kExpressions[] = {
    "-(x-12)*(x-12)*sin(x+2)-10", "x", "-x", "0", "1e30", "log(x)", "1/(x-20)", "x^1000", "0/0",
    "sqrt(-1)", "1/x", "-1/0", "x^x", "exp(x)", "exp(-x)*1e38", "sin(x)*1e39", "x,1", "(", "X",
    "rint(x)", "min(x,1,2)", "max(x)", "sign(x)", "x*_pi"};

// A text a box may take: its default, an edge, or a number.
std::string BoxText(FuzzedDataProvider& in, char separator) {
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return in.PickValueInArray(kEdgeTexts);
    case 1: {
      std::string text = std::to_string(in.ConsumeIntegralInRange<int64_t>(-3000000000LL, 3000000000LL));
      if (in.ConsumeBool()) text += separator + std::to_string(in.ConsumeIntegral<uint16_t>());
      return text;
    }
    case 2: {
      std::string text = std::to_string(in.ConsumeIntegralInRange<int>(-2, 40));
      if (in.ConsumeBool()) text += separator + std::to_string(in.ConsumeIntegralInRange<int>(0, 99));
      return text;
    }
    default:
      return "";  // keep the default
  }
}

// Anything at all, for the one box an input may fill with junk.
std::string JunkText(FuzzedDataProvider& in) {
  return in.ConsumeBool() ? std::string(in.PickValueInArray(kJunkTexts)) : in.ConsumeRandomLengthString(16);
}

// A count that converts above `most` is lowered to it: large runs are the
// benchmarks' business, not the fuzzer's.
void Cap(allelon::PlainPanel& panel, int box, int32_t most) {
  try {
    if (allelon::ConvertInteger(box, panel.edit[box]) > most) panel.edit[box] = std::to_string(most);
  } catch (const SimulatorError&) {
  }
}

const std::string& ScratchFile() { return FuzzScratchFile("run"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  allelon::PlainPanel panel;
  panel.method = in.PickValueInArray({allelon::SearchMethod::GA, allelon::SearchMethod::SAHC,
                                      allelon::SearchMethod::NAHC, allelon::SearchMethod::RMHC});
  panel.coding = in.PickValueInArray({allelon::Coding::Binary, allelon::Coding::Gray, allelon::Coding::Real});
  panel.selection = in.PickValueInArray(
      {allelon::SelectionMethod::Roulette, allelon::SelectionMethod::Tournament, allelon::SelectionMethod::Random});
  panel.function = in.PickValueInArray({allelon::FunctionChoice::Input, allelon::FunctionChoice::Input,
                                        allelon::FunctionChoice::Multimodal1, allelon::FunctionChoice::Multimodal2});
  panel.elite = in.ConsumeBool();
  panel.sharing = in.ConsumeBool();
  panel.blx = in.ConsumeBool();
  panel.uniform = in.ConsumeBool();
  panel.separator = in.ConsumeBool() ? ',' : '.';
  const uint32_t seed = in.ConsumeIntegral<uint32_t>();
  // When, counted in event pumps, the user clicks inside the run.
  const int pause_at = in.ConsumeIntegralInRange<int>(0, 400);
  const int steps = in.ConsumeIntegralInRange<int>(0, 4);
  const int save_at = in.ConsumeIntegralInRange<int>(0, 400);
  const int reset_at = in.ConsumeIntegralInRange<int>(0, 2000);
  const bool save_load_after = in.ConsumeBool();

  panel.edit[1] = in.ConsumeBool() ? in.PickValueInArray(kExpressions) : in.ConsumeRandomLengthString(24);
  // Most inputs get as far as a run: at most one box holds a text that no
  // box takes (a refusal is quick and always the same path).
  const int junk_box = in.ConsumeIntegralInRange<int>(1, 3 * allelon::kEditBoxCount);
  for (int box = 2; box <= allelon::kEditBoxCount; ++box) {
    std::string text = box == junk_box ? JunkText(in) : BoxText(in, panel.separator);
    if (!text.empty() || box == junk_box) panel.edit[box] = text;
  }
  Cap(panel, 4, kMaxGenerations);
  Cap(panel, 5, kMaxPop);
  Cap(panel, 14, kMaxEvals);

  // Nothing of an earlier input may reach this one through the file.
  ::truncate(ScratchFile().c_str(), 0);

  allelon::RecordingView view;
  allelon::Simulator sim(panel, view);
  sim.SetSeedSource([seed] { return seed; });
  int pumps = 0;
  view.on_pump = [&] {
    ++pumps;
    if (pumps == pause_at) sim.Paused = true;  // stop
    if (pumps > pause_at && pumps <= pause_at + steps) sim.StepRequested = true;  // step
    if (pumps == pause_at + steps + 1) sim.Paused = false;  // resume
    if (pumps == save_at) {
      try {
        sim.SaveTo(ScratchFile());
      } catch (const SimulatorError&) {
      }
    }
    if (pumps == reset_at) sim.Reset();
  };

  try {
    sim.Draw();
    sim.Start();
  } catch (const SimulatorError&) {
  }
  if (save_load_after) {
    view.on_pump = nullptr;
    try {
      sim.SaveTo(ScratchFile());
    } catch (const SimulatorError&) {
    }
    try {
      sim.Load(ScratchFile());
      sim.Start();
    } catch (const SimulatorError&) {
    }
  }
  sim.Reset();
  return 0;
}
