// The experiment window's set-up as configurations and as an allelon-batch
// command line: for every setting B may change, and in a locale whose decimal
// separator is a comma, the batch runner given the command line makes the
// configurations' runs and summary byte for byte; the words of the command
// line survive a POSIX shell.
#include "experiment/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "experiment/report.h"
#include "test_support.h"

namespace allelon {
namespace {

using testing::Batch;
using testing::ReadAll;

struct Case {
  std::string option;
  char separator;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.option << " with '" << c.separator << "'"; }

std::string Name(const ::testing::TestParamInfo<Case>& info) {
  std::string name = info.param.option + (info.param.separator == ',' ? "_comma" : "_point");
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

// B's value of each numeric setting: one a run can use.
const std::map<std::string, std::string> kNumbers = {
    {"crossover", "0.3"},  {"mutation", "0.05"},   {"pop", "12"},        {"generations", "15"},
    {"bits", "10"},        {"tournament", "3"},    {"elite-rate", "0.2"}, {"roulette-a", "2.5"},
    {"roulette-b", "1.5"}, {"sigma", "3"},         {"evals", "100"},     {"low", "5"},
    {"high", "25"},        {"alpha", "0.25"},      {"undx-sd", "0.3"},   {"uniform-size", "5.5"},
    {"normal-sd", "2"}};

std::string WithSeparator(std::string text, char separator) {
  std::replace(text.begin(), text.end(), '.', separator);
  return text;
}

class CommandLineIdentity : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineIdentity, TheBatchRunnerMakesTheSameRunsAndSummary) {
  const Case& c = GetParam();
  const experiment::SweepableSetting* s = experiment::FindSweepable(c.option);
  ASSERT_NE(s, nullptr);
  experiment::Setup setup;
  PanelSettings& a = setup.a;
  a.text(Setting::Generations) = "10";
  a.text(Setting::PopulationSize) = "10";
  a.decimal_separator = c.separator;
  for (int i = 0; i < kSettingCount; ++i)
    if (static_cast<Setting>(i) != Setting::Expression)
      a.texts[i] = WithSeparator(a.texts[i], c.separator);
  setup.b_option = c.option;
  if (s->text) {
    setup.b_value = WithSeparator(kNumbers.at(c.option), c.separator);
  } else {
    // The word after A's.
    const auto at = std::find(s->words.begin(), s->words.end(), experiment::OptionValue(a, c.option));
    ASSERT_NE(at, s->words.end());
    setup.b_value = s->words[static_cast<std::size_t>(at - s->words.begin() + 1) % s->words.size()];
  }
  setup.runs = 3;
  setup.first_seed = 41;
  setup.target = experiment::TargetKind::Value;
  setup.target_number = 240;
  setup.target_text = "240";

  experiment::Plan plan;
  plan.configs = experiment::Configurations(setup);
  ASSERT_EQ(plan.configs.size(), 2u);
  EXPECT_NE(plan.configs[0].name, plan.configs[1].name);
  for (const experiment::Configuration& config : plan.configs)
    plan.problem_settings.push_back(ReadRunSettings(config.panel).problem);
  plan.runs = setup.runs;
  plan.first_seed = setup.first_seed;
  std::string rows = experiment::RunRowHeader();
  experiment::Report report(plan, false);
  experiment::Run(
      plan, 2, {},
      [&](int64_t, experiment::RunRecord&& r) {
        rows += experiment::RunRow(r);
        report.Add(r);
      },
      {});
  std::ostringstream summary;
  report.WriteSummary(summary);

  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("allelon-command-line-" + Name({GetParam(), 0}) + ".csv");
  std::vector<std::string> args = experiment::CommandLine(setup);
  args.push_back("--summary=" + path.string());
  args.push_back("--quiet");
  const auto batch = Batch(args);
  ASSERT_EQ(batch.code, 0) << batch.err;
  EXPECT_EQ(batch.out, rows);
  EXPECT_EQ(ReadAll(path), summary.str());
  std::filesystem::remove(path);
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const experiment::SweepableSetting& s : experiment::SweepableSettings())
    for (char separator : {'.', ','}) cases.push_back({s.option, separator});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EverySetting, CommandLineIdentity, ::testing::ValuesIn(AllCases()), Name);

// What a POSIX shell makes of the quoted words: the words themselves.
TEST(ShellQuote, WordsSurviveTheShell) {
  const std::vector<std::string> words = {"plain", "--low=10", "", "a b", "it's", "'", "-(x-12)*(x-12)*sin(x+2)-10",
                                          "$HOME", "`id`", "back\\slash", "tab\there", "new\nline", "semi;colon&"};
  std::string command = "printf '[%s]'";
  std::string expected;
  for (const std::string& w : words) {
    command += " " + experiment::ShellQuote(w);
    expected += "[" + w + "]";
  }
  FILE* shell = popen(command.c_str(), "r");
  ASSERT_NE(shell, nullptr);
  std::string got;
  char buffer[256];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, shell)) > 0;) got.append(buffer, n);
  EXPECT_EQ(pclose(shell), 0);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(experiment::ShellQuote("--runs=100"), "--runs=100");  // nothing to quote
}

}  // namespace
}  // namespace allelon
