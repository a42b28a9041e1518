// The batch runner's outputs under attack: mistakes refused before any run
// with nothing written, write faults that leave the old files as they were,
// stdout that cannot take the rows, and signals that leave no temporary file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "cli/batch_run.h"
#include "io/bitstring_file.h"
#include "test_support.h"

namespace allelon {
namespace {

namespace fs = std::filesystem;
using testing::Batch;
using testing::BatchResult;
using testing::ReadAll;
using testing::WriteAll;

// Every file under `dir` with its bytes, to see that nothing changed.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).string();
    files[name] = entry.is_regular_file() ? ReadAll(entry.path()) : std::string("<") + (entry.is_directory() ? "dir" : "other") + ">";
  }
  return files;
}

bool AnyTemporary(const fs::path& dir) {
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.path().filename().string().find(".tmp-") != std::string::npos) return true;
  return false;
}

class BatchOutputs : public testing::ScratchFolderTest {
 protected:
  BatchOutputs() : ScratchFolderTest("allelon-outputs") {}
  void SetUp() override {
    ScratchFolderTest::SetUp();
    WriteAll(dir_ / "pop.txt", "0101\r\n1100\r\n");
    fs::create_directory(dir_ / "folder");
    ASSERT_EQ(::mkfifo(P("fifo").c_str(), 0600), 0);
    WriteAll(dir_ / "file", "a file\n");
  }
  void TearDown() override {
    io::SetWriteFaultForTesting(nullptr);
    ScratchFolderTest::TearDown();
  }
  std::string P(const std::string& name) const { return (dir_ / name).string(); }
};

// Mistakes in the outputs and settings: each refused with exit status 2
// before anything runs (the plans would take hours), nothing on stdout, every
// file as it was.
TEST_F(BatchOutputs, MistakesAreRefusedBeforeAnyRun) {
  // Shards of a small experiment, for the merge.
  for (const char* k : {"0", "1"})
    ASSERT_EQ(Batch({"--runs", "4", "--shard", std::string(k) + "/2", "--runs-out", P(std::string("s") + k + ".runs")}).code,
              0);
  std::string many;  // 700 configurations: 244650 pairs
  for (int i = 0; i < 700; ++i) many += (i ? "," : "") + std::to_string(i + 2);
  const std::vector<std::string> huge = {"--runs", "100000", "--generations", "5000"};
  struct Case {
    std::vector<std::string> args;
    std::string message;
    bool huge = true;  // the plan above, which no test could wait for
  };
  const std::string long_name = P(std::string(250, 'n'));
  // A folder --ioh has written into before, and the file it writes there.
  fs::create_directories(dir_ / "ioh" / "allelon");
  const std::string ioh_json = P("ioh/allelon/IOHprofiler_f1_-(x-12)_(x-12)_sin(x+2)-10.json");
  const Case cases[] = {
      {{"merge", "--summary", P("s0.runs"), P("s0.runs"), P("s1.runs")},
       "--summary '" + P("s0.runs") + "' names an input, the file of runs",
       false},
      {{"--load", P("pop.txt"), "--bits", "4", "--pop", "2", "--runs-out", P("pop.txt")},
       "--runs-out '" + P("pop.txt") + "' names an input, --load"},
      {{"--summary", P("y"), "--convergence", P("y")}, "--summary '" + P("y") + "' and --convergence '" + P("y") + "' are the same file"},
      {{"--summary", "/dev/stdout", "--tests", "/dev/stdout"}, "are the same file"},
      {{"--shard", "0/2", "--summary", P("s.csv")}, "a shard holds only some of the runs"},
      {{"--sweep", "expr=x,x+"}, "configuration 1 (expr=x+): --expr: 'x+'"},
      {{"--summary", P("folder")}, "--summary: '" + P("folder") + "' is a folder"},
      {{"--runs-out", P("folder")}, "--runs-out: '" + P("folder") + "' is a folder"},
      {{"--summary", P("fifo")}, "is a pipe that nothing reads"},
      {{"--summary", long_name}, "is too long"},
      {{"--ioh", P("file")}, "--ioh: '" + P("file") + "' is not a folder"},
      {{"--ioh", P("ioh"), "--summary", ioh_json}, "--summary '" + ioh_json + "' and --ioh '" + ioh_json + "' are the same file"},
      {{"merge", "--ioh", P("ioh"), "--tests", ioh_json, P("s0.runs"), P("s1.runs")},
       "--tests '" + ioh_json + "' and --ioh '" + ioh_json + "' are the same file",
       false},
      {{"--sweep", "pop=" + many, "--tests", P("t.csv")}, "700 configurations make 244650 pairs"},
      {{"--history", P("h.csv"), "--save", P("h.csv"), "--generations", "100000000"}, "are the same file", false},
      {{"--history", P("pop.txt"), "--load", P("pop.txt"), "--bits", "4", "--pop", "2", "--generations", "100000000"},
       "--history '" + P("pop.txt") + "' names an input, --load",
       false},
  };
  const auto before = Snapshot(dir_);
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    if (c.huge) args.insert(args.end(), huge.begin(), huge.end());
    SCOPED_TRACE(args[0] + " " + args[1]);
    const auto start = std::chrono::steady_clock::now();
    const BatchResult r = Batch(args);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_LT(seconds, 30.0) << "refused only after running";
    EXPECT_EQ(Snapshot(dir_), before);
  }
}

// An output that names this process's stdout or stderr is written into that
// stream after the rows, never renamed over the file it points at.
TEST_F(BatchOutputs, AnOutputNamingStdoutIsWrittenAsAStream) {
  const int saved = ::dup(1);
  const int file = ::open(P("rows.csv").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  std::fflush(stdout);
  ::dup2(file, 1);
  std::ostringstream err;
  const char* argv[] = {"allelon-batch", "--runs", "3", "--summary", "/dev/stdout"};
  const int code = RunBatch(5, argv, std::cout, err);
  std::cout.flush();
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  ::close(file);
  EXPECT_EQ(code, 0) << err.str();
  const std::vector<std::string> lines = testing::Lines(ReadAll(P("rows.csv")));
  ASSERT_EQ(lines.size(), 6u);  // the rows, then the summary
  EXPECT_EQ(lines[0].rfind("config,seed,", 0), 0u);
  EXPECT_EQ(lines[4].rfind("config,name,runs,", 0), 0u);
}

// A stream buffer that takes `room` bytes and then fails, as a full disk does.
class FailingBuffer : public std::streambuf {
 public:
  explicit FailingBuffer(std::size_t room) : room_(room) {}
  std::string taken;

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (taken.size() >= room_) return traits_type::eof();
    taken += traits_type::to_char_type(c);
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::streamsize put = 0;
    while (put < n && taken.size() < room_) taken += s[put++];
    return put;
  }

 private:
  std::size_t room_;
};

BatchResult BatchInto(std::streambuf& buffer, std::vector<std::string> args) {
  args.insert(args.begin(), "allelon-batch");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::ostream out(&buffer);
  std::ostringstream err;
  const int code = RunBatch(static_cast<int>(argv.size()), argv.data(), out, err);
  return {code, std::string(), err.str()};
}

// Faults in writing: stdout that cannot take the rows, and each output's
// write, flush or rename failing. Exit status 1, a message, and the old files
// as they were (all of them, when the fault comes before anything is put in
// place), no temporary file left.
TEST_F(BatchOutputs, WriteFaultsLeaveTheOldFiles) {
  struct Case {
    const char* what;
    std::vector<std::string> outputs;  // option, file name, ...
    io::WriteStep step;
    int occurrence;  // the fault hits this call of the step (1 = the first)
    std::size_t stdout_room = std::string::npos;
    std::string message;
    bool first_replaced = false;  // the fault came after the first file was in place
  };
  const Case cases[] = {
      {"summary, disk full", {"--summary", "a.csv", "--convergence", "b.csv"}, io::WriteStep::Write, 1, std::string::npos,
       "--summary: Could not write"},
      {"convergence, disk full", {"--summary", "a.csv", "--convergence", "b.csv"}, io::WriteStep::Write, 2,
       std::string::npos, "--convergence: Could not write"},
      {"tests, sync", {"--tests", "a.csv", "--summary", "b.csv"}, io::WriteStep::Sync, 2, std::string::npos,
       "--tests: Could not write"},
      {"runs-out, close", {"--runs-out", "a.runs"}, io::WriteStep::Close, 1, std::string::npos, "--runs-out: Could not write"},
      {"ioh, disk full", {"--summary", "a.csv", "--ioh", "ioh"}, io::WriteStep::Write, 2, std::string::npos,
       "--ioh: Could not write"},
      {"second rename", {"--summary", "a.csv", "--convergence", "b.csv"}, io::WriteStep::Rename, 2, std::string::npos,
       "--convergence: Could not write", true},
      {"history, disk full", {"--history", "a.csv", "--save", "b.txt"}, io::WriteStep::Write, 1, std::string::npos,
       "--history: Could not write"},
      {"save, sync", {"--history", "a.csv", "--save", "b.txt"}, io::WriteStep::Sync, 2, std::string::npos,
       "--save: Could not write"},
      {"stdout full mid-row", {"--summary", "a.csv"}, io::WriteStep::Write, 0, 200, "cannot write the runs to stdout"},
      {"stdout of a single run", {"--history", "a.csv"}, io::WriteStep::Write, 0, 10, "cannot write to stdout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path work = dir_ / "work";
    fs::remove_all(work);
    fs::create_directory(work);
    std::vector<std::string> args;
    std::vector<fs::path> files;
    for (std::size_t k = 0; k < c.outputs.size(); k += 2) {
      args.push_back(c.outputs[k]);
      args.push_back((work / c.outputs[k + 1]).string());
      if (c.outputs[k] != "--ioh") {
        files.push_back(work / c.outputs[k + 1]);
        WriteAll(files.back(), "old\n");
      }
    }
    const bool single = c.outputs[0] == "--history";
    if (!single) args.insert(args.end(), {"--runs", "30", "--sweep", "pop=10,12", "--generations", "10"});
    int calls = 0;
    io::SetWriteFaultForTesting([&](io::WriteStep step) { return step == c.step && ++calls == c.occurrence ? ENOSPC : 0; });
    FailingBuffer buffer(c.stdout_room);
    const BatchResult r = BatchInto(buffer, args);
    io::SetWriteFaultForTesting(nullptr);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    for (std::size_t k = 0; k < files.size(); ++k) {
      if (c.first_replaced && k == 0) {
        EXPECT_NE(ReadAll(files[k]), "old\n");
      } else {
        EXPECT_EQ(ReadAll(files[k]), "old\n") << files[k];
      }
    }
    if (!c.first_replaced && c.stdout_room == std::string::npos) {
      EXPECT_NE(r.err.find("left as they were"), std::string::npos) << r.err;
    }
    if (c.first_replaced) {
      EXPECT_NE(r.err.find("written: " + c.outputs[0]), std::string::npos) << r.err;
    }
    EXPECT_FALSE(AnyTemporary(work));
    EXPECT_FALSE(fs::exists(work / "ioh")) << "no folder of its own making is left";
    if (c.stdout_room != std::string::npos && !single) {
      // What reached stdout ends... wherever the disk filled; nothing else was written.
      EXPECT_LE(buffer.taken.size(), c.stdout_room);
    }
  }
}

// SIGTERM at any moment of an experiment: no temporary file is left, and
// stdout ends on a row boundary.
TEST_F(BatchOutputs, ASignalLeavesNoTemporaryFile) {
  for (const int delay_ms : {150, 400, 900, 1600}) {
    SCOPED_TRACE(delay_ms);
    const fs::path work = dir_ / ("signal-" + std::to_string(delay_ms));
    fs::create_directory(work);
    const std::string rows = (work / "rows.csv").string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int fd = ::open(rows.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, 1);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      const std::string summary = (work / "summary.csv").string(), convergence = (work / "c.csv").string(),
                        ioh = (work / "ioh").string(), runs_out = (work / "all.runs").string();
      ::execl(ALLELON_BATCH_EXE, ALLELON_BATCH_EXE, "--runs", "4000", "--sweep", "pop=10,20", "--generations", "40",
              "--jobs", "2", "--quiet", "--summary", summary.c_str(), "--convergence", convergence.c_str(), "--ioh",
              ioh.c_str(), "--runs-out", runs_out.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    ::kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Caught, the signal ends the command with status 128 + 15; one that
    // comes before the command has started ends the process itself.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    EXPECT_TRUE(code == 128 + SIGTERM || code == 0) << code;
    EXPECT_FALSE(AnyTemporary(work));
    const std::string out = ReadAll(rows);
    if (!out.empty()) {
      EXPECT_EQ(out.back(), '\n');
    }
    if (code != 0) {
      EXPECT_FALSE(fs::exists(work / "summary.csv"));
      EXPECT_FALSE(fs::exists(work / "ioh"));
    }
  }
}

// Each signal that asks the command to stop, sent once the command has its
// first temporary file (so that it comes while the work is under way, at
// no particular moment): the command ends with 128 plus the signal's number,
// stdout on a row boundary, no temporary file and no output left. A signal
// that was ignored when the command started (nohup) stays ignored, and a
// stdout whose reader has gone stops the command with a message, not the
// process with its temporary files.
struct SignalCase {
  const char* name;
  int signal;              // 0: none sent
  bool single_run;         // a single run with a trace, else an experiment
  bool ignored;            // the signal is ignored when the command starts
  bool reader_gone;        // stdout is a pipe whose reader has closed it
  int code;                // the exit status
  const char* message;     // on stderr
};

class SignalTest : public testing::ScratchFolderTest, public ::testing::WithParamInterface<SignalCase> {
 protected:
  SignalTest() : ScratchFolderTest("allelon-signals") {}
};

TEST_P(SignalTest, StopsWithNoTemporaryFileLeft) {
  const SignalCase& c = GetParam();
  const std::string rows = (dir_ / "rows.csv").string(), errors = (dir_ / "err.txt").string();
  const std::string summary = (dir_ / "summary.csv").string(), runs_out = (dir_ / "all.runs").string(),
                    trace = (dir_ / "trace.jsonl").string(), history = (dir_ / "history.csv").string();
  // Runs far longer than any test waits, but where the signal is ignored.
  const char* runs = c.ignored ? "300" : "1000000";
  int pipe_fds[2] = {-1, -1};
  if (c.reader_gone) {
    ASSERT_EQ(::pipe(pipe_fds), 0);
    ::close(pipe_fds[0]);
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = c.reader_gone ? pipe_fds[1] : ::open(rows.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, 2);
    ::signal(SIGPIPE, SIG_DFL);
    if (c.ignored) ::signal(c.signal, SIG_IGN);
    if (c.single_run) {
      ::execl(ALLELON_BATCH_EXE, ALLELON_BATCH_EXE, "--seed", "1", "--generations", "2000000000", "--pop", "10",
              "--trace", trace.c_str(), "--trace-steps", "1:2", "--history", history.c_str(), static_cast<char*>(nullptr));
    } else {
      ::execl(ALLELON_BATCH_EXE, ALLELON_BATCH_EXE, "--runs", runs, "--generations", "100", "--jobs", "2", "--quiet",
              "--summary", summary.c_str(), "--runs-out", runs_out.c_str(), static_cast<char*>(nullptr));
    }
    ::_exit(127);
  }
  if (c.reader_gone) ::close(pipe_fds[1]);
  if (c.signal != 0) {
    // The first temporary file shows the command at work, its signals caught.
    bool started = false;
    for (int i = 0; i < 60000 && !started; ++i) {
      started = AnyTemporary(dir_);
      int status = 0;
      if (!started && ::waitpid(child, &status, WNOHANG) == child) FAIL() << "ended before its work: " << status;
      if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(started);
    ::kill(child, c.signal);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), c.code);
  EXPECT_NE(ReadAll(errors).find(c.message), std::string::npos) << ReadAll(errors);
  EXPECT_FALSE(AnyTemporary(dir_));
  if (c.code != 0) {
    for (const std::string& output : {summary, runs_out, trace, history}) EXPECT_FALSE(fs::exists(output)) << output;
  } else {
    EXPECT_TRUE(fs::exists(summary));
    EXPECT_TRUE(fs::exists(runs_out));
  }
  const std::string out = c.reader_gone ? std::string() : ReadAll(rows);
  if (!out.empty()) {
    EXPECT_EQ(out.back(), '\n');
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalTest,
    ::testing::Values(
        SignalCase{"experiment_term", SIGTERM, false, false, false, 128 + SIGTERM, "stopped by signal 15 after"},
        SignalCase{"experiment_int", SIGINT, false, false, false, 128 + SIGINT, "stopped by signal 2 after"},
        SignalCase{"experiment_hup", SIGHUP, false, false, false, 128 + SIGHUP, "stopped by signal 1 after"},
        SignalCase{"single_run_term", SIGTERM, true, false, false, 128 + SIGTERM,
                   "stopped by signal 15 during the run; no output was written"},
        SignalCase{"single_run_hup", SIGHUP, true, false, false, 128 + SIGHUP, "stopped by signal 1 during the run"},
        SignalCase{"experiment_hup_ignored", SIGHUP, false, true, false, 0, ""},
        SignalCase{"reader_gone", 0, false, false, true, 1, "cannot write the runs to stdout: Broken pipe"}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace allelon
