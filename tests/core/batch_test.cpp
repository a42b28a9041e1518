// The batch runner, in-process: output, history files and exit statuses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/decoding.h"
#include "test_support.h"

namespace allelon {
namespace {

using testing::Batch;
using testing::BatchResult;
using testing::ReadAll;

std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("allelon_batch_" + std::to_string(::getpid()) + "_" + name)).string();
}

TEST(BatchTest, DefaultRunIsReproducibleAndWritesItsHistory) {
  const std::string h1 = TempPath("h1.csv"), h2 = TempPath("h2.csv");
  const BatchResult a = Batch({"--seed", "1", "--history", h1});
  const BatchResult b = Batch({"--seed", "1", "--history", h2});
  ASSERT_EQ(a.code, 0) << a.err;
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.out.rfind("seed,best_x,best_value\n1,", 0), 0u) << a.out;
  const std::string hist = ReadAll(h1);
  EXPECT_EQ(hist, ReadAll(h2));
  EXPECT_EQ(hist.rfind("generation,best_x,best_value,best_fitness,average\n0,", 0), 0u);
  EXPECT_EQ(std::count(hist.begin(), hist.end(), '\n'), 201);
}

TEST(BatchTest, EveryOperatorRunsReproducibly) {
  const std::vector<std::vector<std::string>> configs = {
      {"--coding", "real", "--real-crossover", "undx", "--real-mutation", "normal", "--selection", "tournament",
       "--sharing"},
      {"--coding", "gray", "--selection", "random", "--no-elite"},
      {"--coding", "real", "--real-crossover", "blx", "--real-mutation", "uniform", "--sharing", "--sigma", "1"},
      {"--function", "multimodal2", "--low", "-20", "--high", "20", "--bits", "16"},
      {"--method", "sahc"},
      {"--method", "nahc", "--evals", "1000", "--pop", "7"},
      {"--method", "rmhc", "--coding", "real"},
  };
  for (auto args : configs) {
    const std::string path = TempPath("ops.csv");
    args.insert(args.end(), {"--seed", "42", "--history", path});
    const BatchResult a = Batch(args);
    const std::string first = ReadAll(path);
    const BatchResult b = Batch(args);
    ASSERT_EQ(a.code, 0) << a.err << args[1];
    EXPECT_EQ(a.out, b.out) << args[1];
    EXPECT_EQ(first, ReadAll(path)) << args[1];
  }
}

TEST(BatchTest, ClimberHistoryHasItsOwnColumnsAndPartialPoint) {
  const std::string path = TempPath("hc.csv");
  ASSERT_EQ(Batch({"--method", "nahc", "--seed", "3", "--history", path}).code, 0);
  const std::string hist = ReadAll(path);
  EXPECT_EQ(hist.rfind("point,best,average\n0,", 0), 0u);
  // The final partial point at 13 has no average.
  const auto last = hist.substr(hist.rfind('\n', hist.size() - 2) + 1);
  EXPECT_EQ(last.rfind("13,", 0), 0u) << last;
  EXPECT_EQ(last.back(), '\n');
  EXPECT_EQ(last[last.size() - 2], ',') << last;
}

// The whole 32-bit range: every x decodes from the true span, so the best
// shown is a point the 8 bits code, and with f = x its value is that x.
TEST(BatchTest, FullIntegerRangeReportsAnEvaluatedBest) {
  const BatchResult r = Batch({"--seed", "1", "--expr", "x", "--low", "-2147483648", "--high", "2147483647"});
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(r.out.rfind("seed,best_x,best_value\n1,", 0), 0u) << r.out;
  std::istringstream line(r.out.substr(r.out.find('\n') + 3));
  float x = 0, value = 0;
  char comma = 0;
  ASSERT_TRUE(line >> x >> comma >> value) << r.out;
  EXPECT_EQ(value, x) << r.out;
  bool coded = false;
  for (int32_t d = 0; d < 256 && !coded; ++d) coded = MapToRange(d, INT32_MIN, INT32_MAX, 8) == x;
  EXPECT_TRUE(coded) << r.out;
  EXPECT_GT(x, 2.0e9f) << r.out;  // the top code is 255/256 of the way up
}

struct BadCase {
  std::vector<std::string> args;
  int code;
  std::string fragment;
};

class BatchErrorTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BatchErrorTest, NamesTheProblem) {
  const BatchResult r = Batch(GetParam().args);
  EXPECT_EQ(r.code, GetParam().code) << r.err;
  EXPECT_NE(r.err.find(GetParam().fragment), std::string::npos) << r.err;
  if (r.code != 0) {
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchErrorTest,
    ::testing::Values(BadCase{{"--pop", "abc"}, 2, "--pop: 'abc' is not a valid integer for the population size"},
                      BadCase{{"--low", "10.5"}, 2, "--low: '10.5' is not a valid integer for the lower end of x"},
                      BadCase{{"--high", "2147483648"}, 2, "--high"}, BadCase{{"--low", "-2147483649"}, 2, "--low"},
                      BadCase{{"--bits", "32"}, 2, "--bits"}, BadCase{{"--pop", "0"}, 2, "at least 1"},
                      BadCase{{"--mutation", "lots"}, 2, "--mutation"},
                      BadCase{{"--roulette-b", "1e12"}, 2, "--roulette-b"},
                      BadCase{{"--seed", "-1"}, 2, "--seed"},
                      // Choices: the message names the option and the text.
                      BadCase{{"--method", "annealing"}, 2, "--method: 'annealing' is not a choice: use ga, sahc, nahc or rmhc"},
                      BadCase{{"--function", "sphere"}, 2, "--function: 'sphere' is not a choice: use "},
                      BadCase{{"--coding", "ternary"}, 2, "--coding: 'ternary' is not a choice: use binary, gray or real"},
                      BadCase{{"--selection", "best"}, 2, "--selection: 'best' is not a choice: use "},
                      BadCase{{"--real-crossover", "sbx"}, 2, "--real-crossover: 'sbx' is not a choice: use "},
                      BadCase{{"--real-mutation", "cauchy"}, 2, "--real-mutation: 'cauchy' is not a choice: use "},
                      BadCase{{"--coding", ""}, 2, "--coding: '' is not a choice: use binary, gray or real"},
                      BadCase{{"--coding"}, 2, "--coding: 1 required"},
                      BadCase{{"--elite=maybe"}, 2, "--elite = maybe"},
                      BadCase{{"--expr", "x+"}, 1, "position"}, BadCase{{"--expr", "X"}, 1, "X"},
                      BadCase{{"--no-such-option"}, 2, "no-such-option"}));

}  // namespace
}  // namespace allelon
