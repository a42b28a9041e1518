// A run's settings: as the user typed them (texts and choices), and as a run
// uses them (typed fields), converted once by ReadRunSettings.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/extended.h"

namespace allelon {

enum class Coding { Binary = 0, Gray = 1, Real = 2 };
enum class FunctionChoice { Input = 0, Multimodal1 = 1, Multimodal2 = 2 };
enum class SearchMethod { GA, SAHC, NAHC, RMHC };
enum class SelectionMethod { Roulette, Tournament, Random };

// Every setting typed as text.
enum class Setting {
  Expression,
  XLow,
  XHigh,
  Generations,
  PopulationSize,
  CrossoverRate,
  MutationRate,
  BitLength,
  EliteRate,
  TournamentSize,
  RouletteFactor,
  RouletteOffset,
  SharingRadius,
  EvaluationBudget,
  BlxAlpha,
  UndxSd,
  UniformMutationSize,
  NormalMutationSd,
};
constexpr int kSettingCount = 18;

// The setting in words a user understands, for error messages.
const char* SettingName(Setting setting);
// The text a setting starts with, in the window and the batch runner.
const char* DefaultSettingText(Setting setting);
// The batch runner's words: a setting's option without its dashes ("pop"),
// and the value that picks a choice ("sahc", "multimodal1", "gray", "tournament").
const char* SettingOption(Setting setting);
const char* ChoiceWord(SearchMethod method);
const char* ChoiceWord(FunctionChoice function);
const char* ChoiceWord(Coding coding);
const char* ChoiceWord(SelectionMethod selection);

// The settings as the user gave them: a text per setting, and the choices.
struct PanelSettings {
  PanelSettings();
  std::string& text(Setting s) { return texts[static_cast<int>(s)]; }
  const std::string& text(Setting s) const { return texts[static_cast<int>(s)]; }

  std::array<std::string, kSettingCount> texts;
  Coding coding = Coding::Binary;
  FunctionChoice function = FunctionChoice::Input;
  SearchMethod method = SearchMethod::GA;
  SelectionMethod selection = SelectionMethod::Roulette;
  bool elitism = true;
  bool sharing = false;
  bool blx_crossover = true;     // else UNDX
  bool uniform_mutation = true;  // else normal
  // The decimal separator of the locale the texts are written in.
  char decimal_separator = '.';
};

// What a problem is: the function, the range, the population's shape.
struct ProblemSettings {
  SearchMethod method = SearchMethod::GA;
  Coding coding = Coding::Binary;
  FunctionChoice function = FunctionChoice::Input;
  std::string expression;
  int32_t x_low = 0, x_high = 0;          // the range as integers: the bit codings' grid
  float range_low = 0, range_high = 0;    // the range as singles: the real coding's bounds
  int32_t population_size = 0;
  int32_t bit_length = 0;
  char decimal_separator = '.';
};

struct GaSettings {
  int32_t generations = 0;
  SelectionMethod selection = SelectionMethod::Roulette;
  bool elitism = true;
  bool sharing = false;
  int32_t sharing_radius = 0;
  // The rates are converted for a GA only; the roulette factor for the
  // roulette only and the tournament size for the tournament only.
  Extended crossover_rate = 0;
  Extended mutation_rate = 0;
  Extended elite_rate = 0;
  Extended roulette_factor = 0;
  int32_t roulette_offset = 0;
  int32_t tournament_size = 0;
};

struct RealCodingSettings {
  bool blx_crossover = true;
  bool uniform_mutation = true;
  float blx_alpha = 0;
  float undx_sd = 0;
  float uniform_mutation_size = 0;
  float normal_mutation_sd = 0;
};

struct ClimberSettings {
  int32_t evaluation_budget = 0;
};

struct RunSettings {
  ProblemSettings problem;
  GaSettings ga;
  RealCodingSettings real;
  ClimberSettings climber;
};

// Longest chromosome: binary and Gray decoding are exact up to 31 bits.
constexpr int32_t kMaxBitLength = 31;

// Converts every setting a run reads, in a fixed order, and checks the ranges
// a run needs. The first text that does not convert raises ConversionError,
// a value no run can use SettingError; each names its setting.
RunSettings ReadRunSettings(const PanelSettings& panel);

}  // namespace allelon
