#include "core/panel.h"

#include <stdexcept>

namespace allelon {

const char* SettingName(int box) {
  static const char* const kNames[kEditBoxCount + 1] = {
      "",
      "the expression",                              // Edit1
      "the lower end of x",                          // Edit2
      "the upper end of x",                          // Edit3
      "the number of generations",                   // Edit4
      "the population size",                         // Edit5
      "the crossover rate",                          // Edit6
      "the mutation rate",                           // Edit7
      "the chromosome length",                       // Edit8
      "the elite rate",                              // Edit9
      "the tournament size",                         // Edit10
      "the roulette factor",                         // Edit11
      "the roulette offset",                         // Edit12
      "sigma share",                                 // Edit13
      "the evaluation budget",                       // Edit14
      "the BLX-alpha alpha",                         // Edit15
      "the UNDX standard deviation",                 // Edit16
      "the uniform mutation size",                   // Edit17
      "the normal mutation standard deviation",      // Edit18
  };
  if (box < 1 || box > kEditBoxCount) return "a setting";
  return kNames[box];
}

const std::array<const char*, kEditBoxCount + 1>& DefaultEditTexts() {
  static const std::array<const char*, kEditBoxCount + 1> kDefaults = {
      "",     "-(x-12)*(x-12)*sin(x+2)-10", "10", "30", "200", "30", "0.7", "0.01", "8", "0.1", "6",
      "1",    "0",                          "5",  "400", "0.5", "0.5", "10",  "0.5"};
  return kDefaults;
}

PlainPanel::PlainPanel() {
  const auto& d = DefaultEditTexts();
  for (int i = 0; i <= kEditBoxCount; ++i) edit[i] = d[i];
}

}  // namespace allelon
