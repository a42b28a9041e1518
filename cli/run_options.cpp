#include "cli/run_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <utility>

#include "core/format.h"

namespace allelon::cli {

namespace {

// The shortest text that reads back to the same single; nan, inf, -inf.

// The option that sets each typed setting, with its value's name, its group
// in --help and its description. Numbers are taken as text and converted as
// the window converts its boxes, so a bad value gets the same message.
struct OptionOfSetting {
  Setting setting;
  const char* value;
  const char* group;
  const char* help;
};


constexpr OptionOfSetting kSettingOptions[] = {
    {Setting::Expression, "EXPR", kProblem, "expression in x to maximise when --function is input"},
    {Setting::XLow, "INT", kProblem, "lower end of x, an integer"},
    {Setting::XHigh, "INT", kProblem, "upper end of x, an integer"},
    {Setting::Generations, "N", kGa, "number of generations"},
    {Setting::PopulationSize, "N", kGa, "population size; a climber adds a history point every N evaluations"},
    {Setting::CrossoverRate, "RATE", kGa, "crossover rate"},
    {Setting::MutationRate, "RATE", kGa, "mutation rate"},
    {Setting::BitLength, "N", kProblem, "chromosome length in bits, 1 to 31"},
    {Setting::EliteRate, "RATE", kGa, "share of the population kept as elite"},
    {Setting::TournamentSize, "N", kGa, "tournament size"},
    {Setting::RouletteFactor, "A", kGa, "roulette weight factor a, in a*f + b"},
    {Setting::RouletteOffset, "B", kGa, "roulette weight offset b, in a*f + b"},
    {Setting::SharingRadius, "S", kGa, "sharing radius"},
    {Setting::EvaluationBudget, "N", kClimbers,
     "evaluation budget of a run, counted in passes: SAHC makes passes of --bits evaluations and makes the budget "
     "exactly when it is a multiple of --bits (otherwise more; an experiment says how many)"},
    {Setting::BlxAlpha, "A", kReal, "alpha of BLX-alpha"},
    {Setting::UndxSd, "SD", kReal, "standard deviation of UNDX"},
    {Setting::UniformMutationSize, "STEP", kReal, "largest step of uniform mutation"},
    {Setting::NormalMutationSd, "SD", kReal, "standard deviation of normal mutation"},
};


// Help lines are kept within this many columns.
constexpr std::size_t kHelpWidth = 80;

// Words of `text` in lines of at most `width` columns (a longer word has a
// line of its own). "(default:" stays with the word after it.
std::vector<std::string> Wrap(const std::string& text, std::size_t width) {
  std::vector<std::string> lines;
  std::istringstream words(text);
  std::string word, line, next;
  while (words >> word) {
    if (word == "(default:" && words >> next) word += ' ' + next;
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// --help as a user reads it: every name of an option without CLI11's
// markers, the value as option_text gives it, the description wrapped
// beside it, and the options of a group in the order given.
class HelpFormatter : public CLI::Formatter {
 public:
  explicit HelpFormatter(std::vector<std::string> order) : order_(std::move(order)) { column_width(30); }

  // CLI11 puts two blank lines between groups; one is enough.
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
    std::string text = CLI::Formatter::make_help(app, std::move(name), mode);
    for (std::size_t at; (at = text.find("\n\n\n")) != std::string::npos;) text.erase(at, 1);
    return text;
  }

  std::string make_group(std::string group, bool is_positional,
                         std::vector<const CLI::Option*> opts) const override {
    std::stable_sort(opts.begin(), opts.end(), [this](const CLI::Option* a, const CLI::Option* b) {
      return Rank(a) < Rank(b);
    });
    return CLI::Formatter::make_group(std::move(group), is_positional, std::move(opts));
  }

  std::string make_option_name(const CLI::Option* opt, bool is_positional) const override {
    if (is_positional) return CLI::Formatter::make_option_name(opt, is_positional);
    std::string names;
    for (const std::string& s : opt->get_snames()) names += (names.empty() ? "-" : ", -") + s;
    for (const std::string& l : opt->get_lnames()) names += (names.empty() ? "--" : ", --") + l;
    return names;
  }

  std::string make_option(const CLI::Option* opt, bool is_positional) const override {
    std::string left = "  " + make_option_name(opt, is_positional) + make_option_opts(opt);
    const std::vector<std::string> lines = Wrap(make_option_desc(opt), kHelpWidth - column_width_);
    std::string text;
    // A name that leaves fewer than two spaces before the column has its
    // description start on the next line.
    if (left.size() + 2 > column_width_ && !lines.empty()) {
      text = left + '\n';
      left.clear();
    }
    if (lines.empty()) return text + left + '\n';
    for (const std::string& line : lines) {
      text += left + std::string(column_width_ - left.size(), ' ') + line + '\n';
      left.clear();
    }
    return text;
  }

 private:
  std::size_t Rank(const CLI::Option* opt) const {
    return static_cast<std::size_t>(std::find(order_.begin(), order_.end(), opt->get_name()) - order_.begin());
  }

  std::vector<std::string> order_;
};

// The choices of an option, each under its word.
template <typename T>
std::vector<std::pair<std::string, T>> Choices(std::initializer_list<T> values) {
  std::vector<std::pair<std::string, T>> choices;
  for (T value : values) choices.emplace_back(ChoiceWord(value), value);
  return choices;
}

// An option whose value is one of a few words, in any case. The words are
// listed in the order given, and the description ends with the default: the
// word for the value `target` holds now.
template <typename T>
CLI::Option* AddChoice(CLI::App& app, const std::string& name, T& target,
                       const std::vector<std::pair<std::string, T>>& choices, const std::string& help) {
  std::string words, fallback;
  for (const auto& [word, value] : choices) {
    words += (words.empty() ? "" : "|") + word;
    if (value == target && fallback.empty()) fallback = word;
  }
  const std::map<std::string, T> lookup(choices.begin(), choices.end());
  // The words in the message, not the table behind them (a value's number
  // is taken too, as it always was).
  const CLI::Validator checked = CLI::CheckedTransformer(lookup, CLI::ignore_case);
  std::string listed;
  for (std::size_t i = 0; i < choices.size(); ++i)
    listed += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + choices[i].first;
  const CLI::Validator words_only(
      [checked, listed](std::string& text) {
        const std::string given = text;
        if (checked(text).empty()) return std::string();
        return "'" + given + "' is not a choice: use " + listed;
      },
      "");
  return app.add_option(name, target, help + " (default: " + fallback + ")")
      ->transform(words_only)
      ->option_text(words);
}

}  // namespace

std::string FloatText(double value) { return ShortestText(static_cast<float>(value)); }

std::string OptionName(Setting setting) {
  return std::string("--") + SettingOption(setting);
}

std::optional<uint32_t> ParseSeed(const std::string& text) {
  uint64_t value = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size() || value > 0xffffffffull) return std::nullopt;
  return static_cast<uint32_t>(value);
}

void AddRunOptions(CLI::App& app, RunOptions& options) {
  AddChoice(app, "--method", options.panel.method,
            Choices({SearchMethod::GA, SearchMethod::SAHC, SearchMethod::NAHC, SearchMethod::RMHC}),
            "search method: the GA, or the steepest-ascent, next-ascent or random-mutation hill climber")
      ->group(kProblem);
  AddChoice(app, "--function", options.panel.function,
            Choices({FunctionChoice::Input, FunctionChoice::Multimodal1, FunctionChoice::Multimodal2}),
            "function to maximise: the expression of --expr, |sin x| or x |sin x|")
      ->group(kProblem);
  AddChoice(app, "--coding", options.panel.coding,
            Choices({Coding::Binary, Coding::Gray, Coding::Real}),
            "how a chromosome holds x: binary or Gray-coded bits, or a real number")
      ->group(kProblem);
  AddChoice(app, "--selection", options.panel.selection,
            Choices({SelectionMethod::Roulette, SelectionMethod::Tournament, SelectionMethod::Random}),
            "parent selection")
      ->group(kGa);
  AddChoice(app, "--real-crossover", options.panel.blx_crossover, {{"blx", true}, {"undx", false}}, "crossover: BLX-alpha or UNDX")
      ->group(kReal);
  AddChoice(app, "--real-mutation", options.panel.uniform_mutation, {{"uniform", true}, {"normal", false}},
            "mutation: a uniform or a normally distributed step")
      ->group(kReal);

  for (const OptionOfSetting& o : kSettingOptions) {
    std::string& text = options.panel.text(o.setting);
    app.add_option(OptionName(o.setting), text, std::string(o.help) + " (default: " + text + ")")
        ->default_str(text)
        ->allow_extra_args(false)
        ->option_text(o.value)
        ->group(o.group);
  }
  app.add_flag("--elite,!--no-elite", options.panel.elitism,
               std::string("keep the best of each generation (default: ") + (options.panel.elitism ? "on" : "off") + ")")
      ->group(kGa);
  app.add_flag("--sharing,!--no-sharing", options.panel.sharing,
               std::string("fitness sharing (default: ") + (options.panel.sharing ? "on" : "off") + ")")
      ->group(kGa);
  options.seed_option = app.add_option("--seed", options.seed_text, "seed of the run, 0 to 4294967295 (default: the clock, in seconds)")
      ->option_text("N")
      ->group(kProblem);
  options.history_option = app.add_option("--history", options.history_path, "write the history as CSV to FILE")->option_text("FILE")->group(kFiles);
  options.load_option =
      app.add_option("--load", options.load_path,
                     "build the first population from the bit strings in FILE, as the window's Load does "
                     "(\"real\" coding switches to \"gray\")")
          ->option_text("FILE")
          ->group(kFiles);
  options.save_option =
      app.add_option("--save", options.save_path, "write the population's bit strings to FILE at the end, as Save does")
          ->option_text("FILE")
          ->group(kFiles);
}

void SetUpHelp(CLI::App& app) {
  static const std::vector<std::string> kHelpOrder = {
      // Problem
      "--method", "--function", "--expr", "--low", "--high", "--coding", "--bits", "--seed",
      // GA
      "--generations", "--pop", "--crossover", "--mutation", "--selection", "--tournament", "--roulette-a",
      "--roulette-b", "--elite", "--elite-rate", "--sharing", "--sigma",
      // Real coding
      "--real-crossover", "--alpha", "--undx-sd", "--real-mutation", "--uniform-size", "--normal-sd",
      // Climbers, files and output
      "--evals", "--history", "--load", "--save", "--trace", "--trace-steps",
      // Experiments
      "--runs", "--sweep", "--jobs", "--target", "--target-gap", "--optimum", "--summary", "--convergence",
      "--tests", "--ioh", "--shard", "--runs-out", "--quiet",
      // Landscape
      "--landscape", "--landscape-optima"};
  app.formatter(std::make_shared<HelpFormatter>(kHelpOrder));
  app.footer(
      "Examples:\n"
      "  allelon-batch --seed 1 --history history.csv\n"
      "  allelon-batch --seed 1 --coding real --real-crossover undx --sharing\n"
      "  allelon-batch --method sahc --evals 400 --seed 7\n"
      "  allelon-batch --seed 1 --pop 4 --generations 3 --trace trace.jsonl\n"
      "  allelon-batch --runs 100 --sweep selection=roulette,tournament \\\n"
      "      --target-gap 0.5 --summary summary.csv --tests tests.csv\n"
      "  allelon-batch merge --summary summary.csv shard-*.runs\n"
      "  allelon-batch --landscape --bits 12 --landscape-optima optima.csv\n"
      "\n"
      "Exit status: 0 on success; 2 for bad usage or a setting that does not\n"
      "convert or is out of range; 1 when the run ends on an error or a file\n"
      "cannot be read or written.");
}


}  // namespace allelon::cli
