// The runs of one shard of an experiment, as a file a merge reads back:
// the program's version, the experiment's whole plan, and every run with its
// trace and history, numbers written so that they read back exactly. The
// last line counts the runs and holds a CRC-32 of every line before it, so
// a file cut short, joined to another or changed by a single bit is refused.
//
// Both directions go as streams: a shard's runs are written as they are
// made and read back one at a time, so neither side holds a shard's runs in
// memory, and a reader never trusts a size the file states: it reads word by
// word, each word of a bounded length, each count checked against what the
// plan allows before anything is kept.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "experiment/experiment.h"

namespace allelon::experiment {

// The plan as one canonical text: two shards belong to one experiment when
// their plans' texts are equal.
std::string DescribePlan(const Plan& plan);
// One configuration's settings as one line of words.
std::string DescribeConfiguration(const Configuration& config);

// Writes a shard file to `sink` piece by piece: the head (magic line,
// version, plan) at once, each run with Add, in increasing index order, and
// the end line with Finish.
class ShardWriter {
 public:
  ShardWriter(std::function<void(std::string_view)> sink, const std::string& version, const Plan& plan);
  void Add(int64_t index, const RunRecord& record);
  void Finish();

 private:
  void Put(const std::string& text);
  std::function<void(std::string_view)> sink_;
  uint32_t crc_ = 0;
  int64_t count_ = 0;
};

// Reads a shard file from `in`: the constructor reads and checks the head,
// Next one run at a time. Every fault raises std::runtime_error whose text
// starts with the line ("line 7: ..."); the first line is checked before
// anything else is read.
class ShardReader {
 public:
  explicit ShardReader(std::streambuf& in);
  ~ShardReader();
  ShardReader(const ShardReader&) = delete;
  ShardReader& operator=(const ShardReader&) = delete;

  const std::string& version() const;
  const Plan& plan() const;
  // Takes `other`'s head (version and plan) in place of this reader's own,
  // so that many files read side by side hold one plan between them. Raises
  // std::runtime_error if the two heads differ.
  void ShareHeadWith(const ShardReader& other);
  // The next run, in increasing index order; false once the end line has
  // been read and checked (count, checksum, nothing after it).
  bool Next(int64_t& index, RunRecord& record);

 private:
  class Words;
  struct Bounds;
  std::unique_ptr<Words> words_;
  struct Head;
  std::shared_ptr<Head> head_;
  int64_t count_ = 0;
  int64_t last_index_ = -1;
  bool ended_ = false;
};

// A whole shard in memory: for the tests and the fuzz target.
struct ShardFile {
  std::string version;  // e.g. "allelon-batch 1.1"
  Plan plan;
  std::vector<std::pair<int64_t, RunRecord>> runs;  // run index and record
};
std::string FormatShard(const ShardFile& shard);
ShardFile ParseShard(const std::string& text);

}  // namespace allelon::experiment
