// allelon-batch --trace FILE and --trace-steps A:B: the lines written, the
// steps chosen, every other output unchanged, and the file whole or absent.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "cli/trace_file.h"
#include "io/bitstring_file.h"
#include "test_support.h"

namespace allelon {
namespace {

using testing::Batch;
using testing::BatchResult;
using testing::Lines;
using testing::ReadAll;

// Every test runs in the fixture's scratch folder `dir_`, and the `FolderNames` checks rely on it
// holding only the files the test itself writes, so any stray trace or temporary file shows up.
class TraceFileTest : public testing::ScratchFolderTest {
 protected:
  TraceFileTest() : ScratchFolderTest("allelon-trace") {}
  // Builds a full path under `dir_` as a string, the form the command-line arguments take.
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  // `args` is taken by value, so the caller's vector is untouched; for example
  // `With({"--seed","1"}, {"--trace","t"})` returns all four strings in that order.
  static std::vector<std::string> With(std::vector<std::string> args, std::vector<std::string> more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
};

// Goldberg's four strings, one generation: the whole line, as a reader's
// program sees it.
TEST_F(TraceFileTest, GoldbergGenerationLine) {
  testing::WriteAll(dir_ / "table.txt", "01101\n11000\n01000\n10011\n");
  // `--roulette-a 1 --roulette-b 0` with `--no-elite` makes each string's fitness equal its f, as
  // the line below shows (169 and 169), and leaves every child bred rather than copied.
  const BatchResult r = Batch({"--seed", "1", "--expr", "x*x", "--low", "0", "--high", "32", "--bits", "5", "--pop",
                               "4", "--generations", "1", "--roulette-a", "1", "--roulette-b", "0", "--no-elite",
                               "--load", Path("table.txt"), "--trace", Path("t.jsonl")});
  ASSERT_EQ(r.code, 0) << r.err;
  // "expected" is p times the population of 4, for example 0.4921875 × 4 = 1.96875; the "picked"
  // counts 0 + 2 + 0 + 2 add up to the 4 children, and each child's parents are indices into the
  // population list.
  EXPECT_EQ(ReadAll(dir_ / "t.jsonl"),
            "{\"generation\":1,\"population\":["
            "{\"bits\":\"01101\",\"x\":13,\"f\":169,\"fitness\":169,\"p\":0.1446533203125,\"expected\":0.57861328125,"
            "\"picked\":0},"
            "{\"bits\":\"11000\",\"x\":24,\"f\":576,\"fitness\":576,\"p\":0.4921875,\"expected\":1.96875,\"picked\":2},"
            "{\"bits\":\"01000\",\"x\":8,\"f\":64,\"fitness\":64,\"p\":0.0546875,\"expected\":0.21875,\"picked\":0},"
            "{\"bits\":\"10011\",\"x\":19,\"f\":361,\"fitness\":361,\"p\":0.3084716796875,\"expected\":1.23388671875,"
            "\"picked\":2}],\"children\":["
            "{\"parents\":[3,3],\"cut\":0,\"mutated\":[],\"elite\":false,\"bits\":\"10011\",\"x\":19,\"f\":361},"
            "{\"parents\":[3,3],\"cut\":0,\"mutated\":[],\"elite\":false,\"bits\":\"10011\",\"x\":19,\"f\":361},"
            "{\"parents\":[1,1],\"cut\":2,\"mutated\":[],\"elite\":false,\"bits\":\"11000\",\"x\":24,\"f\":576},"
            "{\"parents\":[1,1],\"cut\":2,\"mutated\":[],\"elite\":false,\"bits\":\"11000\",\"x\":24,\"f\":576}]}\n");
}

// Every other output is the same byte for byte, and the file has a line per
// step asked for, numbered from 1.
TEST_F(TraceFileTest, OtherOutputsUnchangedAndStepsChosen) {
  // `key` is the prefix every trace line must start with, and `steps` is how many lines the full
  // trace must hold.
  struct Case {
    std::vector<std::string> args;
    const char* key;
    int steps;
  };
  // The generational runs expect one "generation" line per generation (12 and 9); the climbers
  // write "pass" lines instead, 10 for `sahc` with 80 evaluations and 50 for `rmhc` with 50.
  const Case cases[] = {
      {{"--seed", "3", "--generations", "12", "--sharing"}, "{\"generation\":", 12},
      {{"--seed", "4", "--generations", "9", "--coding", "real", "--real-crossover", "undx"}, "{\"generation\":", 9},
      {{"--seed", "5", "--method", "sahc", "--evals", "80"}, "{\"pass\":", 10},
      {{"--seed", "6", "--method", "rmhc", "--evals", "50"}, "{\"pass\":", 50},
  };
  for (const Case& c : cases) {
    // `args[3]` is the generation count or the method name, which tells the four cases apart in a
    // failure message.
    SCOPED_TRACE(c.args[3]);
    const std::vector<std::string> base = With(c.args, {"--history", Path("h1.csv")});
    const BatchResult plain = Batch(base);
    // The history is read before the traced run writes the same `h1.csv` again, so the comparison
    // below shows that tracing leaves the history byte for byte as it was.
    const std::string history = ReadAll(dir_ / "h1.csv");
    const BatchResult traced = Batch(With(c.args, {"--history", Path("h1.csv"), "--trace", Path("all.jsonl")}));
    EXPECT_EQ(plain.code, 0);
    EXPECT_EQ(traced.code, plain.code);
    EXPECT_EQ(traced.out, plain.out);
    EXPECT_EQ(traced.err, plain.err);
    EXPECT_EQ(ReadAll(dir_ / "h1.csv"), history);
    const std::vector<std::string> all = Lines(ReadAll(dir_ / "all.jsonl"));
    ASSERT_EQ(all.size(), static_cast<std::size_t>(c.steps));
    // `rfind(prefix, 0) == 0` is a starts-with test: line k must begin with the key, then k + 1,
    // then a comma, as in `{"generation":1,`.
    for (int k = 0; k < c.steps; ++k) EXPECT_EQ(all[k].rfind(c.key + std::to_string(k + 1) + ",", 0), 0u) << all[k];

    const BatchResult part = Batch(With(c.args, {"--trace", Path("part.jsonl"), "--trace-steps", "3:5"}));
    EXPECT_EQ(part.out, plain.out);
    const std::vector<std::string> some = Lines(ReadAll(dir_ / "part.jsonl"));
    ASSERT_EQ(some.size(), 3u);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(some[k], all[k + 2]);
  }
}

TEST_F(TraceFileTest, RefusedBeforeTheRun) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* message;
  };
  testing::WriteAll(dir_ / "in.txt", "0101\n1100\n");
  // Each case expects its own code: refused arguments exit with 2, while a trace in a folder that
  // does not exist fails to open and exits with 1.
  const Case cases[] = {
      {{"--trace-steps", "0:3", "--trace", Path("t")}, 2, "--trace-steps: '0:3' is not A:B"},
      {{"--trace-steps", "5:3", "--trace", Path("t")}, 2, "--trace-steps: '5:3' is not A:B"},
      {{"--trace-steps", "4", "--trace", Path("t")}, 2, "--trace-steps: '4' is not A:B"},
      {{"--trace-steps", "1:x", "--trace", Path("t")}, 2, "--trace-steps: '1:x' is not A:B"},
      {{"--trace-steps", "1:3"}, 2, "--trace-steps: needs --trace FILE"},
      {{"--trace", Path("in.txt"), "--load", Path("in.txt"), "--bits", "4"}, 2, "names an input, --load"},
      {{"--trace", Path("out.txt"), "--save", Path("./out.txt")}, 2, "are the same file"},
      {{"--trace", Path("h.csv"), "--history", Path("h.csv")}, 2, "are the same file"},
      {{"--trace", Path("no/such/folder/t")}, 1, "Cannot open output file"},
      {{"--trace", dir_.string()}, 2, "is a folder"},
      {{"--trace", Path("t"), "--runs", "2"}, 2, "--trace: traces a single run, not an experiment"},
  };
  for (const Case& c : cases) {
    // The seed and generation count come first so that each case, apart from its own arguments, is
    // a run that would otherwise go ahead.
    std::vector<std::string> args = With({"--seed", "1", "--generations", "3"}, c.args);
    const BatchResult r = Batch(args);
    EXPECT_EQ(r.code, c.code) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << c.message;
  }
  // Nothing was written: the input as it was, no trace, no temporary file.
  EXPECT_EQ(ReadAll(dir_ / "in.txt"), "0101\n1100\n");
  // Checked once after every case has run: none of them left a trace or a temporary file in the
  // folder.
  EXPECT_EQ(testing::FolderNames(dir_), std::set<std::string>{"in.txt"});
}

// A run that ends on an error leaves an earlier trace as it was, and no
// temporary file beside it.
TEST_F(TraceFileTest, FailedRunLeavesTheFileAsItWas) {
  testing::WriteAll(dir_ / "t.jsonl", "earlier\n");
  const BatchResult r =
      Batch({"--seed", "1", "--sharing", "--expr", "1/(x-x)+y", "--trace", Path("t.jsonl")});
  // The run must fail, and the earlier trace must stay exactly as it was.
  EXPECT_NE(r.code, 0);
  EXPECT_EQ(ReadAll(dir_ / "t.jsonl"), "earlier\n");
  EXPECT_EQ(testing::FolderNames(dir_), std::set<std::string>{"t.jsonl"});
  // A good run replaces it whole, keeping its permissions.
  ASSERT_EQ(::chmod(Path("t.jsonl").c_str(), 0640), 0);
  EXPECT_EQ(Batch({"--seed", "1", "--generations", "2", "--trace", Path("t.jsonl")}).code, 0);
  EXPECT_EQ(Lines(ReadAll(dir_ / "t.jsonl")).size(), 2u);
  struct stat st {};
  ASSERT_EQ(::stat(Path("t.jsonl").c_str(), &st), 0);
  // Masking with 0777 compares only the permission bits, ignoring the file type bits.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(testing::FolderNames(dir_), std::set<std::string>{"t.jsonl"});
}

// The history, too, is written whole or not at all, and never over the
// file a run loads or saves.
TEST_F(TraceFileTest, HistoryWholeOrAsItWas) {
  testing::WriteAll(dir_ / "in.txt", "0101\n1100\n");
  const BatchResult same = Batch({"--seed", "1", "--bits", "4", "--load", Path("in.txt"), "--history", Path("in.txt")});
  EXPECT_EQ(same.code, 2);
  EXPECT_NE(same.err.find("--history '" + Path("in.txt") + "' names an input, --load"), std::string::npos) << same.err;
  EXPECT_EQ(ReadAll(dir_ / "in.txt"), "0101\n1100\n");
  testing::WriteAll(dir_ / "h.csv", "earlier\n");
  // The hook fails only the Write step and lets the other steps through; it is cleared right after
  // the run so later runs write normally.
  io::SetWriteFaultForTesting([](io::WriteStep step) { return step == io::WriteStep::Write ? 28 : 0; });  // ENOSPC
  const BatchResult full = Batch({"--seed", "1", "--generations", "3", "--history", Path("h.csv")});
  io::SetWriteFaultForTesting(nullptr);
  EXPECT_EQ(full.code, 1);
  EXPECT_NE(full.err.find("--history: Could not write"), std::string::npos) << full.err;
  EXPECT_EQ(ReadAll(dir_ / "h.csv"), "earlier\n");
  EXPECT_EQ(testing::FolderNames(dir_), (std::set<std::string>{"h.csv", "in.txt"}));
  // `/dev/null` is accepted as a history target and the run still exits with 0.
  EXPECT_EQ(Batch({"--seed", "1", "--generations", "3", "--history", "/dev/null"}).code, 0);
}

TEST(TraceStepsTest, NumbersAsWritten) {
  // "2:2" is a one-step range, and `first` and `last` come back exactly as written.
  const auto steps = cli::ParseTraceSteps("2:2");
  ASSERT_TRUE(steps);
  EXPECT_EQ(steps->first, 2);
  EXPECT_EQ(steps->last, 2);
  // The rejected forms cover an empty side, a sign, a space, a third field and a number too large
  // to hold.
  for (const char* bad : {"", ":", "1:", ":4", "+1:3", "1:-3", "1:3:5", "1 :3", "99999999999999999999:1"})
    EXPECT_FALSE(cli::ParseTraceSteps(bad)) << bad;
}

}  // namespace
}  // namespace allelon
