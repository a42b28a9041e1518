// What an experiment and a merge take from outside: option values, a Slurm
// array's variables and shard files. Bad values are refused before any run
// (exit 2, nothing on stdout, no file written); a bad or hostile shard file
// is refused by the real program quickly and in bounded memory (exit 1,
// nothing written), whatever it claims; a good one read back through CR LF
// line ends merges as the file itself; a Slurm array with a step makes the
// shards its tasks are.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <set>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "experiment/shard_file.h"
#include "io/bitstring_file.h"
#include "test_support.h"

extern char** environ;

namespace allelon {
namespace {

namespace fs = std::filesystem;
using testing::Batch;
using testing::BatchResult;
using testing::FolderNames;
using testing::Lines;
using testing::ReadAll;
using testing::WriteAll;

// Sets the Slurm array's variables for one test, and takes them away after.
class SlurmEnvironment {
 public:
  explicit SlurmEnvironment(const std::map<std::string, std::string>& values) {
    for (const char* name : kNames) ::unsetenv(name);
    for (const auto& [name, value] : values) ::setenv(name.c_str(), value.c_str(), 1);
  }
  ~SlurmEnvironment() {
    for (const char* name : kNames) ::unsetenv(name);
  }

 private:
  static constexpr const char* kNames[] = {"SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_MIN", "SLURM_ARRAY_TASK_MAX",
                                           "SLURM_ARRAY_TASK_COUNT", "SLURM_ARRAY_TASK_STEP"};
};

struct BadCase {
  const char* name;
  std::vector<std::string> args;  // "OUT/" stands for the test's folder
  std::string message;
  std::map<std::string, std::string> slurm = {};
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadValueTest : public testing::ScratchFolderTest, public ::testing::WithParamInterface<BadCase> {
 protected:
  BadValueTest() : ScratchFolderTest("allelon-bad-values") {}
};

// Refused with exit status 2 and a message naming the option, before the
// first run (whose header line would be on stdout), writing nothing. Every
// case also names outputs in the test's folder, which must stay empty.
TEST_P(BadValueTest, IsRefusedBeforeAnyRun) {
  const BadCase& c = GetParam();
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(a.rfind("OUT/", 0) == 0 ? (dir_ / a.substr(4)).string() : a);
  if (args.empty() || args[0] != "merge") {
    for (const char* more : {"--generations", "2000", "--pop", "200"}) args.push_back(more);
    const bool experiment = std::find(args.begin(), args.end(), "--runs") != args.end();
    const bool has_output = std::any_of(args.begin(), args.end(), [](const std::string& a) {
      return a == "--summary" || a.rfind("--convergence", 0) == 0;
    });
    if (experiment && !has_output) {
      args.push_back("--convergence");
      args.push_back((dir_ / "convergence.csv").string());
    }
  }
  const SlurmEnvironment slurm(c.slurm);
  const BatchResult r = Batch(args);
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(FolderNames(dir_).empty()) << "a file was written";
}

const std::map<std::string, std::string> kArray = {{"SLURM_ARRAY_TASK_MIN", "0"},
                                                   {"SLURM_ARRAY_TASK_MAX", "2"},
                                                   {"SLURM_ARRAY_TASK_COUNT", "3"}};
std::map<std::string, std::string> Array(std::map<std::string, std::string> values) {
  values.insert(kArray.begin(), kArray.end());  // keeps what is given
  return values;
}

INSTANTIATE_TEST_SUITE_P(
    Values, BadValueTest,
    ::testing::Values(
        BadCase{"EmptySummary", {"--runs", "400", "--summary", ""}, "--summary: an empty file name"},
        BadCase{"EmptyRunsOut", {"--runs", "400", "--runs-out", ""}, "--runs-out: an empty file name"},
        BadCase{"EmptyIoh", {"--runs", "400", "--ioh", ""}, "--ioh: an empty file name"},
        BadCase{"EmptyConvergence", {"--runs", "400", "--convergence", "", "--summary", "OUT/s.csv"},
                "--convergence: an empty file name"},
        BadCase{"EmptyTests", {"--runs", "400", "--tests", ""}, "--tests: an empty file name"},
        BadCase{"EmptyShard", {"--runs", "400", "--shard", ""}, "--shard: an empty value"},
        BadCase{"EmptyRuns", {"--runs", "", "--summary", "OUT/s.csv"}, "--runs: an empty value"},
        BadCase{"EmptyJobs", {"--runs", "400", "--jobs", ""}, "--jobs: an empty value"},
        BadCase{"EmptyJobsOfASingleRun", {"--jobs", "", "--history", "OUT/h.csv"}, "--jobs: an empty value"},
        BadCase{"EmptyTarget", {"--runs", "400", "--target", ""}, "--target: an empty value"},
        BadCase{"EmptyTargetGap", {"--runs", "400", "--target-gap", ""}, "--target-gap: an empty value"},
        BadCase{"EmptySeed", {"--runs", "400", "--seed", ""}, "--seed: an empty value"},
        BadCase{"EmptySeedOfASingleRun", {"--seed", "", "--history", "OUT/h.csv"}, "--seed: an empty value"},
        BadCase{"EmptyHistory", {"--history", ""}, "--history: an empty file name"},
        BadCase{"EmptyMergeSummary", {"merge", "--summary", "", "OUT/none.runs"}, "--summary: an empty file name"},
        BadCase{"EmptyMergeIoh", {"merge", "--ioh", "", "OUT/none.runs"}, "--ioh: an empty file name"},
        BadCase{"EmptyMergeFile", {"merge", "--summary", "OUT/s.csv", ""}, "a file of runs with an empty name"},
        BadCase{"RunsPastInt64", {"--runs", "9223372036854775808"}, "'9223372036854775808' is too large"},
        BadCase{"SlurmIdNotANumber", {"--runs", "400", "--shard", "slurm"}, "SLURM_ARRAY_TASK_ID is 'abc', not a number",
                Array({{"SLURM_ARRAY_TASK_ID", "abc"}})},
        BadCase{"SlurmIdOfInt64Min",
                {"--runs", "400", "--shard", "slurm"},
                "SLURM_ARRAY_TASK_ID is -9223372036854775808, not an array index",
                Array({{"SLURM_ARRAY_TASK_ID", "-9223372036854775808"}})},
        BadCase{"SlurmNotSet", {"--runs", "400", "--shard", "slurm"}, "SLURM_ARRAY_TASK_ID is not set"},
        BadCase{"SlurmSparseArray",  // --array=1,4,10
                {"--runs", "400", "--shard", "slurm"},
                "are not evenly spaced",
                {{"SLURM_ARRAY_TASK_ID", "4"},
                 {"SLURM_ARRAY_TASK_MIN", "1"},
                 {"SLURM_ARRAY_TASK_MAX", "10"},
                 {"SLURM_ARRAY_TASK_COUNT", "3"},
                 {"SLURM_ARRAY_TASK_STEP", "1"}}},
        BadCase{"SlurmTaskOffTheStep",
                {"--runs", "400", "--shard", "slurm"},
                "are not evenly spaced",
                {{"SLURM_ARRAY_TASK_ID", "3"},
                 {"SLURM_ARRAY_TASK_MIN", "0"},
                 {"SLURM_ARRAY_TASK_MAX", "6"},
                 {"SLURM_ARRAY_TASK_COUNT", "4"},
                 {"SLURM_ARRAY_TASK_STEP", "2"}}}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// A task of --array=0-6:2 is shard (ID - MIN) / STEP of COUNT.
TEST(SlurmShardTest, AnArrayWithAStepMakesTheShardsOfItsTasks) {
  const std::vector<std::string> experiment = {"--runs", "9", "--generations", "5", "--jobs", "1"};
  for (int task = 0; task < 4; ++task) {
    std::vector<std::string> args = experiment;
    args.insert(args.end(), {"--shard", std::to_string(task) + "/4"});
    const BatchResult want = Batch(args);
    ASSERT_EQ(want.code, 0) << want.err;
    const SlurmEnvironment slurm({{"SLURM_ARRAY_TASK_ID", std::to_string(2 * task)},
                                  {"SLURM_ARRAY_TASK_MIN", "0"},
                                  {"SLURM_ARRAY_TASK_MAX", "6"},
                                  {"SLURM_ARRAY_TASK_COUNT", "4"},
                                  {"SLURM_ARRAY_TASK_STEP", "2"}});
    args = experiment;
    args.insert(args.end(), {"--shard", "slurm"});
    const BatchResult got = Batch(args);
    ASSERT_EQ(got.code, 0) << got.err;
    EXPECT_EQ(got.out, want.out) << "task " << 2 * task;
    EXPECT_EQ(Lines(got.out).size(), task == 0 ? 4u : 3u);
  }
}

// A --runs-out file that cannot be written stops the experiment at once,
// names the option and the file, and leaves the old file as it was.
class RunsOutFaultTest : public testing::ScratchFolderTest {
 protected:
  RunsOutFaultTest() : ScratchFolderTest("allelon-runs-out") {}
  void TearDown() override {
    io::SetWriteFaultForTesting(nullptr);
    ScratchFolderTest::TearDown();
  }
};

TEST_F(RunsOutFaultTest, NamesTheOptionAndKeepsTheOldFile) {
  const fs::path file = dir_ / "shard.runs";
  WriteAll(file, "old\n");
  for (const io::WriteStep step : {io::WriteStep::Write, io::WriteStep::Sync, io::WriteStep::Rename}) {
    io::SetWriteFaultForTesting([step](io::WriteStep s) { return s == step ? ENOSPC : 0; });
    const BatchResult r = Batch({"--runs", "3000", "--generations", "20", "--runs-out", file.string(), "--jobs", "1"});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("--runs-out: Could not write \"" + file.string() + "\": No space left on device"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadAll(file), "old\n");
    EXPECT_EQ(FolderNames(dir_), std::set<std::string>{"shard.runs"}) << "a temporary file is left";
  }
  io::SetWriteFaultForTesting(nullptr);
  const fs::path folder = dir_ / "no" / "folder" / "shard.runs";
  const BatchResult r = Batch({"--runs", "3", "--runs-out", folder.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("--runs-out: cannot write '" + folder.string() + "': its folder '" +
                       folder.parent_path().string() + "' does not exist"),
            std::string::npos)
      << r.err;
}

// ---- Shard files, through the real program, its memory measured.

struct ProgramResult {
  int code = -1;
  std::string out, err;
  long max_rss_kb = 0;
  double seconds = 0;
};

// Runs allelon-batch with `args`, its stdout and stderr kept (each to a file,
// so a chatty child cannot block), and its peak resident memory from wait4.
ProgramResult RunProgram(const std::vector<std::string>& args, const fs::path& scratch) {
  std::vector<std::string> all = {ALLELON_BATCH_EXE};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out_path = (scratch / "program.out").string(), err_path = (scratch / "program.err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ProgramResult r;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    r.err = std::string("cannot start allelon-batch: ") + std::strerror(spawned);
    return r;
  }
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) r.code = WEXITSTATUS(status);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.max_rss_kb = usage.ru_maxrss;
  r.out = ReadAll(out_path);
  r.err = ReadAll(err_path);
  fs::remove(out_path);
  fs::remove(err_path);
  return r;
}

// A small experiment's shard, in memory, to be changed by each case.
experiment::ShardFile SmallShard() {
  experiment::ShardFile shard;
  shard.version = "allelon-batch 1.1";
  experiment::Plan& plan = shard.plan;
  plan.runs = 4;
  plan.first_seed = 1;
  plan.configs.resize(1);
  plan.configs[0].panel.text(Setting::Generations) = "10";
  for (int64_t i = 0; i < plan.total(); i += 2) {
    experiment::RunRecord r;
    r.config = plan.ConfigOf(i);
    r.seed = plan.SeedOf(i);
    r.best_x = 1.5f;
    r.best_value = 2.25f;
    r.evaluations = 300;
    r.found_x = 1.5f;
    r.found_value = 2.25f;
    r.found_evaluations = 90;
    r.trace = {{30, 1.0f}, {90, 2.25f}};
    r.history_best = {1.0f, 2.25f};
    r.history_average = {0.5f, 1.0f};
    shard.runs.emplace_back(i, r);
  }
  return shard;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

struct MergeCase {
  const char* name;
  // Makes the file to merge in `folder`, returning its path.
  std::function<std::string(const fs::path& folder)> make;
  std::string message;
};

void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class MergeRejectionTest : public testing::ScratchFolderTest, public ::testing::WithParamInterface<MergeCase> {
 protected:
  MergeRejectionTest() : ScratchFolderTest("allelon-merge-input") {}
};

// The most memory a refused merge may take: the program itself, a plan and a
// run at a time; a merge that trusted a file's sizes would take gigabytes.
// (Sanitizer builds take more for their shadow memory.)
constexpr long kMaxRssKb = 150 * 1024;

TEST_P(MergeRejectionTest, IsRefusedQuicklyInBoundedMemory) {
  const MergeCase& c = GetParam();
  const fs::path inputs = dir_ / "inputs", outputs = dir_ / "outputs";
  fs::create_directories(inputs);
  fs::create_directories(outputs);
  const std::string file = c.make(inputs);
  const ProgramResult r = RunProgram({"merge", "--summary", (outputs / "summary.csv").string(), "--ioh",
                                      (outputs / "ioh").string(), file},
                                     dir_);
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(FolderNames(outputs).empty()) << "a file was written";
  EXPECT_LT(r.max_rss_kb, kMaxRssKb) << "peak memory in KiB";
  EXPECT_LT(r.seconds, 20) << "a refusal that reads a file to its end or counts claimed runs";
}

std::string Made(const fs::path& folder, const std::string& text) {
  const fs::path file = folder / "shard.runs";
  WriteAll(file, text);
  return file.string();
}
std::string MadeShard(const fs::path& folder, const std::function<void(experiment::ShardFile&)>& change) {
  experiment::ShardFile shard = SmallShard();
  change(shard);
  return Made(folder, experiment::FormatShard(shard));
}
// A file of `size` bytes that begins with `head` and is zeros after it (a
// sparse file: no disk space, and quick to make).
std::string Sparse(const fs::path& folder, const std::string& head, off_t size) {
  const fs::path file = folder / "big.runs";
  WriteAll(file, head);
  EXPECT_EQ(::truncate(file.c_str(), size), 0);
  return file.string();
}

const std::string kHead = "allelon-runs 3\n";

INSTANTIATE_TEST_SUITE_P(
    Files, MergeRejectionTest,
    ::testing::Values(
        MergeCase{"ClaimsTenMillionRuns",
                  [](const fs::path& f) { return MadeShard(f, [](experiment::ShardFile& s) { s.plan.runs = 10000000; }); },
                  "9999998 of 10000000 runs are missing"},
        MergeCase{"ClaimsTheLargestPlan",
                  [](const fs::path& f) {
                    return MadeShard(f, [](experiment::ShardFile& s) {
                      s.plan.runs = 4294967295;
                      s.plan.configs.resize(1000, s.plan.configs[0]);
                    });
                  },
                  "4294967294998 of 4294967295000 runs are missing"},
        MergeCase{"SeedsPast32Bits",
                  [](const fs::path& f) {
                    return MadeShard(f, [](experiment::ShardFile& s) { s.plan.first_seed = 4294967295u; });
                  },
                  "would pass 4294967295"},
        MergeCase{"TooManyConfigurations",
                  [](const fs::path& f) {
                    return Made(f, Replace(experiment::FormatShard(SmallShard()), "configs 1", "configs 100001"));
                  },
                  "configs 100001 is out of range"},
        MergeCase{"RunsCountedWithTheLargestInteger",
                  [](const fs::path& f) {
                    return Made(f, Replace(experiment::FormatShard(SmallShard()), "runs 4 ", "runs 9223372036854775807 "));
                  },
                  "runs 9223372036854775807 is out of range"},
        MergeCase{"MethodOutOfRange",
                  [](const fs::path& f) {
                    return MadeShard(f, [](experiment::ShardFile& s) {
                      s.plan.configs[0].panel.method = static_cast<SearchMethod>(99);
                    });
                  },
                  "method 99 is out of range"},
        MergeCase{"HistoryLongerThanTheRunsGenerations",
                  [](const fs::path& f) {
                    return MadeShard(f, [](experiment::ShardFile& s) {
                      s.runs[0].second.history_best.resize(40, 1);
                      s.runs[0].second.history_average.resize(40, 1);
                    });
                  },
                  "the history's length 40 is out of range"},
        MergeCase{"HistoryClaimingTwoBillionPoints",
                  [](const fs::path& f) {
                    experiment::ShardFile s = SmallShard();
                    s.plan.configs[0].panel.text(Setting::Generations) = "2000000000";
                    return Made(f, Replace(experiment::FormatShard(s), "history 2 ", "history 1999999999 "));
                  },
                  "the line ends too soon"},
        MergeCase{"RunsOutOfOrder",
                  [](const fs::path& f) {
                    return MadeShard(f, [](experiment::ShardFile& s) { std::swap(s.runs[0], s.runs[1]); });
                  },
                  "the runs are out of order"},
        MergeCase{"OneDigitChanged",
                  [](const fs::path& f) {
                    return Made(f, Replace(experiment::FormatShard(SmallShard()), "history 2 1 0.5 ", "history 2 1 0.6 "));
                  },
                  "the checksum does not match"},
        // Changed with the checksum made again: what the run's counter makes
        // together must still agree.
        MergeCase{"BestFoundRaisedAboveItsTrace",
                  [](const fs::path& f) {
                    return MadeShard(f, [](experiment::ShardFile& s) { s.runs[1].second.found_value = 7.25f; });
                  },
                  "the best found is not where the run's trace ends"},
        MergeCase{"BestFoundAtAnotherEvaluation",
                  [](const fs::path& f) {
                    return MadeShard(f, [](experiment::ShardFile& s) { s.runs[0].second.found_evaluations = 30; });
                  },
                  "the best found is not where the run's trace ends"},
        MergeCase{"HitBelowTheTarget",
                  [](const fs::path& f) {
                    return MadeShard(f, [](experiment::ShardFile& s) {
                      s.plan.configs[0].target = 3.0;
                      s.runs[0].second.hit_evaluations = 90;
                    });
                  },
                  "the hit of the target does not agree with the best found"},
        MergeCase{"TargetReachedWithoutAHit",
                  [](const fs::path& f) {
                    return MadeShard(f, [](experiment::ShardFile& s) { s.plan.configs[0].target = 2.0; });
                  },
                  "the hit of the target does not agree with the best found"},
        MergeCase{"HitAfterTheBestFound",
                  [](const fs::path& f) {
                    return MadeShard(f, [](experiment::ShardFile& s) {
                      s.plan.configs[0].target = 2.0;
                      for (auto& run : s.runs) run.second.hit_evaluations = 91;
                    });
                  },
                  "the hit of the target does not agree with the best found"},
        MergeCase{"TwoShardsInOneFile",
                  [](const fs::path& f) {
                    const std::string one = experiment::FormatShard(SmallShard());
                    return Made(f, one + one);
                  },
                  "there is more after the end line"},
        MergeCase{"CutShort",
                  [](const fs::path& f) {
                    const std::string text = experiment::FormatShard(SmallShard());
                    return Made(f, text.substr(0, text.size() - 20));
                  },
                  "the file ends too soon"},
        MergeCase{"EarlierFormat", [](const fs::path& f) { return Made(f, "allelon-runs 2\nversion x\n"); },
                  "without a checksum: make the shards again"},
        MergeCase{"GigabyteOfZeros", [](const fs::path& f) { return Sparse(f, "", off_t{1} << 30); },
                  "this is not a file of runs written by --runs-out"},
        MergeCase{"GigabyteAfterTheFirstLine", [](const fs::path& f) { return Sparse(f, kHead + "version ", off_t{1} << 30); },
                  "a word longer than 256 bytes"},
        MergeCase{"GigabyteLine",
                  [](const fs::path& f) {
                    std::string text = experiment::FormatShard(SmallShard());
                    text = text.substr(0, text.find("run 0 ")) + "run 0 config 0 seed 1 best 1 1 evaluations 5 hit - found 1 1 1 trace 1 ";
                    return Sparse(f, text, off_t{1} << 30);
                  },
                  "a word longer than 64 bytes"},
        MergeCase{"DevZero", [](const fs::path&) { return std::string("/dev/zero"); }, "is not a regular file"},
        MergeCase{"Folder", [](const fs::path& f) { return f.string(); }, "is a folder"},
        MergeCase{"Missing", [](const fs::path& f) { return (f / "none.runs").string(); }, "No such file or directory"}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

// A shard whose line ends became CR LF (a copy through a Windows machine)
// reads as the file itself: the format never holds a carriage return of its
// own, and the checksum is over the lines as written.
TEST(ShardFileTest, LineEndsOfCrLfReadAsTheFileWritten) {
  const experiment::ShardFile shard = SmallShard();
  const std::string text = experiment::FormatShard(shard);
  std::string crlf;
  for (char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  const experiment::ShardFile back = experiment::ParseShard(crlf);
  EXPECT_EQ(experiment::FormatShard(back), text);
  // A carriage return anywhere else is damage.
  std::string stray = text;
  stray.insert(stray.find("run 2"), "\r");
  EXPECT_THROW(experiment::ParseShard(stray), std::runtime_error);
}

// Every single-bit change of a shard file is refused.
TEST(ShardFileTest, EveryBitFlipIsRefused) {
  const std::string text = experiment::FormatShard(SmallShard());
  int accepted = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string flipped = text;
      flipped[i] = static_cast<char>(flipped[i] ^ (1 << bit));
      try {
        experiment::ParseShard(flipped);
        ++accepted;
        ADD_FAILURE() << "byte " << i << " bit " << bit << " accepted";
      } catch (const std::runtime_error&) {
      }
      if (accepted > 3) return;
    }
  }
}

}  // namespace
}  // namespace allelon
