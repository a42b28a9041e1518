// The runs of one shard of an experiment, as a file a merge reads back:
// the program's version, the experiment's whole plan, and every run with its
// trace and history, numbers written so that they read back exactly.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "experiment/experiment.h"

namespace allelon::experiment {

struct ShardFile {
  std::string version;  // e.g. "allelon-batch 1.1"
  Plan plan;
  std::vector<std::pair<int64_t, RunRecord>> runs;  // run index and record
};

// The plan as one canonical text: two shards belong to one experiment when
// their plans' texts are equal.
std::string DescribePlan(const Plan& plan);
// One configuration's settings as one line of words.
std::string DescribeConfiguration(const Configuration& config);

std::string FormatShard(const ShardFile& shard);
// Raises std::runtime_error naming the line that cannot be read.
ShardFile ParseShard(const std::string& text);

}  // namespace allelon::experiment
