// Notes on settings that a run accepts and gives a defined result for, but
// whose result may surprise: a crossover rate above 1, a range typed the
// wrong way round, a function that is infinite where the search can land.
// The runs stay exactly as they are; the window shows these notes beside its
// boxes and the batch runner prints them once on standard error.
#pragma once

#include <string>
#include <vector>

#include "core/settings.h"

namespace allelon {

struct SettingNote {
  Setting setting;   // the box or option the note is about
  std::string text;  // e.g. "crossover rate 2 is above 1: every pair is crossed"
  bool operator==(const SettingNote&) const = default;
};

// The notes for `panel`, in the order of the settings. None when the panel
// does not convert (draw's message says what is wrong then). With
// `with_function`, f is also evaluated where the search can land (at most
// 65536 points): infinite or NaN values are noted against the expression.
std::vector<SettingNote> SettingNotes(const PanelSettings& panel, bool with_function = true);

}  // namespace allelon
