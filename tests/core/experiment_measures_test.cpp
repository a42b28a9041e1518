// What an experiment's figures are computed from: the best found over every
// evaluation, hitting times counted evaluation by evaluation (the first
// population's included), IOHprofiler files that say the same as the tables,
// convergence rows within the runs' evaluations, means with infinities, and
// the note on a climber's budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "experiment/experiment.h"
#include "experiment/statistics.h"
#include "ioh_reader.h"
#include "test_support.h"

namespace allelon {
namespace {

using testing::Batch;
using testing::BatchResult;
using testing::Lines;
using testing::ReadAll;

// A CSV table (no quoted fields here), each row by column name.
std::vector<std::map<std::string, std::string>> Table(const std::string& text) {
  std::vector<std::map<std::string, std::string>> rows;
  const std::vector<std::string> lines = Lines(text);
  if (lines.empty()) return rows;
  auto fields = [](const std::string& line) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, ',')) out.push_back(field);
    if (!line.empty() && line.back() == ',') out.emplace_back();
    return out;
  };
  const std::vector<std::string> header = fields(lines[0]);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> f = fields(lines[i]);
    EXPECT_EQ(f.size(), header.size()) << lines[i];
    std::map<std::string, std::string> row;
    for (std::size_t k = 0; k < header.size() && k < f.size(); ++k) row[header[k]] = f[k];
    rows.push_back(row);
  }
  return rows;
}

double Number(const std::string& text) { return testing::AsNumeric(text); }
float Single(const std::string& text) { return std::strtof(text.c_str(), nullptr); }

struct Experiment {
  const char* name;
  std::vector<std::string> args;
};

class Invariants : public testing::ScratchFolderTest, public ::testing::WithParamInterface<Experiment> {
 protected:
  Invariants() : ScratchFolderTest("allelon-measures") {}
};

constexpr double kTarget = 240;

// Every run of the experiment, its row, its IOH block and JSON entry, and the
// configuration's summary and convergence rows agree.
TEST_P(Invariants, HoldOnEveryRun) {
  std::vector<std::string> args = GetParam().args;
  const std::string summary = (dir_ / "summary.csv").string(), convergence = (dir_ / "convergence.csv").string();
  const std::string ioh = (dir_ / "ioh").string();
  for (const char* a : {"--runs", "8", "--seed", "3", "--target", "240", "--summary", summary.c_str(),
                               "--convergence", convergence.c_str(), "--ioh", ioh.c_str()})
    args.push_back(a);
  const BatchResult r = Batch(args);
  ASSERT_EQ(r.code, 0) << r.err;
  const auto rows = Table(r.out);
  ASSERT_EQ(rows.size(), 8u);
  const auto files = testing::ReadIohFolder(ioh);
  ASSERT_EQ(files.size(), 1u);
  const auto& blocks = files[0].runs;
  ASSERT_EQ(blocks.size(), rows.size());

  int64_t successes = 0, effort = 0, fewest = std::numeric_limits<int64_t>::max();
  double lowest_first = INFINITY, highest_found = -INFINITY;
  std::vector<double> found;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    SCOPED_TRACE("seed " + row.at("seed"));
    const float value = Single(row.at("found_value"));
    const int64_t evaluations = std::stoll(row.at("evaluations"));
    const int64_t found_at = std::stoll(row.at("found_evaluations"));
    // A hit exactly when the best found reaches the target, no later than
    // the evaluation that found it.
    EXPECT_EQ(!row.at("hit_evaluations").empty(), value >= kTarget);
    if (!row.at("hit_evaluations").empty()) {
      const int64_t hit = std::stoll(row.at("hit_evaluations"));
      EXPECT_GE(hit, 1);
      EXPECT_LE(hit, found_at);
      ++successes;
      effort += hit;
    } else {
      effort += evaluations;
    }
    EXPECT_GE(found_at, 1);
    EXPECT_LE(found_at, evaluations);
    EXPECT_GE(value, Single(row.at("best_value"))) << "the last best is one of the points evaluated";
    found.push_back(value);
    fewest = std::min(fewest, evaluations);

    // The .dat block: evaluation 1 first, improvements in order, the last
    // evaluation last; its maximum is the best found, written as the CSV
    // writes it (the shortest text of the single).
    const testing::IohRunRead& b = blocks[i];
    EXPECT_EQ(b.seed, Number(row.at("seed")));
    ASSERT_FALSE(b.evaluations.empty());
    EXPECT_EQ(b.evaluations.front(), 1);
    EXPECT_EQ(b.evaluations.back(), evaluations);
    for (std::size_t k = 1; k < b.evaluations.size(); ++k) {
      EXPECT_LT(b.evaluations[k - 1], b.evaluations[k]);
      // Each line an improvement, but the last evaluation's, which may repeat it.
      if (std::isnan(b.raw_y[k - 1])) continue;
      if (k + 1 < b.evaluations.size()) {
        EXPECT_LT(b.raw_y[k - 1], b.raw_y[k]);
      } else {
        EXPECT_LE(b.raw_y[k - 1], b.raw_y[k]);
      }
    }
    const auto top = std::max_element(b.raw_y.begin(), b.raw_y.end());
    EXPECT_EQ(static_cast<float>(*top), value);
    EXPECT_EQ(b.y_text[static_cast<std::size_t>(top - b.raw_y.begin())], row.at("found_value"));
    EXPECT_EQ(b.evaluations[static_cast<std::size_t>(top - b.raw_y.begin())], found_at);
    // The first line at the target is the hitting time.
    const auto at_target = std::find_if(b.raw_y.begin(), b.raw_y.end(), [](double y) { return y >= kTarget; });
    if (at_target != b.raw_y.end()) {
      EXPECT_EQ(b.evaluations[static_cast<std::size_t>(at_target - b.raw_y.begin())], Number(row.at("hit_evaluations")));
    }
    // The JSON's best is the last improvement's point.
    EXPECT_EQ(b.evals, evaluations);
    EXPECT_EQ(b.best_evals, found_at);
    EXPECT_EQ(static_cast<float>(b.best_y), value);
    EXPECT_EQ(static_cast<float>(b.best_x), Single(row.at("found_x")));
    lowest_first = std::min(lowest_first, b.raw_y.front());
    highest_found = std::max(highest_found, static_cast<double>(value));
  }

  // The summary: successes and ERT from the hits, found_* from found_value.
  const auto s = Table(ReadAll(summary));
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(std::stoll(s[0].at("successes")), successes);
  if (successes > 0) {
    EXPECT_DOUBLE_EQ(Number(s[0].at("ert")), static_cast<double>(effort) / successes);
  }
  EXPECT_EQ(Number(s[0].at("found_max")), *std::max_element(found.begin(), found.end()));
  EXPECT_EQ(Number(s[0].at("found_min")), *std::min_element(found.begin(), found.end()));

  // The convergence: within the runs' evaluations, the best found so far of
  // f (monotone, between the first values and the best found), ending at
  // the quartiles of found_value.
  const auto c = Table(ReadAll(convergence));
  ASSERT_FALSE(c.empty());
  for (std::size_t k = 0; k < c.size(); ++k) {
    SCOPED_TRACE("step " + c[k].at("step"));
    for (const char* q : {"found_q1", "found_median", "found_q3"}) {
      const double v = Number(c[k].at(q));
      EXPECT_GE(v, lowest_first);
      EXPECT_LE(v, highest_found);
      if (k > 0) {
        EXPECT_GE(v, Number(c[k - 1].at(q)));
        EXPECT_GE(Number(c[k].at("evaluations")), Number(c[k - 1].at("evaluations")));
      }
    }
  }
  EXPECT_EQ(std::stoll(c.back().at("evaluations")), fewest);
  for (const char* q : {"found_q1", "found_median", "found_q3"}) EXPECT_EQ(c.back().at(q), s[0].at(q)) << q;
}

INSTANTIATE_TEST_SUITE_P(
    Experiments, Invariants,
    ::testing::Values(Experiment{"mutation", {"--mutation", "0.5", "--pop", "10", "--generations", "20"}},
                      Experiment{"no_elite", {"--no-elite", "--pop", "10", "--generations", "20"}},
                      Experiment{"sharing", {"--sharing", "--generations", "3", "--pop", "12"}},
                      Experiment{"one_generation", {"--generations", "1", "--pop", "10"}},
                      Experiment{"sahc", {"--method", "sahc", "--evals", "100", "--bits", "8"}},
                      Experiment{"nahc", {"--method", "nahc", "--evals", "100"}},
                      Experiment{"rmhc", {"--method", "rmhc", "--evals", "100"}},
                      Experiment{"real", {"--coding", "real", "--generations", "15", "--pop", "10"}}),
    [](const ::testing::TestParamInfo<Experiment>& info) { return std::string(info.param.name); });

class Measures : public testing::ScratchFolderTest {
 protected:
  Measures() : ScratchFolderTest("allelon-measures") {}
};

// A first population of all 256 strings of 8 bits: the optimum is row 231,
// found at evaluation 231 by every run, before any generation.
TEST_F(Measures, HittingTimeIsTheEvaluationThatReachedTheTarget) {
  std::string strings;
  for (int i = 0; i < 256; ++i) {
    for (int b = 7; b >= 0; --b) strings += ((i >> b) & 1) != 0 ? '1' : '0';
    strings += '\n';
  }
  testing::WriteAll(dir_ / "all256.txt", strings);
  const std::string summary = (dir_ / "summary.csv").string(), ioh = (dir_ / "ioh").string();
  const BatchResult r = Batch({"--runs", "3", "--load", (dir_ / "all256.txt").string(), "--pop", "256",
                               "--generations", "2", "--target-gap", "0", "--summary", summary, "--ioh", ioh});
  ASSERT_EQ(r.code, 0) << r.err;
  for (const auto& row : Table(r.out)) {
    EXPECT_EQ(row.at("hit_evaluations"), "231");
    EXPECT_EQ(row.at("found_evaluations"), "231");
    EXPECT_EQ(row.at("evaluations"), "768");
  }
  EXPECT_EQ(Table(ReadAll(summary))[0].at("ert"), "231");
  // f* as the single it is: IOHanalyzer's 15-digit target of it is met.
  const auto files = testing::ReadIohFolder(ioh);
  ASSERT_EQ(files.size(), 1u);
  for (const auto& run : files[0].runs) {
    const auto at = std::find(run.evaluations.begin(), run.evaluations.end(), 231.0);
    ASSERT_NE(at, run.evaluations.end());
    EXPECT_EQ(run.y_text[static_cast<std::size_t>(at - run.evaluations.begin())], "243.05501");
  }
}

TEST_F(Measures, MeansFollowTheInfinities) {
  const double inf = INFINITY;
  struct Case {
    std::vector<double> values;
    double mean;
  };
  const Case cases[] = {{{inf, 1}, inf}, {{1, -inf}, -inf}, {{inf, -inf}, NAN}, {{inf, inf, 2}, inf}, {{1, 2}, 1.5}};
  for (const Case& c : cases) {
    const double m = stats::Mean(c.values);
    if (std::isnan(c.mean)) {
      EXPECT_TRUE(std::isnan(m)) << m;
    } else {
      EXPECT_EQ(m, c.mean);
    }
  }
  // Quartiles beside an infinity, as R's quantile(type = 7) gives them.
  const std::vector<double> sorted = {1, 2, inf, inf, inf, inf};
  EXPECT_EQ(stats::Quantile(sorted, 0.25), inf);
  EXPECT_EQ(stats::Quantile(sorted, 0.5), inf);
  EXPECT_EQ(stats::Quantile(std::vector<double>{1, inf}, 0.75), inf);
  EXPECT_EQ(stats::Quantile(std::vector<double>{1, 2}, 0.75), 1.75);

  // Runs that reach inf beside runs that do not: the summary's means are
  // inf, not nan.
  const std::string summary = (dir_ / "summary.csv").string();
  const BatchResult r = Batch({"--expr", "1/(x-20)", "--low", "0", "--high", "256", "--bits", "8", "--generations",
                               "30", "--pop", "40", "--runs", "6", "--target", "1e30", "--summary", summary});
  ASSERT_EQ(r.code, 0) << r.err;
  int infinite = 0;
  for (const auto& row : Table(r.out)) infinite += row.at("best_value") == "inf" ? 1 : 0;
  ASSERT_GT(infinite, 0);
  ASSERT_LT(infinite, 6);
  const auto s = Table(ReadAll(summary));
  EXPECT_EQ(s[0].at("best_mean"), "inf");
  EXPECT_EQ(s[0].at("found_mean"), "inf");
}

// The evaluations a climber makes with its budget, as the runs make them,
// and the note said once per configuration where they are not the budget.
TEST(ClimberBudget, RunsMakeWhatItSaysAndTheNoteSaysSo) {
  struct Case {
    const char* method;
    int budget, bits;
  };
  const Case cases[] = {{"sahc", 100, 8}, {"sahc", 96, 8}, {"sahc", 1, 8}, {"sahc", 10, 4},
                        {"sahc", 7, 3},   {"sahc", 9, 5},  {"nahc", 100, 8}, {"rmhc", 37, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.budget) + " " + std::to_string(c.bits));
    const BatchResult r = Batch({"--method", c.method, "--evals", std::to_string(c.budget), "--bits",
                                 std::to_string(c.bits), "--pop", "5", "--runs", "2"});
    ASSERT_EQ(r.code, 0) << r.err;
    const SearchMethod method = std::string(c.method) == "sahc" ? SearchMethod::SAHC
                                : std::string(c.method) == "nahc" ? SearchMethod::NAHC
                                                                  : SearchMethod::RMHC;
    const int64_t climbs = experiment::ClimbingEvaluations(method, c.budget, c.bits);
    for (const auto& row : Table(r.out)) EXPECT_EQ(std::stoll(row.at("evaluations")), climbs + 5);
    EXPECT_EQ(r.err.find("note") != std::string::npos, climbs != c.budget) << r.err;
  }
  EXPECT_EQ(experiment::ClimbingEvaluations(SearchMethod::SAHC, 100, 8), 504);

  // Once per configuration that needs it.
  const BatchResult r = Batch({"--method", "sahc", "--evals", "100", "--sweep", "bits=8,7,4", "--runs", "3"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Lines(r.err).size(), 2u) << r.err;
  EXPECT_NE(r.err.find("configuration 0 (bits=8): --method sahc with --evals 100 and --bits 8 climbs 504 evaluations"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("configuration 1 (bits=7)"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("configuration 2"), std::string::npos) << r.err;  // 100 is a multiple of 4
}

}  // namespace
}  // namespace allelon
