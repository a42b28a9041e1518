// The batch runner's command line: --help as a user reads it, and the
// spellings it accepts.
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_options.h"
#include "experiment/usable_cores.h"
#include "test_support.h"

namespace allelon {
namespace {

using testing::Batch;
using testing::BatchResult;
using testing::Lines;
using testing::ReadAll;


// Runs of blanks and line ends as one space, so wrapped text reads as one line.
std::string OneLine(const std::string& text) {
  std::string flat;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\n';
    if (blank && !flat.empty() && flat.back() == ' ') continue;
    flat += blank ? ' ' : c;
  }
  return flat;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class BatchHelpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const BatchResult r = Batch({"--help"});
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_TRUE(r.err.empty()) << r.err;
    help_ = r.out;
  }

  // The lines of the group under `heading`, up to the blank line after it.
  std::string Group(const std::string& heading) const {
    const std::size_t start = help_.find("\n" + heading + ":\n");
    if (start == std::string::npos) return {};
    return help_.substr(start + 1, help_.find("\n\n", start + 1) - start);
  }

  // An option's entry in `group`: its first line and the description lines
  // under it.
  static std::string Entry(const std::string& group, const std::string& name) {
    for (const char after : {' ', ',', '\n'}) {
      const std::size_t start = group.find("\n  " + name + after);
      if (start == std::string::npos) continue;
      return group.substr(start + 1, group.find("\n  -", start + 1) - start);
    }
    return {};
  }

  std::string help_;
};

TEST_F(BatchHelpTest, ShowsNoParserInternalsAndStaysWithin80Columns) {
  for (const char* internal : {"ENUM", "BOOLEAN", "TEXT", "->", "{false}", "{true}", "OR {"}) {
    EXPECT_EQ(help_.find(internal), std::string::npos) << internal << " in\n" << help_;
  }
  for (const std::string& line : Lines(help_)) EXPECT_LE(line.size(), 80u) << line;
}

// Every option in its group, with its default (the window's) said once.
TEST_F(BatchHelpTest, ListsEachOptionInItsGroupWithItsDefaultOnce) {
  auto box = [](Setting s) { return std::string(DefaultSettingText(s)); };
  const struct {
    const char* group;
    const char* name;
    std::string fallback;  // empty: the option has no default
  } kOptions[] = {
      {"Problem", "--method ga|sahc|nahc|rmhc", "ga"},
      {"Problem", "--function input|multimodal1|multimodal2", "input"},
      {"Problem", "--expr", box(Setting::Expression)},
      {"Problem", "--low", box(Setting::XLow)},
      {"Problem", "--high", box(Setting::XHigh)},
      {"Problem", "--coding binary|gray|real", "binary"},
      {"Problem", "--bits", box(Setting::BitLength)},
      {"Problem", "--seed", "the clock, in seconds"},
      {"GA", "--generations", box(Setting::Generations)},
      {"GA", "--pop", box(Setting::PopulationSize)},
      {"GA", "--crossover", box(Setting::CrossoverRate)},
      {"GA", "--mutation", box(Setting::MutationRate)},
      {"GA", "--selection roulette|tournament|random", "roulette"},
      {"GA", "--tournament", box(Setting::TournamentSize)},
      {"GA", "--roulette-a", box(Setting::RouletteFactor)},
      {"GA", "--roulette-b", box(Setting::RouletteOffset)},
      {"GA", "--elite, --no-elite", "on"},
      {"GA", "--elite-rate", box(Setting::EliteRate)},
      {"GA", "--sharing, --no-sharing", "off"},
      {"GA", "--sigma", box(Setting::SharingRadius)},
      {"Real coding", "--real-crossover blx|undx", "blx"},
      {"Real coding", "--alpha", box(Setting::BlxAlpha)},
      {"Real coding", "--undx-sd", box(Setting::UndxSd)},
      {"Real coding", "--real-mutation uniform|normal", "uniform"},
      {"Real coding", "--uniform-size", box(Setting::UniformMutationSize)},
      {"Real coding", "--normal-sd", box(Setting::NormalMutationSd)},
      {"Climbers", "--evals", box(Setting::EvaluationBudget)},
      {"Files and output", "--history", ""},
      {"Files and output", "--load", ""},
      {"Files and output", "--save", ""},
  };
  for (const auto& o : kOptions) {
    const std::string group = Group(o.group);
    ASSERT_FALSE(group.empty()) << o.group << " missing in\n" << help_;
    const std::string entry = OneLine(Entry(group, o.name));
    ASSERT_FALSE(entry.empty()) << o.name << " not under " << o.group << " in\n" << help_;
    if (o.fallback.empty()) {
      EXPECT_EQ(entry.find("default"), std::string::npos) << entry;
    } else {
      EXPECT_EQ(Count(entry, "(default: "), 1u) << entry;
      EXPECT_NE(entry.find("(default: " + o.fallback + ")"), std::string::npos) << entry;
    }
  }
}

// The examples at the end are command lines that run as they stand (the
// history goes to a scratch file instead).
TEST_F(BatchHelpTest, EndsWithExamplesThatRun) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("allelon_help_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // An example may go on over the next line, after a backslash.
  std::vector<std::string> examples;
  bool continued = false;
  for (const std::string& line : Lines(help_)) {
    if (continued) {
      examples.back() += " " + line;
    } else if (line.rfind("  allelon-batch ", 0) == 0) {
      examples.push_back(line.substr(16));
    } else {
      continue;
    }
    continued = !examples.back().empty() && examples.back().back() == '\\';
    if (continued) examples.back().pop_back();
  }
  int single = 0, experiments = 0, landscapes = 0;
  for (const std::string& example : examples) {
    std::istringstream words(example);
    std::vector<std::string> args;
    bool file_next = false;
    for (std::string w; words >> w;) {
      // Files go to a scratch folder.
      args.push_back(file_next ? (folder / w).string() : w);
      file_next = w == "--history" || w == "--summary" || w == "--tests" || w == "--convergence" ||
                  w == "--landscape-optima" || w == "--trace";
    }
    if (args[0] == "merge") continue;  // needs the shards' files
    const BatchResult r = Batch(args);
    EXPECT_EQ(r.code, 0) << example << "\n" << r.err;
    if (r.out.rfind("seed,best_x,best_value\n", 0) == 0) {
      ++single;
    } else if (r.out.rfind("coding,points,", 0) == 0) {
      ++landscapes;
    } else {
      EXPECT_EQ(r.out.rfind("config,seed,best_x,best_value,evaluations,hit_evaluations,found_x,found_value,"
                            "found_evaluations\n",
                            0),
                0u)
          << example;
      ++experiments;
    }
  }
  std::filesystem::remove_all(folder);
  EXPECT_GE(single, 2) << help_;
  EXPECT_GE(experiments, 1) << help_;
  EXPECT_GE(landscapes, 1) << help_;
}

TEST(BatchVersionTest, PrintsTheVersionAloneAndWins) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"},
                                               std::vector<std::string>{"--version", "--method", "annealing"}}) {
    const BatchResult r = Batch(args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "allelon-batch 1.1\n");
    EXPECT_EQ(r.err, "");
  }
}

// A choice in any case, a choice by its number and the flags' other
// spellings run exactly as the reference spelling does, and make a run other
// than the default one.
struct Spelling {
  std::vector<std::string> args, reference;
};

void PrintTo(const Spelling& s, std::ostream* os) {
  for (const auto& a : s.args) *os << a << ' ';
}

class BatchSpellingTest : public testing::ScratchFolderTest, public ::testing::WithParamInterface<Spelling> {
 protected:
  BatchSpellingTest() : ScratchFolderTest("allelon-spelling") {}

  // What a short run with `args` prints, and its history.
  std::string Run(std::vector<std::string> args) {
    const std::string path = (dir_ / "history.csv").string();
    args.insert(args.end(), {"--seed", "5", "--generations", "4", "--evals", "60", "--history", path});
    const BatchResult r = Batch(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out + ReadAll(path);
  }
};

TEST_P(BatchSpellingTest, RunsAsTheReferenceSpellingDoes) {
  const std::string run = Run(GetParam().args);
  EXPECT_EQ(run, Run(GetParam().reference));
  EXPECT_NE(run, Run({}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchSpellingTest,
    ::testing::Values(Spelling{{"--method", "SAHC"}, {"--method", "sahc"}},
                      Spelling{{"--method", "Nahc"}, {"--method", "nahc"}},
                      Spelling{{"--method", "rmHC"}, {"--method", "rmhc"}},
                      Spelling{{"--method", "3"}, {"--method", "rmhc"}},
                      Spelling{{"--function", "MultiModal1"}, {"--function", "multimodal1"}},
                      Spelling{{"--function", "MULTIMODAL2"}, {"--function", "multimodal2"}},
                      Spelling{{"--coding", "Gray"}, {"--coding", "gray"}},
                      Spelling{{"--coding", "REAL"}, {"--coding", "real"}},
                      Spelling{{"--selection", "Tournament"}, {"--selection", "tournament"}},
                      Spelling{{"--selection", "RANDOM"}, {"--selection", "random"}},
                      Spelling{{"--coding", "real", "--real-crossover", "UNDX"},
                               {"--coding", "real", "--real-crossover", "undx"}},
                      Spelling{{"--coding", "real", "--real-mutation", "Normal"},
                               {"--coding", "real", "--real-mutation", "normal"}},
                      Spelling{{"--no-elite"}, {"--elite=false"}},
                      Spelling{{"--sharing"}, {"--no-sharing=false"}}));

// The default --jobs (and the landscape's threads) is the number of cores the
// process may run on, as `taskset -c 0` or a Slurm allocation leaves them, not
// the number the machine has.
TEST(UsableCoresTest, FollowsTheAffinity) {
  cpu_set_t saved;
  CPU_ZERO(&saved);
  ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(experiment::UsableCores(), CPU_COUNT(&saved));
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const int cores = experiment::UsableCores();
  ASSERT_EQ(::sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(cores, 1);
}

}  // namespace
}  // namespace allelon
