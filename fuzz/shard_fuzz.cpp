// Any bytes as a shard file, read by the merge's own reader with the
// merge's own bounds: it either refuses the file with a std::runtime_error
// naming a line, or gives a plan and runs that keep their promises (each run
// of the plan, in increasing order, its counts within the plan's bounds),
// and that, written out again, read back unchanged. The memory a file can
// make the reader take is what the plan allows a run, never what a count
// claims; -rss_limit_mb catches a reader that trusts one.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>

#include "experiment/shard_file.h"
#include "fuzz_support.h"

namespace {

using allelon::experiment::FormatShard;
using allelon::experiment::ParseShard;
using allelon::experiment::RunRecord;
using allelon::experiment::ShardFile;
using allelon::experiment::ShardReader;

bool SameRecord(const RunRecord& a, const RunRecord& b) {
  auto same_float = [](float x, float y) { return x == y || (x != x && y != y); };
  if (a.config != b.config || a.seed != b.seed || !same_float(a.best_x, b.best_x) ||
      !same_float(a.best_value, b.best_value) || a.evaluations != b.evaluations ||
      a.hit_evaluations != b.hit_evaluations || a.trace.size() != b.trace.size() ||
      a.history_best.size() != b.history_best.size())
    return false;
  for (std::size_t k = 0; k < a.trace.size(); ++k)
    if (a.trace[k].first != b.trace[k].first || !same_float(a.trace[k].second, b.trace[k].second)) return false;
  for (std::size_t k = 0; k < a.history_best.size(); ++k)
    if (!same_float(a.history_best[k], b.history_best[k]) || !same_float(a.history_average[k], b.history_average[k]))
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ShardFile shard;
  try {
    std::stringbuf buffer(text, std::ios::in);
    ShardReader reader(buffer);
    shard.version = reader.version();
    shard.plan = reader.plan();
    int64_t index = 0, last = -1;
    RunRecord record;
    while (reader.Next(index, record)) {
      FUZZ_CHECK(index > last && index < shard.plan.total());
      FUZZ_CHECK(record.config == shard.plan.ConfigOf(index) && record.seed == shard.plan.SeedOf(index));
      FUZZ_CHECK(record.history_best.size() == record.history_average.size());
      FUZZ_CHECK(!record.hit_evaluations || *record.hit_evaluations <= record.evaluations);
      last = index;
      shard.runs.emplace_back(index, record);
    }
  } catch (const std::runtime_error& e) {
    FUZZ_CHECK(std::string(e.what()).rfind("line ", 0) == 0);
    return 0;
  }
  FUZZ_CHECK(!shard.plan.configs.empty() && shard.plan.runs >= 1);
  FUZZ_CHECK(shard.plan.total() > 0);

  // What the reader took, written again, reads back the same.
  const std::string again = FormatShard(shard);
  const ShardFile back = ParseShard(again);
  FUZZ_CHECK(back.version == shard.version);
  FUZZ_CHECK(allelon::experiment::DescribePlan(back.plan) == allelon::experiment::DescribePlan(shard.plan));
  FUZZ_CHECK(back.runs.size() == shard.runs.size());
  for (std::size_t i = 0; i < back.runs.size(); ++i) {
    FUZZ_CHECK(back.runs[i].first == shard.runs[i].first);
    FUZZ_CHECK(SameRecord(back.runs[i].second, shard.runs[i].second));
  }
  FUZZ_CHECK(FormatShard(back) == again);
  return 0;
}
