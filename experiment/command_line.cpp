/*
 * Maps between the window's experiment setup and the batch runner's command line. A static table
 * lists each setting configuration B may change, either as a typed panel box or as a fixed set of
 * words. OptionValue and WithOption read and write one such option on a panel. Configurations and
 * CommandLine both build B through WithOption and check the sweep values the same way, so the
 * in-window runs and the printed command agree. ShellQuote and ShellCommand turn the arguments
 * into one POSIX shell line.
 */
#include "experiment/command_line.h"

#include <algorithm>

#include "core/errors.h"

namespace allelon::experiment {

namespace {

// A text as the batch runner reads it: with a decimal point. The expression
// is left as typed (it is no number).
std::string PointText(const PanelSettings& panel, Setting s) {
  // Every occurrence of the panel's separator becomes a point; for example, "0,5" with ',' gives
  // "0.5".
  std::string text = panel.text(s);
  if (s != Setting::Expression && panel.decimal_separator != '.')
    std::replace(text.begin(), text.end(), panel.decimal_separator, '.');
  return text;
}

// The words come out in the order the values are listed, and WithOption turns a word's position
// back into the enum.
template <typename T>
std::vector<std::string> Words(std::initializer_list<T> values) {
  std::vector<std::string> words;
  for (T value : values) words.emplace_back(ChoiceWord(value));
  return words;
}

[[noreturn]] void UnknownWord(const std::string& option, const std::string& value) {
  throw SimulatorError("'" + value + "' is not a value of " + option);
}

}  // namespace

// The table is built once, on first use, and lives for the whole program, so pointers into it stay
// valid.
const std::vector<SweepableSetting>& SweepableSettings() {
  static const std::vector<SweepableSetting> kSettings = {
      {"selection", "Selection Method", std::nullopt, Words({SelectionMethod::Roulette, SelectionMethod::Tournament, SelectionMethod::Random})},
      {SettingOption(Setting::CrossoverRate), "Crossover Rate", Setting::CrossoverRate, {}},
      {SettingOption(Setting::MutationRate), "Mutation Rate", Setting::MutationRate, {}},
      {SettingOption(Setting::PopulationSize), "Population Size", Setting::PopulationSize, {}},
      {"coding", "Coding", std::nullopt, Words({Coding::Binary, Coding::Gray, Coding::Real})},
      {"sharing", "Sharing", std::nullopt, {"on", "off"}},
      {"elite", "Elite Strategy", std::nullopt, {"on", "off"}},
      {"method", "Search Method", std::nullopt, Words({SearchMethod::GA, SearchMethod::SAHC, SearchMethod::NAHC, SearchMethod::RMHC})},
      {SettingOption(Setting::Generations), "Generation", Setting::Generations, {}},
      {SettingOption(Setting::BitLength), "Maximum Length", Setting::BitLength, {}},
      {SettingOption(Setting::TournamentSize), "Tournament size", Setting::TournamentSize, {}},
      {SettingOption(Setting::EliteRate), "Elite Strategy rate", Setting::EliteRate, {}},
      {SettingOption(Setting::RouletteFactor), "Roulette a", Setting::RouletteFactor, {}},
      {SettingOption(Setting::RouletteOffset), "Roulette f + b", Setting::RouletteOffset, {}},
      {SettingOption(Setting::SharingRadius), "Sigma Share", Setting::SharingRadius, {}},
      {SettingOption(Setting::EvaluationBudget), "Evaluation Time", Setting::EvaluationBudget, {}},
      {"function", "Function", std::nullopt, Words({FunctionChoice::Input, FunctionChoice::Multimodal1, FunctionChoice::Multimodal2})},
      {SettingOption(Setting::XLow), "X size, low end", Setting::XLow, {}},
      {SettingOption(Setting::XHigh), "X size, high end", Setting::XHigh, {}},
      {"real-crossover", "RealGA Crossover", std::nullopt, {"blx", "undx"}},
      {"real-mutation", "RealGA Mutation", std::nullopt, {"uniform", "normal"}},
      {SettingOption(Setting::BlxAlpha), "BLX-alpha alpha", Setting::BlxAlpha, {}},
      {SettingOption(Setting::UndxSd), "UNDX SD", Setting::UndxSd, {}},
      {SettingOption(Setting::UniformMutationSize), "Uniform distribution size", Setting::UniformMutationSize, {}},
      {SettingOption(Setting::NormalMutationSd), "Normal distribution SD", Setting::NormalMutationSd, {}},
  };
  return kSettings;
}

// This is a linear search by option name; the first entry with that name wins.
const SweepableSetting* FindSweepable(const std::string& option) {
  for (const SweepableSetting& s : SweepableSettings())
    if (s.option == option) return &s;
  return nullptr;
}

std::string OptionValue(const PanelSettings& panel, const std::string& option) {
  const SweepableSetting* s = FindSweepable(option);
  if (!s) throw SimulatorError("'" + option + "' is not a setting configuration B can change");
  // A typed setting is returned as point text, whatever the panel's locale.
  if (s->text) return PointText(panel, *s->text);
  if (option == "selection") return ChoiceWord(panel.selection);
  if (option == "coding") return ChoiceWord(panel.coding);
  if (option == "sharing") return panel.sharing ? "on" : "off";
  if (option == "elite") return panel.elitism ? "on" : "off";
  if (option == "method") return ChoiceWord(panel.method);
  if (option == "function") return ChoiceWord(panel.function);
  if (option == "real-crossover") return panel.blx_crossover ? "blx" : "undx";
  // Real-mutation is the only word option left once the others have returned.
  return panel.uniform_mutation ? "uniform" : "normal";  // real-mutation
}

PanelSettings WithOption(PanelSettings panel, const std::string& option, const std::string& value) {
  const SweepableSetting* s = FindSweepable(option);
  if (!s) throw SimulatorError("'" + option + "' is not a setting configuration B can change");
  if (s->text) {
    // Text is stored as given, in the panel's locale, and is not checked here.
    panel.text(*s->text) = value;
    return panel;
  }
  const auto at = std::find(s->words.begin(), s->words.end(), value);
  if (at == s->words.end()) UnknownWord(option, value);
  // The word's index is cast straight to the enum, so the table must list each choice's words in
  // the enum's own order. For on/off options, index 0 ("on") means true.
  const int k = static_cast<int>(at - s->words.begin());
  if (option == "selection") panel.selection = static_cast<SelectionMethod>(k);
  if (option == "coding") panel.coding = static_cast<Coding>(k);
  if (option == "sharing") panel.sharing = k == 0;
  if (option == "elite") panel.elitism = k == 0;
  if (option == "method") panel.method = static_cast<SearchMethod>(k);
  if (option == "function") panel.function = static_cast<FunctionChoice>(k);
  if (option == "real-crossover") panel.blx_crossover = k == 0;
  if (option == "real-mutation") panel.uniform_mutation = k == 0;
  return panel;
}

namespace {

// The values of the sweep that makes B: A's and B's, as the batch runner reads them.
std::pair<std::string, std::string> SweepValues(const Setup& setup) {
  // This needs `b_option` to be set. B's value is read back through WithOption, so locale text
  // such as "0,8" comes out as "0.8".
  const std::string& option = *setup.b_option;
  const std::string a = OptionValue(setup.a, option);
  const std::string b = OptionValue(WithOption(setup.a, option, setup.b_value), option);
  for (const auto& [which, v] : {std::pair<const char*, const std::string&>{"A", a}, {"B", b}}) {
    // --sweep joins A and B with a comma, so a comma inside a value, or an empty value, could not
    // be split back apart.
    if (v.empty() || v.find(',') != std::string::npos)
      throw SimulatorError(std::string("Configuration ") + which + "'s " + FindSweepable(option)->caption + " '" + v +
                           "' cannot be written on allelon-batch's command line (it is empty or holds a comma)");
  }
  return {a, b};
}

}  // namespace

std::vector<Configuration> Configurations(const Setup& setup) {
  // Configuration A alone, or A followed by B.
  std::vector<Configuration> configs(setup.b_option ? 2 : 1);
  configs[0].panel = setup.a;
  if (setup.b_option) {
    const auto [a, b] = SweepValues(setup);
    configs[0].name = *setup.b_option + "=" + a;
    configs[1].name = *setup.b_option + "=" + b;
    configs[1].panel = WithOption(setup.a, *setup.b_option, setup.b_value);
  }
  // A Gap target is left unset here because it needs each configuration's optimum.
  if (setup.target == TargetKind::Value)
    for (Configuration& c : configs) c.target = setup.target_number;
  return configs;
}

std::vector<std::string> CommandLine(const Setup& setup) {
  const PanelSettings& p = setup.a;
  std::vector<std::string> args = {"--runs=" + std::to_string(setup.runs), "--seed=" + std::to_string(setup.first_seed),
                                   std::string("--method=") + ChoiceWord(p.method),
                                   std::string("--function=") + ChoiceWord(p.function),
                                   std::string("--coding=") + ChoiceWord(p.coding),
                                   std::string("--selection=") + ChoiceWord(p.selection),
                                   std::string("--real-crossover=") + (p.blx_crossover ? "blx" : "undx"),
                                   std::string("--real-mutation=") + (p.uniform_mutation ? "uniform" : "normal"),
                                   p.elitism ? "--elite" : "--no-elite", p.sharing ? "--sharing" : "--no-sharing"};
  // Every typed setting of A is written, in the Setting enum's order, including those the chosen
  // method ignores.
  for (int i = 0; i < kSettingCount; ++i) {
    const auto s = static_cast<Setting>(i);
    args.push_back(std::string("--") + SettingOption(s) + "=" + PointText(p, s));
  }
  if (setup.b_option) {
    const auto [a, b] = SweepValues(setup);
    args.push_back("--sweep=" + *setup.b_option + "=" + a + "," + b);
  }
  // The target is passed as its text, so the batch runner parses exactly what was typed.
  if (setup.target == TargetKind::Value) args.push_back("--target=" + setup.target_text);
  if (setup.target == TargetKind::Gap) args.push_back("--target-gap=" + setup.target_text);
  return args;
}

std::string ShellQuote(const std::string& word) {
  // An empty word is never left as is; it is quoted as ''.
  const bool safe = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-_./=,:+@%").find(c) != std::string_view::npos;
  });
  if (safe) return word;
  std::string quoted = "'";
  // Each single quote becomes '\'', which closes the quoted part, adds an escaped quote and
  // reopens it; for example, it's gives 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ShellCommand(const std::vector<std::string>& args) {
  std::string text = "allelon-batch";
  for (const std::string& a : args) text += " " + ShellQuote(a);
  // The per-run table goes to standard output and is redirected to runs.csv, while the summary
  // goes to summary.csv.
  return text + " --summary summary.csv > runs.csv";
}

}  // namespace allelon::experiment
