// What an experiment writes: its run rows, and the summary, convergence and
// test tables computed from all its runs. The same code serves a whole
// experiment and the merge of its shards, so both write the same bytes.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "experiment/experiment.h"
#include "experiment/statistics.h"

namespace allelon::experiment {

// The shortest text that reads back to the same number; nan, inf, -inf.
std::string NumberText(double value);
std::string NumberText(float value);

// The CSV header of the run rows, and one run's row.
std::string RunRowHeader();
std::string RunRow(const RunRecord& record);

// Collects what the tables need of each run as the runs come in (in any
// order), keeping histories only when a convergence table is wanted.
class Report {
 public:
  Report(const Plan& plan, bool convergence);
  void Add(const RunRecord& record);

  void WriteSummary(std::ostream& out) const;
  void WriteConvergence(std::ostream& out) const;
  void WriteTests(std::ostream& out) const;

 private:
  struct PerConfig {
    std::vector<double> best;   // final best values, in seed order
    std::vector<double> found;  // best values found, in seed order
    int64_t successes = 0;
    std::vector<stats::RunEffort> effort;  // for the expected running time
    int64_t max_evaluations = 0;
    // Per history point, the runs' best found by its evaluations and their
    // average values (in seed order).
    std::vector<std::vector<float>> found_at, history_average;
  };
  // The evaluations by which point `k` of a run's history is made.
  int64_t EvaluationsAt(std::size_t config, std::size_t k) const;
  const Plan& plan_;
  bool convergence_;
  std::vector<PerConfig> configs_;
};

}  // namespace allelon::experiment
