// Experiments through the batch runner, in-process: each run is the single
// run of its seed, the output does not depend on the number of threads, the
// merge of shards is the whole experiment, and bad input gets its message.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ioh_reader.h"
#include "test_support.h"

namespace allelon {
namespace {

using testing::Batch;
using testing::BatchResult;
using testing::Lines;
using testing::ReadAll;


std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, ',')) fields.push_back(field);
  if (!line.empty() && line.back() == ',') fields.emplace_back();
  return fields;
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each experiment's run rows hold what the single run of that seed prints.
class IdentityWithSingleRuns : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(IdentityWithSingleRuns, EachRowIsTheSingleRunOfItsSeed) {
  const std::vector<std::string> settings = GetParam();
  std::vector<std::vector<std::string>> singles;
  for (int k = 0; k < 4; ++k) {
    const BatchResult single = Batch(Concat(settings, {"--seed", std::to_string(11 + k)}));
    ASSERT_EQ(single.code, 0) << single.err;
    singles.push_back(Fields(Lines(single.out)[1]));
  }
  // One thread runs every seed after another; two share them out.
  for (const char* jobs : {"1", "2"}) {
    const BatchResult experiment = Batch(Concat(settings, {"--runs", "4", "--seed", "11", "--jobs", jobs}));
    ASSERT_EQ(experiment.code, 0) << experiment.err;
    const std::vector<std::string> rows = Lines(experiment.out);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], "config,seed,best_x,best_value,evaluations,hit_evaluations,found_x,found_value,found_evaluations");
    for (int k = 0; k < 4; ++k) {
      const std::string seed = std::to_string(11 + k);
      const std::vector<std::string> row = Fields(rows[1 + k]);
      ASSERT_EQ(row.size(), 9u) << rows[1 + k];
      EXPECT_EQ(row[0], "0");
      EXPECT_EQ(row[1], seed);
      EXPECT_EQ(row[2], singles[k][1]) << "best_x, seed " << seed << ", jobs " << jobs;
      EXPECT_EQ(row[3], singles[k][2]) << "best_value, seed " << seed << ", jobs " << jobs;
      EXPECT_EQ(row[5], "");  // no target
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, IdentityWithSingleRuns,
    ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"--selection", "tournament", "--sharing"},
                      std::vector<std::string>{"--coding", "real", "--real-crossover", "undx", "--generations", "40"},
                      // Normal mutation can end a run with a normal deviate kept for later.
                      std::vector<std::string>{"--coding", "real", "--real-mutation", "normal", "--mutation", "0.05",
                                               "--generations", "40"},
                      std::vector<std::string>{"--method", "sahc", "--evals", "300"},
                      std::vector<std::string>{"--method", "nahc", "--evals", "250", "--pop", "7"},
                      std::vector<std::string>{"--method", "rmhc", "--coding", "gray"}));

// What a run is charged: PopSize for the first population, then PopSize per
// generation for the GA, the evaluations it made for a climber.
TEST(ExperimentTest, EvaluationsAreWhatTheRunWasCharged) {
  struct Case {
    std::vector<std::string> args;
    std::string evaluations;
  };
  const Case cases[] = {
      {{"--generations", "50", "--pop", "20"}, "1020"},
      {{"--method", "nahc", "--evals", "123"}, "153"},
      {{"--method", "rmhc", "--evals", "77"}, "107"},
      {{"--method", "sahc", "--evals", "400", "--bits", "8"}, "430"},
  };
  for (const Case& c : cases) {
    const BatchResult r = Batch(Concat(c.args, {"--runs", "2"}));
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> rows = Lines(r.out);
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(Fields(rows[i])[4], c.evaluations) << c.args[0];
  }
}

// With a target every run that reaches it has a hit count no larger than
// its evaluations; a target below every value is hit at the first evaluation.
TEST(ExperimentTest, HitEvaluations) {
  BatchResult r = Batch({"--runs", "5", "--target", "-1e30", "--pop", "10"});
  ASSERT_EQ(r.code, 0) << r.err;
  for (std::size_t i = 1; i < Lines(r.out).size(); ++i) EXPECT_EQ(Fields(Lines(r.out)[i])[5], "1");
  r = Batch({"--runs", "5", "--target", "1e30"});
  ASSERT_EQ(r.code, 0) << r.err;
  for (std::size_t i = 1; i < Lines(r.out).size(); ++i) EXPECT_EQ(Fields(Lines(r.out)[i])[5], "");
  r = Batch({"--runs", "20", "--target", "240", "--seed", "3"});
  ASSERT_EQ(r.code, 0) << r.err;
  int hits = 0;
  for (std::size_t i = 1; i < Lines(r.out).size(); ++i) {
    const std::vector<std::string> f = Fields(Lines(r.out)[i]);
    if (f[5].empty()) {
      EXPECT_LT(std::stod(f[7]), 240.0);
      continue;
    }
    ++hits;
    EXPECT_LE(std::stoll(f[5]), std::stoll(f[4]));
    EXPECT_LE(std::stoll(f[5]), std::stoll(f[8]));
  }
  EXPECT_GT(hits, 0);
}

class ExperimentFiles : public testing::ScratchFolderTest {
 protected:
  ExperimentFiles() : ScratchFolderTest("allelon-experiment") {}
  std::string P(const std::string& name) const { return (dir_ / name).string(); }

  // Every output of an experiment: its stdout and each file, by name.
  std::map<std::string, std::string> Outputs(const std::string& tag, const BatchResult& r) {
    std::map<std::string, std::string> all{{"stdout", r.out}};
    for (const char* name : {"summary.csv", "convergence.csv", "tests.csv"}) all[name] = ReadAll(P(tag + name));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(P(tag + "ioh")))
      if (entry.is_regular_file())
        all["ioh/" + std::filesystem::relative(entry.path(), P(tag + "ioh")).string()] = ReadAll(entry.path());
    // IOHanalyzer reads the folder: a block per run, each at evaluation 1
    // first, the JSON's best the block's maximum.
    std::size_t runs = 0;
    for (const testing::IohFileRead& file : testing::ReadIohFolder(P(tag + "ioh"))) {
      for (const testing::IohRunRead& run : file.runs) {
        EXPECT_EQ(run.evaluations.front(), 1) << file.json;
        EXPECT_EQ(run.evaluations.back(), run.evals) << file.json;
        EXPECT_EQ(*std::max_element(run.raw_y.begin(), run.raw_y.end()), run.best_y) << file.json;
        ++runs;
      }
    }
    EXPECT_EQ(runs + 1, Lines(r.out).size());
    return all;
  }
  std::vector<std::string> OutputArgs(const std::string& tag) {
    return {"--summary", P(tag + "summary.csv"), "--convergence", P(tag + "convergence.csv"),
            "--tests",   P(tag + "tests.csv"),   "--ioh",         P(tag + "ioh")};
  }
};

const std::vector<std::string> kSweep = {"--runs", "6", "--seed", "5", "--generations", "30",
                                         "--sweep", "selection=roulette,tournament", "--sweep", "pop=10,21",
                                         "--target", "240"};

// The same bytes on one thread, two and three.
TEST_F(ExperimentFiles, OutputsDoNotDependOnTheNumberOfThreads) {
  std::map<std::string, std::string> first;
  for (const char* jobs : {"1", "2", "3"}) {
    const std::string tag = std::string("j") + jobs + "-";
    const BatchResult r = Batch(Concat(Concat(kSweep, {"--jobs", jobs}), OutputArgs(tag)));
    ASSERT_EQ(r.code, 0) << r.err;
    const auto outputs = Outputs(tag, r);
    if (first.empty()) {
      first = outputs;
      continue;
    }
    EXPECT_EQ(outputs, first) << "--jobs " << jobs;
  }
  // Four configurations, the last sweep varying fastest, named by their values.
  const std::vector<std::string> summary = Lines(first["summary.csv"]);
  ASSERT_EQ(summary.size(), 5u);
  EXPECT_EQ(summary[0],
            "config,name,runs,successes,success_rate,success_low,success_high,best_mean,best_sd,best_min,best_q1,"
            "best_median,best_q3,best_max,ert,found_mean,found_sd,found_min,found_q1,found_median,found_q3,found_max");
  EXPECT_EQ(Fields(summary[1])[1], "selection=roulette pop=10");
  EXPECT_EQ(Fields(summary[2])[1], "selection=roulette pop=21");
  EXPECT_EQ(Fields(summary[3])[1], "selection=tournament pop=10");
  EXPECT_EQ(Fields(summary[4])[1], "selection=tournament pop=21");
  EXPECT_EQ(Lines(first["stdout"]).size(), 1u + 4 * 6);
  // 6 pairs, each with both tests.
  EXPECT_EQ(Lines(first["tests.csv"]).size(), 1u + 2 * 6);
  // 30 generations per configuration.
  EXPECT_EQ(Lines(first["convergence.csv"]).size(), 1u + 4 * 30);
}

// A configuration of a sweep is the run with that option given.
TEST_F(ExperimentFiles, ASweptConfigurationIsTheRunWithThatOption) {
  const BatchResult swept = Batch({"--runs", "3", "--sweep", "mutation=0.01,0.2", "--generations", "20"});
  const BatchResult one = Batch({"--runs", "3", "--mutation", "0.2", "--generations", "20"});
  ASSERT_EQ(swept.code, 0) << swept.err;
  ASSERT_EQ(one.code, 0) << one.err;
  const std::vector<std::string> a = Lines(swept.out), b = Lines(one.out);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(a[4 + k].substr(1), b[1 + k].substr(1));  // the same but for the config column
}

// Shards merged give every output of the experiment run whole.
TEST_F(ExperimentFiles, ShardsMergedAreTheWholeExperiment) {
  const BatchResult whole = Batch(Concat(kSweep, OutputArgs("whole-")));
  ASSERT_EQ(whole.code, 0) << whole.err;
  std::vector<std::string> shard_files;
  std::string rows;
  for (int k = 0; k < 3; ++k) {
    const std::string file = P("shard-" + std::to_string(k) + ".runs");
    const BatchResult r = Batch(Concat(kSweep, {"--shard", std::to_string(k) + "/3", "--runs-out", file, "--jobs", "2"}));
    ASSERT_EQ(r.code, 0) << r.err;
    shard_files.push_back(file);
  }
  // In any order of the files.
  const BatchResult merged =
      Batch(Concat(Concat({"merge"}, OutputArgs("merged-")), {shard_files[2], shard_files[0], shard_files[1]}));
  ASSERT_EQ(merged.code, 0) << merged.err;
  EXPECT_EQ(Outputs("merged-", merged), Outputs("whole-", whole));

  // Missing, duplicated or foreign shards are refused, saying which runs.
  BatchResult r = Batch({"merge", shard_files[0], shard_files[1]});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("runs are missing"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("configuration 0 seed 7"), std::string::npos) << r.err;  // run 2 is shard 2's
  r = Batch({"merge", shard_files[0], shard_files[1], shard_files[2], shard_files[1]});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("is in both"), std::string::npos) << r.err;
  const std::string other = P("other.runs");
  ASSERT_EQ(Batch({"--runs", "2", "--runs-out", other}).code, 0);
  r = Batch({"merge", shard_files[0], other});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("different experiments"), std::string::npos) << r.err;
  std::string text = ReadAll(shard_files[0]);
  text.replace(text.find("allelon-batch%201.1"), 19, "allelon-batch%201.0");
  testing::WriteAll(P("old.runs"), text);
  r = Batch({"merge", P("old.runs"), shard_files[1], shard_files[2]});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("1.0"), std::string::npos) << r.err;
  text = ReadAll(shard_files[0]);
  text.replace(0, text.find('\n'), "allelon-runs 1");
  testing::WriteAll(P("earlier.runs"), text);
  r = Batch({"merge", P("earlier.runs"), shard_files[1], shard_files[2]});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("make the shards again"), std::string::npos) << r.err;
  testing::WriteAll(P("junk.runs"), "not runs\n");
  r = Batch({"merge", P("junk.runs")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("junk.runs"), std::string::npos) << r.err;
}

// Bad input: a message naming what to fix, exit status 2, and no run made.
TEST_F(ExperimentFiles, BadInput) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;
  };
  const std::string unwritable = P("no/such/folder/summary.csv");
  const Case cases[] = {
      {{"--runs", "0"}, 2, "--runs: '0'"},
      {{"--runs", "x"}, 2, "--runs: 'x'"},
      {{"--sweep", "colour=red"}, 2, "'colour' is not an option"},
      {{"--sweep", "pop"}, 2, "not NAME=V1,V2"},
      {{"--sweep", "pop=10,,20"}, 2, "empty value"},
      {{"--sweep", "seed=1,2"}, 2, "'seed' is not an option"},
      {{"--sweep", "pop=10,0"}, 2, "configuration 1 (pop=0): --pop"},
      {{"--sweep", "selection=roulette,best"}, 2, "configuration 1 (selection=best): --selection"},
      {{"--sweep", "pop=10", "--sweep", "pop=20"}, 2, "swept twice"},
      {{"--runs", "2", "--shard", "3/3"}, 2, "--shard: K must be from 0 to N - 1"},
      {{"--runs", "2", "--shard", "1of3"}, 2, "--shard: '1of3'"},
      {{"--runs", "2", "--target-gap", "1", "--coding", "real"}, 2, "real coding has no exact optimum"},
      {{"--runs", "2", "--target", "1", "--target-gap", "1"}, 2, "give one of them"},
      {{"--runs", "2", "--history", "h.csv"}, 2, "--history: applies to a single run"},
      {{"--runs", "2", "--summary", unwritable}, 1, "--summary: cannot write"},
  };
  for (const Case& c : cases) {
    const BatchResult r = Batch(c.args);
    EXPECT_EQ(r.code, c.code) << c.args[0] << " " << c.args[1] << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << c.args[0] << " " << c.args[1];
  }
  EXPECT_FALSE(std::filesystem::exists(unwritable));
}

// A run that fails half-way stops the experiment with exit status 1 and says
// which run; the output says it is incomplete.
TEST(ExperimentTest, AFailingRunStopsTheExperiment) {
  // A file to load that cannot be read fails the first run. (An expression
  // that does not compile is refused before any run.)
  const BatchResult r = Batch({"--runs", "3", "--load", "/nonexistent-folder/pop.txt"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("configuration 0, seed 1"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("incomplete"), std::string::npos) << r.err;
}

// The exact optimum: the default problem's grid, and a sweep's per configuration.
TEST(ExperimentTest, Optimum) {
  BatchResult r = Batch({"--optimum", "--expr", "-(x-12.3)^2", "--low", "10", "--high", "30", "--bits", "10"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "x_opt,f_opt,points\n12.3046875,-2.1972657e-05,1024\n");
  r = Batch({"--optimum", "--expr", "x", "--sweep", "bits=1,2"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "config,x_opt,f_opt,points\n0,20,20,2\n1,25,25,4\n");
}

}  // namespace
}  // namespace allelon
