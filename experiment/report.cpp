#include "experiment/report.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/format.h"
#include "experiment/statistics.h"

namespace allelon::experiment {

namespace {



// A configuration's name as one CSV field.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string NumberText(double value) { return ShortestText(value); }
std::string NumberText(float value) { return ShortestText(value); }

std::string RunRowHeader() {
  return "config,seed,best_x,best_value,evaluations,hit_evaluations,found_x,found_value,found_evaluations\n";
}

std::string RunRow(const RunRecord& r) {
  return std::to_string(r.config) + ',' + std::to_string(r.seed) + ',' + NumberText(r.best_x) + ',' +
         NumberText(r.best_value) + ',' + std::to_string(r.evaluations) + ',' +
         (r.hit_evaluations ? std::to_string(*r.hit_evaluations) : std::string()) + ',' + NumberText(r.found_x) +
         ',' + NumberText(r.found_value) + ',' + std::to_string(r.found_evaluations) + '\n';
}

Report::Report(const Plan& plan, bool convergence)
    : plan_(plan), convergence_(convergence), configs_(plan.configs.size()) {}

int64_t Report::EvaluationsAt(std::size_t config, std::size_t k) const {
  // A GA's point k is generation k, made after the first population and
  // k + 1 generations; a climber's comes after the first population and
  // k x PopSize of its own evaluations.
  const ProblemSettings& p = plan_.problem_settings[config];
  const int64_t pop = p.population_size, steps = static_cast<int64_t>(k) + (p.method == SearchMethod::GA ? 2 : 1);
  return pop * steps;
}

void Report::Add(const RunRecord& r) {
  const std::size_t i = static_cast<std::size_t>(r.config);
  PerConfig& c = configs_[i];
  c.best.push_back(r.best_value);
  c.found.push_back(r.found_value);
  const std::optional<double>& target = plan_.configs[i].target;
  const bool success = target && r.found_value >= *target;
  c.successes += success ? 1 : 0;
  c.effort.push_back({success, success ? r.hit_evaluations.value_or(r.evaluations) : 0, r.evaluations});
  c.max_evaluations = std::max(c.max_evaluations, r.evaluations);
  if (!convergence_) return;
  if (c.found_at.size() < r.history_average.size()) {
    c.found_at.resize(r.history_average.size());
    c.history_average.resize(r.history_average.size());
  }
  for (std::size_t k = 0; k < r.history_average.size(); ++k) {
    // The quartiles are of f, the best found so far: never of a fitness
    // (with sharing the history's best line is the shared fitness).
    c.found_at[k].push_back(FoundAfter(r.trace, std::min(EvaluationsAt(i, k), r.evaluations)));
    if (!std::isnan(r.history_average[k])) c.history_average[k].push_back(r.history_average[k]);
  }
}

void Report::WriteSummary(std::ostream& out) const {
  out << "config,name,runs,successes,success_rate,success_low,success_high,best_mean,best_sd,best_min,best_q1,"
         "best_median,best_q3,best_max,ert,found_mean,found_sd,found_min,found_q1,found_median,found_q3,found_max\n";
  for (std::size_t i = 0; i < configs_.size(); ++i) {
    const PerConfig& c = configs_[i];
    const Configuration& config = plan_.configs[i];
    const int64_t n = static_cast<int64_t>(c.best.size());
    const stats::Summary s = stats::Summarize(c.best);
    out << i << ',' << CsvField(config.name) << ',' << n << ',';
    if (config.target) {
      const stats::Interval w = stats::WilsonInterval(c.successes, n);
      out << c.successes << ',' << NumberText(n > 0 ? static_cast<double>(c.successes) / n : std::nan("")) << ','
          << NumberText(w.lower) << ',' << NumberText(w.upper) << ',';
    } else {
      out << ",,,,";
    }
    out << NumberText(s.mean) << ',' << NumberText(s.sd) << ',' << NumberText(s.min) << ',' << NumberText(s.q1)
        << ',' << NumberText(s.median) << ',' << NumberText(s.q3) << ',' << NumberText(s.max) << ',';
    if (config.target) {
      if (const std::optional<double> ert = stats::ExpectedRunningTime(c.effort)) out << NumberText(*ert);
    }
    const stats::Summary f = stats::Summarize(c.found);
    out << ',' << NumberText(f.mean) << ',' << NumberText(f.sd) << ',' << NumberText(f.min) << ','
        << NumberText(f.q1) << ',' << NumberText(f.median) << ',' << NumberText(f.q3) << ',' << NumberText(f.max);
    out << '\n';
  }
}

void Report::WriteConvergence(std::ostream& out) const {
  out << "config,step,evaluations,found_q1,found_median,found_q3,average_median\n";
  auto row = [&](std::size_t config, std::size_t step, int64_t evaluations, const std::vector<double>& found,
                 const std::vector<double>& average) {
    const stats::Summary b = stats::Summarize(found);
    out << config << ',' << step << ',' << evaluations << ',' << NumberText(b.q1) << ',' << NumberText(b.median)
        << ',' << NumberText(b.q3) << ',';
    if (!average.empty()) out << NumberText(stats::Summarize(average).median);
    out << '\n';
  };
  for (std::size_t i = 0; i < configs_.size(); ++i) {
    const PerConfig& c = configs_[i];
    int64_t last = 0;
    for (std::size_t k = 0; k < c.found_at.size(); ++k) {
      // Never past the evaluations the runs made.
      last = std::min(EvaluationsAt(i, k), c.max_evaluations);
      row(i, k, last, std::vector<double>(c.found_at[k].begin(), c.found_at[k].end()),
          std::vector<double>(c.history_average[k].begin(), c.history_average[k].end()));
    }
    // A climber whose history ends before its last evaluation: one more
    // row, at the runs' end, with the best found by then.
    if (!c.found_at.empty() && last < c.max_evaluations) row(i, c.found_at.size(), c.max_evaluations, c.found, {});
  }
}

void Report::WriteTests(std::ostream& out) const {
  out << "config_a,config_b,test,statistic,p_value,p_holm\n";
  struct Row {
    std::size_t a, b;
    const char* test;
    stats::TestResult result;
  };
  std::vector<Row> mann_whitney, fisher;
  const bool with_target = std::any_of(plan_.configs.begin(), plan_.configs.end(),
                                       [](const Configuration& c) { return c.target.has_value(); });
  for (std::size_t a = 0; a < configs_.size(); ++a) {
    for (std::size_t b = a + 1; b < configs_.size(); ++b) {
      mann_whitney.push_back({a, b, "mann-whitney", stats::MannWhitneyU(configs_[a].best, configs_[b].best)});
      if (with_target) {
        fisher.push_back({a, b, "fisher",
                          stats::FisherExact(configs_[a].successes, static_cast<int64_t>(configs_[a].best.size()),
                                             configs_[b].successes, static_cast<int64_t>(configs_[b].best.size()))});
      }
    }
  }
  // Holm's correction across the pairs, for each test on its own.
  for (const std::vector<Row>* rows : {&mann_whitney, &fisher}) {
    std::vector<double> p;
    for (const Row& r : *rows) p.push_back(r.result.p_value);
    const std::vector<double> holm = stats::HolmAdjust(p);
    for (std::size_t k = 0; k < rows->size(); ++k) {
      const Row& r = (*rows)[k];
      out << r.a << ',' << r.b << ',' << r.test << ',' << NumberText(r.result.statistic) << ','
          << NumberText(r.result.p_value) << ',' << NumberText(holm[k]) << '\n';
    }
  }
}

}  // namespace allelon::experiment
