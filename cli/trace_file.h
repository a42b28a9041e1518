// --trace FILE: every generation or pass of a run, string by string, as
// JSON Lines (one object a line), written as the run goes into a
// temporary file that takes FILE's place once the run has ended well.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/step_trace.h"
#include "io/bitstring_file.h"

namespace allelon::cli {

// The steps --trace-steps A:B asks for, from 1.
struct TraceSteps {
  int64_t first = 1, last = INT64_MAX;
};
// "A:B" with whole numbers 1 <= A <= B; nothing for any other text.
std::optional<TraceSteps> ParseTraceSteps(const std::string& text);

// One line of the file, its newline included.
std::string GenerationLine(const GenerationTrace& t);
std::string PassLine(const PassTrace& t);

class TraceFile : public StepTraceObserver {
 public:
  // Raises FileError when `path` cannot be written (see io::AtomicFileWriter).
  TraceFile(const std::string& path, TraceSteps steps) : file_(path), steps_(steps) {}

  bool WantsStep(int64_t step) override { return step >= steps_.first && step <= steps_.last && !failed_; }
  void GenerationTraced(const GenerationTrace& t) override { Put(GenerationLine(t)); }
  void PassTraced(const PassTrace& t) override { Put(PassLine(t)); }

  // Puts the file in place; raises FileError (also for a write that failed
  // while the run went, which stops the tracing but not the run).
  void Commit();

 private:
  void Put(const std::string& line);

  io::AtomicFileWriter file_;
  TraceSteps steps_;
  bool failed_ = false;
  std::string failure_;
};

}  // namespace allelon::cli
