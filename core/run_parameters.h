// The numeric settings of a run, copied from the panel by draw and Load.
#pragma once

#include <cstdint>

#include "core/panel.h"

namespace allelon {

struct RunParameters {
  int32_t PopSize = 0;
  int32_t BitLength = 0;
  int32_t Generations = 0;
  int32_t SigmaShare = 0;
  int32_t EvalBudget = 0;
  int32_t RouletteOffset = 0;
  float RangeLow = 0;
  float RangeHigh = 0;
  float BlxAlpha = 0;
  float UndxSd = 0;
  float UniformSize = 0;
  float NormalSd = 0;
};

// Longest chromosome: binary and Gray decoding are exact up to 31 bits.
constexpr int32_t kMaxBitLength = 31;

// Reads the boxes in the window's order (Edit4, Edit5, Edit8, Edit13, Edit14,
// Edit12, Edit2, Edit3, Edit15 ... Edit18), storing each field as soon as its
// box converts. A box that does not convert, or a value no run can use,
// raises an error; the fields read before it keep their new values.
void ReadRunParameters(const SimulatorPanel& panel, RunParameters& params);

// The boxes a run reads while it goes (rates, tournament size, roulette
// factor, the x range as integers). The panel is locked from draw to Reset,
// so checking them once before anything is built gives the same result as
// reading them at each use, without a run that fails half-way.
void CheckLiveBoxes(const SimulatorPanel& panel);

}  // namespace allelon
