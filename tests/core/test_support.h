// A simulator on a plain panel and an in-memory view, seeded with a fixed
// value, as the tests' common ground.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/panel.h"
#include "core/recording_view.h"
#include "core/simulator.h"

namespace allelon::testing {

struct SimHarness {
  PlainPanel panel;
  RecordingView view;
  Simulator sim{panel, view};
  explicit SimHarness(uint32_t seed = 1) { sim.SetSeedSource([seed] { return seed; }); }

  // A store of pop x len with the live settings read, without a first population.
  void Prepare(int pop, int len) {
    panel.edit[5] = std::to_string(pop);
    panel.edit[8] = std::to_string(len);
    ReadRunParameters(panel, sim.params);
    sim.ReadLiveSettings();
    sim.ReadGaRates();
    sim.store.AllocatePopulation(pop, len);
  }
  void SetRow(int i, const std::string& bits) {
    for (std::size_t k = 0; k < bits.size(); ++k) sim.store.BitsRow(i)[k] = static_cast<Bit>(bits[k] - '0');
  }
  std::string Row(int i) const {
    std::string s;
    for (int k = 0; k < sim.params.BitLength; ++k) s += static_cast<char>('0' + sim.store.BitsRow(i)[k]);
    return s;
  }
};

}  // namespace allelon::testing
