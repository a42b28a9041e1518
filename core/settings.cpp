/*
 * Maps each Setting and each choice enum to its message name, batch-runner word and default text,
 * and converts a PanelSettings into RunSettings. The switches cover every enumerator, and a value
 * outside the enum falls through to a fallback string. The PanelSettings constructor fills every
 * text from DefaultSettingText, indexed by the enum's numeric order. ReadRunSettings copies the
 * choices, then converts the texts in a fixed order and throws at the first one that fails. A
 * climber returns before the GA-only rates are read.
 */
#include "core/settings.h"

#include <string>

#include "core/conversions.h"
#include "core/errors.h"
#include "core/population_store.h"

namespace allelon {

// Falls back to "a setting" for an out-of-range value, so an error message still reads as a
// sentence.
const char* SettingName(Setting setting) {
  switch (setting) {
    case Setting::Expression: return "the expression";
    case Setting::XLow: return "the lower end of x";
    case Setting::XHigh: return "the upper end of x";
    case Setting::Generations: return "the number of generations";
    case Setting::PopulationSize: return "the population size";
    case Setting::CrossoverRate: return "the crossover rate";
    case Setting::MutationRate: return "the mutation rate";
    case Setting::BitLength: return "the chromosome length";
    case Setting::EliteRate: return "the elite rate";
    case Setting::TournamentSize: return "the tournament size";
    case Setting::RouletteFactor: return "the roulette factor";
    case Setting::RouletteOffset: return "the roulette offset";
    case Setting::SharingRadius: return "sigma share";
    case Setting::EvaluationBudget: return "the evaluation budget";
    case Setting::BlxAlpha: return "the BLX-alpha alpha";
    case Setting::UndxSd: return "the UNDX standard deviation";
    case Setting::UniformMutationSize: return "the uniform mutation size";
    case Setting::NormalMutationSd: return "the normal mutation standard deviation";
  }
  return "a setting";
}

// Option words are given without their leading dashes; the batch runner adds them.
const char* SettingOption(Setting setting) {
  switch (setting) {
    case Setting::Expression: return "expr";
    case Setting::XLow: return "low";
    case Setting::XHigh: return "high";
    case Setting::Generations: return "generations";
    case Setting::PopulationSize: return "pop";
    case Setting::CrossoverRate: return "crossover";
    case Setting::MutationRate: return "mutation";
    case Setting::BitLength: return "bits";
    case Setting::EliteRate: return "elite-rate";
    case Setting::TournamentSize: return "tournament";
    case Setting::RouletteFactor: return "roulette-a";
    case Setting::RouletteOffset: return "roulette-b";
    case Setting::SharingRadius: return "sigma";
    case Setting::EvaluationBudget: return "evals";
    case Setting::BlxAlpha: return "alpha";
    case Setting::UndxSd: return "undx-sd";
    case Setting::UniformMutationSize: return "uniform-size";
    case Setting::NormalMutationSd: return "normal-sd";
  }
  return "";
}

// An empty string for a value outside the enum, so a caller can tell it from a real word.
const char* ChoiceWord(SearchMethod method) {
  switch (method) {
    case SearchMethod::GA: return "ga";
    case SearchMethod::SAHC: return "sahc";
    case SearchMethod::NAHC: return "nahc";
    case SearchMethod::RMHC: return "rmhc";
  }
  return "";
}

const char* ChoiceWord(FunctionChoice function) {
  switch (function) {
    case FunctionChoice::Input: return "input";
    case FunctionChoice::Multimodal1: return "multimodal1";
    case FunctionChoice::Multimodal2: return "multimodal2";
  }
  return "";
}

const char* ChoiceWord(Coding coding) {
  switch (coding) {
    case Coding::Binary: return "binary";
    case Coding::Gray: return "gray";
    case Coding::Real: return "real";
  }
  return "";
}

const char* ChoiceWord(SelectionMethod selection) {
  switch (selection) {
    case SelectionMethod::Roulette: return "roulette";
    case SelectionMethod::Tournament: return "tournament";
    case SelectionMethod::Random: return "random";
  }
  return "";
}

// These defaults pass ReadRunSettings: for example the range 10 to 30, 8 bits and a population of
// 30 all meet the minimums and the 31-bit limit.
const char* DefaultSettingText(Setting setting) {
  switch (setting) {
    case Setting::Expression: return "-(x-12)*(x-12)*sin(x+2)-10";
    case Setting::XLow: return "10";
    case Setting::XHigh: return "30";
    case Setting::Generations: return "200";
    case Setting::PopulationSize: return "30";
    case Setting::CrossoverRate: return "0.7";
    case Setting::MutationRate: return "0.01";
    case Setting::BitLength: return "8";
    case Setting::EliteRate: return "0.1";
    case Setting::TournamentSize: return "6";
    case Setting::RouletteFactor: return "1";
    case Setting::RouletteOffset: return "0";
    case Setting::SharingRadius: return "5";
    case Setting::EvaluationBudget: return "400";
    case Setting::BlxAlpha: return "0.5";
    case Setting::UndxSd: return "0.5";
    case Setting::UniformMutationSize: return "10";
    case Setting::NormalMutationSd: return "0.5";
  }
  return "";
}

// Casting i to Setting relies on the enumerators running 0 to 17 in declaration order with
// kSettingCount equal to 18. A new setting needs the enum, the count and every switch updated
// together.
PanelSettings::PanelSettings() {
  for (int i = 0; i < kSettingCount; ++i) texts[i] = DefaultSettingText(static_cast<Setting>(i));
}

namespace {

// Throws SettingError naming the setting with the bound and the value; equality passes.
void RequireAtLeast(Setting setting, int32_t value, int32_t least) {
  if (value < least) {
    throw SettingError(setting, std::string(SettingName(setting)) + " must be at least " + std::to_string(least) +
                                    " (it is " + std::to_string(value) + ")");
  }
}

}  // namespace

RunSettings ReadRunSettings(const PanelSettings& panel) {
  const char sep = panel.decimal_separator;
  auto integer = [&](Setting s) { return ConvertInteger(s, panel.text(s)); };
  auto single = [&](Setting s) { return ConvertSingle(s, panel.text(s), sep); };
  auto real = [&](Setting s) { return ConvertReal(s, panel.text(s), sep); };

  // Built in a local, so an exception leaves the caller with no partly filled settings.
  RunSettings r;
  ProblemSettings& p = r.problem;
  p.method = panel.method;
  p.coding = panel.coding;
  p.function = panel.function;
  // The expression is kept only for a typed function; the built-in functions get an empty string.
  p.expression = panel.function == FunctionChoice::Input ? panel.text(Setting::Expression) : std::string();
  p.decimal_separator = sep;
  r.ga.selection = panel.selection;
  r.ga.elitism = panel.elitism;
  r.ga.sharing = panel.sharing;
  r.real.blx_crossover = panel.blx_crossover;
  r.real.uniform_mutation = panel.uniform_mutation;

  // The sizes first, so that a population too large to allocate is refused
  // before anything else is looked at.
  r.ga.generations = integer(Setting::Generations);
  RequireAtLeast(Setting::Generations, r.ga.generations, 1);
  p.population_size = integer(Setting::PopulationSize);
  RequireAtLeast(Setting::PopulationSize, p.population_size, 1);
  p.bit_length = integer(Setting::BitLength);
  RequireAtLeast(Setting::BitLength, p.bit_length, 1);
  // Lengths from 1 to 31 pass; 32 raises here before the byte count is computed.
  if (p.bit_length > kMaxBitLength) {
    throw SettingError(Setting::BitLength, std::string(SettingName(Setting::BitLength)) +
                                               " must be at most 31 bits (it is " + std::to_string(p.bit_length) + ")");
  }
  // For example, a population of 1 at 31 bits is checked like any other size. Whatever BytesNeeded
  // returns above kMaxBytes is refused, and the message reports it in whole megabytes rounded
  // down.
  const uint64_t bytes = PopulationStore::BytesNeeded(p.population_size, p.bit_length);
  if (bytes > PopulationStore::kMaxBytes) {
    throw SettingError(Setting::PopulationSize,
                       "A population of " + std::to_string(p.population_size) + " individuals of " +
                           std::to_string(p.bit_length) + " bits would need " + std::to_string(bytes >> 20) +
                           " MB, more than can be allocated; choose a smaller population size");
  }
  r.ga.sharing_radius = integer(Setting::SharingRadius);
  r.climber.evaluation_budget = integer(Setting::EvaluationBudget);
  RequireAtLeast(Setting::EvaluationBudget, r.climber.evaluation_budget, 1);
  r.ga.roulette_offset = ConvertTruncated(Setting::RouletteOffset, panel.text(Setting::RouletteOffset), sep);
  // Both ends are converted twice, as singles here and as integers below, so a text must satisfy
  // both conversions.
  p.range_low = single(Setting::XLow);
  p.range_high = single(Setting::XHigh);
  r.real.blx_alpha = single(Setting::BlxAlpha);
  r.real.undx_sd = single(Setting::UndxSd);
  r.real.uniform_mutation_size = single(Setting::UniformMutationSize);
  r.real.normal_mutation_sd = single(Setting::NormalMutationSd);

  // The range's ends are integers too: the bit codings' grid.
  p.x_low = integer(Setting::XLow);
  p.x_high = integer(Setting::XHigh);
  // Climbers return here, leaving the rates, the roulette factor and the tournament size at 0.
  if (p.method != SearchMethod::GA) return r;
  r.ga.crossover_rate = real(Setting::CrossoverRate);
  r.ga.mutation_rate = real(Setting::MutationRate);
  r.ga.elite_rate = real(Setting::EliteRate);
  // Random selection converts neither the factor nor the size, so a bad text in those boxes is
  // ignored for it.
  if (r.ga.selection == SelectionMethod::Roulette) r.ga.roulette_factor = real(Setting::RouletteFactor);
  if (r.ga.selection == SelectionMethod::Tournament) r.ga.tournament_size = integer(Setting::TournamentSize);
  return r;
}

}  // namespace allelon
