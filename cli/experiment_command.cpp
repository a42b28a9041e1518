/*
 * Runs an experiment and merges the files its shards wrote. ExperimentCommand reads the experiment
 * options and expands the sweeps into every combination of values, one configuration each. It
 * parses each configuration as a single run, checks all outputs, and optionally finds the exact
 * optimum. It then runs this shard's runs on worker threads, printing a row per run to stdout as
 * each arrives, while a Collector and an optional shard file take the same records; the tables are
 * written together through an OutputSet at the end. MergeCommand reads the shard files twice:
 * first to check their version, plan and that every run is held exactly once, then side by side in
 * run order, feeding the same rows and Collector. Both stop on StopSignal, and both return 2 for
 * usage faults and 1 for failed runs or files.
 */
#include "cli/experiment_command.h"

#include "cli/output_set.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <queue>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>

#include "core/errors.h"
#include "core/expression.h"
#include "experiment/experiment.h"
#include "experiment/ioh_writer.h"
#include "experiment/optimum.h"
#include "experiment/report.h"
#include "experiment/shard_file.h"
#include "experiment/usable_cores.h"
#include "io/bitstring_file.h"

namespace allelon::cli {

namespace {

// Written into every shard file; a merge refuses shards whose recorded version differs from this
// one.
constexpr const char* kVersion = "allelon-batch 1.1";
// The pairs of configurations --tests compares at most: each pair's rows are
// kept until Holm's correction over all of them is known.
constexpr int64_t kMaxTestPairs = 200000;

// A usage fault: its message, and exit status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Accepts only a whole text of digits with an optional leading minus: "12x", " 12", "+12" and
// values outside 64 bits all give nullopt.
std::optional<int64_t> WholeNumber(const std::string& text) {
  int64_t value = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end-pointer test rejects trailing characters; an out-of-range value sets res.ec, so it is
  // refused here too.
  if (text.empty() || res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// Whether `text` is a whole number in form (an optional minus and digits)
// whose value does not fit in 64 bits.
bool TooLarge(const std::string& text) {
  // The first digit's position skips a leading minus; a lone "-" counts as no number, not as a
  // large one.
  const std::size_t first = !text.empty() && text[0] == '-' ? 1 : 0;
  if (first == text.size()) return false;
  for (std::size_t i = first; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  // Digits only, yet no int64: the overflow case, e.g. "99999999999999999999" is true, while "12a"
  // was already false above.
  return !WholeNumber(text);
}

// Same whole-text rule as WholeNumber, for doubles; "inf" and "nan" parse but are refused by
// isfinite, and "1e400" by res.ec.
std::optional<double> RealNumber(const std::string& text) {
  double value = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// getline drops a trailing empty field, so it is added back: "a,b," gives {"a","b",""}, ",a" gives
// {"","a"}, and "" gives no parts at all.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

// The experiment options, which each configuration's own options are read without.
const std::set<std::string>& ExperimentOptionNames() {
  // These names are stripped from the arguments before each configuration is parsed with only the
  // run options, which would reject them.
  static const std::set<std::string> kNames = {"--runs",  "--sweep", "--jobs", "--target", "--target-gap",
                                               "--optimum", "--summary", "--convergence", "--tests", "--ioh",
                                               "--shard", "--runs-out", "--quiet"};
  return kNames;
}
// The two flags of the set; Without must not take the argument after them as their value.
bool TakesNoValue(const std::string& name) { return name == "--optimum" || name == "--quiet"; }

// The command line's arguments without those of the options `drop` names
// (with their values), as CLI11 reads them: "--name value" or "--name=value".
std::vector<std::string> Without(const std::vector<std::string>& args, const std::function<bool(const std::string&)>& drop,
                                 const std::function<bool(const std::string&)>& takes_value) {
  // Example: {"--runs","5","--bits=8","--quiet","x"}, dropping experiment names, keeps
  // {"--bits=8","x"}: "--runs" takes "5" with it, "--quiet" goes alone.
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const std::string name = a.substr(0, a.find('='));
    // Only arguments starting with "--" are matched, on the part before any '='.
    if (a.rfind("--", 0) == 0 && drop(name)) {
      // The value is skipped only in the separate form; "--name=value" is one argument.
      if (a.find('=') == std::string::npos && takes_value(name)) ++i;
      continue;
    }
    kept.push_back(a);
  }
  return kept;
}

// One configuration's options, parsed as a single run's would be.
struct ParsedRun {
  PanelSettings panel;
  bool load = false;  // --load was given
  std::string load_path;
};

// Builds a fresh CLI11 app with only the run options, so a leftover experiment option would be a
// parse error for the caller to report.
ParsedRun ParseRunOptions(const std::vector<std::string>& args) {
  CLI::App app;
  RunOptions options;
  AddRunOptions(app, options);
  // CLI11's vector overload of parse takes the arguments last first, hence the reversal.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  app.parse(reversed);
  // The options live in `app`: what they hold is copied out before it goes.
  return {options.panel, options.load_option->count() > 0, options.load_path};
}

// One --sweep: the values keep the order typed and set the order of configurations.
struct Sweep {
  std::string name;  // the option's long name, without dashes
  std::vector<std::string> values;
};



// Which shard of an experiment this task of a Slurm job array makes: the
// array's tasks, evenly spaced from SLURM_ARRAY_TASK_MIN to _MAX by
// SLURM_ARRAY_TASK_STEP (1 when not set), are shards 0 ... COUNT - 1.
std::pair<int64_t, int64_t> SlurmShard() {
  // Example: --array=4-10:3 gives MIN 4, MAX 10, STEP 3, COUNT 3; task 7 is shard (7-4)/3 = 1 of
  // 3.
  const char* prefix = "--shard slurm: ";
  // Reads one variable as an index; a missing optional one is nullopt, and any other fault is a
  // usage fault naming the variable.
  auto env = [&](const char* name, bool required) -> std::optional<int64_t> {
    const char* v = std::getenv(name);
    if (v == nullptr) {
      if (!required) return std::nullopt;
      throw UsageError(std::string(prefix) + name +
                       " is not set: run it as a task of a Slurm job array (sbatch --array=0-N)");
    }
    const std::string text(v);
    const auto value = WholeNumber(text);
    if (!value) throw UsageError(std::string(prefix) + name + " is '" + text + "', not a number");
    // Slurm's array indices are from 0 to MaxArraySize - 1, far below 2^31.
    if (*value < 0 || *value > (int64_t{1} << 31))
      throw UsageError(std::string(prefix) + name + " is " + text + ", not an array index from 0 to 2147483648");
    return value;
  };
  const int64_t id = *env("SLURM_ARRAY_TASK_ID", true), min = *env("SLURM_ARRAY_TASK_MIN", true),
                max = *env("SLURM_ARRAY_TASK_MAX", true), count = *env("SLURM_ARRAY_TASK_COUNT", true);
  // STEP is the only variable allowed to be absent.
  const int64_t step = env("SLURM_ARRAY_TASK_STEP", false).value_or(1);
  const std::string range = "tasks " + std::to_string(min) + " to " + std::to_string(max);
  // The task's own id must lie inside its array's range, with a positive count and step.
  if (count < 1 || step < 1 || min > max || id < min || id > max)
    throw UsageError(std::string(prefix) + "task " + std::to_string(id) + " of " + std::to_string(count) + " (" +
                     range + ", step " + std::to_string(step) + ") is not a task of its own array");
  // Evenly spaced means MAX - MIN = STEP * (COUNT - 1); an array such as 0,2,7 (count 3, span 7)
  // fails this and cannot be numbered.
  if (max - min != step * (count - 1) || (id - min) % step != 0)
    throw UsageError(std::string(prefix) + "the array's " + std::to_string(count) + " tasks (" + range +
                     ") are not evenly spaced, so they cannot be numbered as shards 0 to " +
                     std::to_string(count - 1) + ": submit it as --array=A-B or --array=A-B:STEP");
  // Position of this task among its array's tasks, and how many there are: K and N as --shard K/N
  // would give them.
  return {(id - min) / step, count};
}

// A line on a terminal that says how far the runs are.
class ProgressLine {
 public:
  // The clock starts at construction, so the rate covers all the time since the runs began.
  ProgressLine(std::ostream& err, bool shown) : err_(err), shown_(shown), start_(std::chrono::steady_clock::now()) {}
  // Example: 300 of 1000 runs after 10 s is 30 runs/s and "23 s left"; \r rewrites the same line,
  // and the trailing spaces cover a longer earlier one.
  void Show(int64_t done, int64_t total) {
    if (!shown_ || total <= 0) return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    char line[160];
    // With no rate yet, or all runs done, only the counts are shown.
    if (rate > 0 && done < total) {
      std::snprintf(line, sizeof line, "\r%lld/%lld runs, %.0f runs/s, %.0f s left   ", static_cast<long long>(done),
                    static_cast<long long>(total), rate, static_cast<double>(total - done) / rate);
    } else {
      std::snprintf(line, sizeof line, "\r%lld/%lld runs   ", static_cast<long long>(done), static_cast<long long>(total));
    }
    err_ << line << std::flush;
    drawn_ = true;
  }
  // Ends the line only if one was drawn, so a hidden or unused line leaves stderr untouched.
  void Done() {
    if (drawn_) err_ << '\n' << std::flush;
  }

 private:
  std::ostream& err_;
  bool shown_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_;
};

// A typed expression is named by its text, any built-in function by its choice word.
std::string FunctionName(const PanelSettings& panel) {
  return panel.function == FunctionChoice::Input ? panel.text(Setting::Expression) : ChoiceWord(panel.function);
}

// The outputs a whole experiment or a merge writes from all of its runs.
struct Outputs {
  // An empty path means that output was not asked for.
  std::string summary, convergence, tests, ioh;
};

// Returns the first reason an output cannot be written, or "" if all can; files go through
// Unwritable, the --ioh folder is checked here.
std::string CheckWritable(const Outputs& o, const std::string& runs_out) {
  for (const auto& [option, path] : std::vector<std::pair<std::string, std::string>>{
           {"--summary", o.summary}, {"--convergence", o.convergence}, {"--tests", o.tests}, {"--runs-out", runs_out}}) {
    if (path.empty()) continue;
    const std::string why = Unwritable(path);
    if (!why.empty()) return option + ": cannot write '" + path + "': " + why;
  }
  if (!o.ioh.empty()) {
    // An existing folder must allow writing and searching, to create files in it.
    if (::access(o.ioh.c_str(), F_OK) == 0) {
      if (::access(o.ioh.c_str(), W_OK | X_OK) != 0) return "--ioh: cannot write into '" + o.ioh + "'";
    } else {
      // The folders it needs are made: the nearest one there must take them.
      std::string folder = o.ioh;
      // Walks up to the nearest existing folder: "out/ioh/run/" with only "out" present tries
      // "out/ioh", then "out"; a name with no slash ends at ".".
      while (folder != "." && folder != "/" && ::access(folder.c_str(), F_OK) != 0) {
        // Searching from size - 2 skips a trailing slash; a slash at 0 means the root.
        const std::size_t slash = folder.find_last_of('/', folder.size() > 1 ? folder.size() - 2 : 0);
        folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : folder.substr(0, slash));
      }
      if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return "--ioh: cannot create '" + o.ioh + "': its folder '" + folder + "' cannot be written";
    }
  }
  return std::string();
}

// The configurations of `plan` as --ioh names them, without their runs.
std::vector<experiment::IohConfiguration> IohConfigurations(const experiment::Plan& plan) {
  // An unnamed configuration (no sweeps) is called "allelon"; runs are left empty, for
  // Collector::AddTo to fill.
  std::vector<experiment::IohConfiguration> configs;
  for (const experiment::Configuration& config : plan.configs) {
    experiment::IohConfiguration c;
    c.name = config.name.empty() ? "allelon" : config.name;
    c.function_name = FunctionName(config.panel);
    c.settings = experiment::DescribeConfiguration(config);
    configs.push_back(std::move(c));
  }
  return configs;
}

// The files --ioh will write, as outputs of their own, so that no other
// output or input is one of them.
void AddIohFiles(const experiment::Plan& plan, const std::string& ioh, std::vector<NamedPath>& outputs) {
  // Each file --ioh will write is listed under "--ioh", so CheckOutputs compares it with every
  // other output and input.
  if (ioh.empty()) return;
  for (const std::string& path : experiment::IohPaths(ioh, IohConfigurations(plan)))
    outputs.push_back({"--ioh", path});
}

// Collects every run's results for the tables, and its trace for --ioh.
class Collector {
 public:
  // Holds references to the plan and outputs, which must outlive it; traces_ has one list per
  // configuration, indexed by the record's config.
  Collector(const experiment::Plan& plan, const Outputs& outputs)
      : plan_(plan), outputs_(outputs), report_(plan, !outputs.convergence.empty()), traces_(plan.configs.size()) {}

  // Every run goes to the report; the per-run trace is copied only when --ioh is asked for.
  void Add(const experiment::RunRecord& r) {
    report_.Add(r);
    if (!outputs_.ioh.empty()) {
      experiment::IohRun run;
      run.seed = r.seed;
      for (const auto& [evaluations, value] : r.trace)
        run.trace.push_back({static_cast<uint64_t>(evaluations), static_cast<double>(value)});
      run.last_evaluation = static_cast<uint64_t>(r.evaluations);
      // The last improvement's point: its evaluation is the trace's last.
      run.best_x = r.found_x;
      run.best_y = r.found_value;
      traces_[static_cast<std::size_t>(r.config)].push_back(std::move(run));
    }
  }

  // Adds every output asked for to `set`, which writes them together.
  void AddTo(OutputSet& set) const {
    // Skips outputs that were not asked for; each table is built whole in memory before the set
    // takes it.
    auto add = [&](const std::string& path, const std::string& option, auto&& fill) {
      if (path.empty()) return;
      std::ostringstream text;
      fill(text);
      set.Add(option, path, text.str());
    };
    add(outputs_.summary, "--summary", [&](std::ostream& o) { report_.WriteSummary(o); });
    add(outputs_.convergence, "--convergence", [&](std::ostream& o) { report_.WriteConvergence(o); });
    add(outputs_.tests, "--tests", [&](std::ostream& o) { report_.WriteTests(o); });
    if (!outputs_.ioh.empty()) {
      std::vector<experiment::IohConfiguration> configs = IohConfigurations(plan_);
      // AddTo is const, so the collected traces are copied into the configurations rather than
      // moved.
      for (std::size_t i = 0; i < configs.size(); ++i) configs[i].runs = traces_[i];
      try {
        for (experiment::IohFile& f : experiment::IohFiles(outputs_.ioh, configs))
          set.Add("--ioh", f.path, std::move(f.text), true, outputs_.ioh);
      } catch (const std::exception& e) {
        // Any failure building the --ioh files is rethrown prefixed with the option, for the
        // callers' std::exception handlers (exit 1).
        throw std::runtime_error(std::string("--ioh: ") + e.what());
      }
    }
  }

 private:
  const experiment::Plan& plan_;
  const Outputs& outputs_;
  experiment::Report report_;
  std::vector<std::vector<experiment::IohRun>> traces_;
};

// The runs a shard file holds, as runs of evenly spaced indices: a shard of
// K/N is one such run, so this stays small for any file --runs-out writes.
class IndexRuns {
 public:
  // count indices first, first + step, ...; in a span of one, step is 1 and unused.
  struct Span {
    int64_t first, step, count;
    // Example: first 2, step 3, count 4 gives 11.
    int64_t last() const { return first + step * (count - 1); }
  };
  // Indices come in increasing order.
  void Add(int64_t index) {
    // Example: shard 2/3 adds 2, 5, 8, 11, all one span {2,3,4}; a following 13 (gap 2) starts a
    // new span {13,1,1}.
    if (!spans_.empty()) {
      Span& s = spans_.back();
      if (s.count == 1) {
        s.step = index - s.first;
        s.count = 2;
        return;
      }
      if (index - s.last() == s.step) {
        ++s.count;
        return;
      }
    }
    spans_.push_back({index, 1, 1});
  }
  const std::vector<Span>& spans() const { return spans_; }

 private:
  std::vector<Span> spans_;
};

// The filebuf is kept closed between the two readings and opened again for the second.
struct MergeSource {
  std::string path;
  IndexRuns runs;
  std::filebuf file;
};

// Opens a shard file for reading; the reason it cannot be, or "".
std::string OpenShard(const std::string& path, std::filebuf& file) {
  // stat first, to tell a folder or a stream from a file the second reading can open again.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::string("cannot read it: ") + std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a folder, not a file of runs";
  if (!S_ISREG(st.st_mode))
    return "is not a regular file (a merge reads each file twice: give it the file --runs-out wrote)";
  if (!file.open(path, std::ios::in | std::ios::binary)) return std::string("cannot read it: ") + std::strerror(errno);
  return std::string();
}

// Lets this process hold `files` files open at once, beyond its standard
// streams; the reason it cannot, or "".
std::string AllowOpenFiles(std::size_t files) {
  // Example: 1000 files need 1016; a soft limit of 1024 is left alone, 256 with a hard limit of
  // 4096 is raised to 1016, and a hard limit of 512 is refused.
  const rlim_t needed = static_cast<rlim_t>(files) + 16;
  struct rlimit limit {};
  // If the limit cannot be read, nothing is changed and the opening itself will report any
  // failure.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= needed) return std::string();
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed)
    return std::to_string(files) + " files are more than this process may open at once (" +
           std::to_string(limit.rlim_max) + ", ulimit -Hn): merge fewer, larger shards";
  limit.rlim_cur = needed;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
    return std::string("cannot open ") + std::to_string(files) + " files at once: " + std::strerror(errno);
  return std::string();
}

// Every run of the experiment in exactly one file: the fault, or "". Walks
// the runs the files hold in index order (never the runs the plan counts).
std::string CheckCoverage(const std::vector<MergeSource>& sources, const experiment::Plan& plan) {
  // Merges the files' span walks with a min-heap holding one cursor per file: index is its current
  // run, span and k where it stands in that file's spans.
  struct Cursor {
    int64_t index;
    std::size_t source, span;
    int64_t k;
    bool operator>(const Cursor& o) const { return index > o.index; }
  };
  std::priority_queue<Cursor, std::vector<Cursor>, std::greater<Cursor>> queue;
  for (std::size_t f = 0; f < sources.size(); ++f)
    if (!sources[f].runs.spans().empty()) queue.push({sources[f].runs.spans()[0].first, f, 0, 0});
  const int64_t total = plan.total();
  int64_t expected = 0, missing = 0;
  std::string listed;
  int listed_count = 0;
  // Counts every missing run but lists at most 50, each as its configuration and seed.
  auto note_missing = [&](int64_t from, int64_t to) {  // [from, to)
    missing += to - from;
    for (int64_t i = from; i < to && listed_count < 50; ++i, ++listed_count)
      listed += "  configuration " + std::to_string(plan.ConfigOf(i)) + " seed " + std::to_string(plan.SeedOf(i)) + "\n";
  };
  int64_t previous = -1;
  std::size_t previous_source = 0;
  while (!queue.empty()) {
    Cursor c = queue.top();
    queue.pop();
    // Indices come off the heap in increasing order, so a run held twice shows as two equal
    // indices in a row; only the first such run is reported.
    if (c.index == previous)
      return "configuration " + std::to_string(plan.ConfigOf(c.index)) + ", seed " + std::to_string(plan.SeedOf(c.index)) +
             " is in both '" + sources[previous_source].path + "' and '" + sources[c.source].path + "'\n";
    // expected is the next index not yet seen; a jump past it is a gap. Example: files {0,2} and
    // {1}, total 5: after 2, expected is 3, and 3 and 4 are noted at the end.
    if (c.index > expected) note_missing(expected, c.index);
    expected = c.index + 1;
    previous = c.index;
    previous_source = c.source;
    const auto& spans = sources[c.source].runs.spans();
    // Moves the cursor to the next index in its span, or to its file's next span, and drops it
    // when the file is done.
    if (++c.k < spans[c.span].count) {
      c.index += spans[c.span].step;
      queue.push(c);
    } else if (++c.span < spans.size()) {
      c.k = 0;
      c.index = spans[c.span].first;
      queue.push(c);
    }
  }
  // Runs after the last index any file holds are missing too.
  if (expected < total) note_missing(expected, total);
  if (missing == 0) return std::string();
  std::string text = std::to_string(missing) + " of " + std::to_string(total) + " runs are missing:\n" + listed;
  if (missing > listed_count) text += "  ... and " + std::to_string(missing - listed_count) + " more\n";
  return text;
}

}  // namespace

// --optimum alone also counts, so it is handled by the experiment command.
bool ExperimentOptions::Given() const {
  // --jobs and --quiet alone leave a single run a single run.
  return std::any_of(options.begin(), options.end(), [](const CLI::Option* o) {
    return o->count() > 0 && o->get_name() != "--jobs" && o->get_name() != "--quiet";
  });
}

// The values are kept as text in `o` and read in ExperimentCommand; every option is appended to
// o.options, which Given and the caller's empty-value check walk.
void AddExperimentOptions(CLI::App& app, ExperimentOptions& o) {
  auto add = [&](const char* name, std::string& target, const char* value, const char* help) {
    o.options.push_back(app.add_option(name, target, help)->option_text(value)->group(kExperiments));
  };
  add("--runs", o.runs, "N",
      "run each configuration N times, with seeds s, s+1, ... (s: --seed, default 1); stdout gets a row per run: "
      "config,seed,best_x,best_value (the last best, as the single run prints it),evaluations (all, the first "
      "population's included),hit_evaluations (the evaluation that first reached the target),found_x,found_value,"
      "found_evaluations (the best point over every evaluation, and the evaluation that found it)");
  // One value per --sweep; more sweeps are given by repeating it.
  o.options.push_back(app.add_option("--sweep", o.sweeps,
                                     "configurations: every combination of the values of each swept option "
                                     "(NAME is an option's name without dashes; repeatable)")
                          ->option_text("NAME=V1,V2,...")
                          ->group(kExperiments)
                          ->allow_extra_args(false));
  add("--jobs", o.jobs, "J", "worker threads (default: every core it may use); the output is the same for every J");
  add("--target", o.target, "V", "a run succeeds when the best value it found (found_value) reaches V");
  add("--target-gap", o.target_gap, "G",
      "a run succeeds when the best value it found reaches f* - G, f* the exact optimum");
  o.options.push_back(app.add_flag("--optimum", o.optimum,
                                   "print x_opt,f_opt,points: the exact maximum of f over every point the coding "
                                   "can reach, and run nothing")
                          ->group(kExperiments));
  add("--summary", o.summary, "FILE",
      "write one CSV row of statistics per configuration to FILE: successes, ERT, best_* of the last best values "
      "and found_* of the best values found");
  add("--convergence", o.convergence, "FILE",
      "write per configuration and step the quartiles of the best value found so far (found_q1,found_median,"
      "found_q3) to FILE");
  add("--tests", o.tests, "FILE", "write Mann-Whitney and Fisher tests of each pair of configurations to FILE");
  add("--ioh", o.ioh, "DIR", "write the runs for IOHanalyzer into the folder DIR");
  add("--shard", o.shard, "K/N|slurm", "run only the runs whose number is K modulo N (slurm: K and N of the array job)");
  add("--runs-out", o.runs_out, "FILE", "write this shard's runs to FILE, for allelon-batch merge");
  o.options.push_back(app.add_flag("--quiet", o.quiet, "show no progress on the terminal")->group(kExperiments));
}

// Usage faults are thrown as UsageError and end with 2; any other exception ends with 1.
int ExperimentCommand(const std::vector<std::string>& args, const RunOptions& base, const ExperimentOptions& x,
                      std::ostream& out, std::ostream& err) {
  try {
    // Both write a single run's file, so an experiment refuses them.
    if (base.history_option->count() > 0) throw UsageError("--history: applies to a single run, not to an experiment");
    if (base.save_option->count() > 0) throw UsageError("--save: applies to a single run, not to an experiment");

    int64_t runs = 1;
    if (!x.runs.empty()) {
      const auto v = WholeNumber(x.runs);
      // The size check comes first so that a huge positive count gets its own message; a huge
      // negative one is reported as not at least 1.
      if (TooLarge(x.runs) && x.runs[0] != '-')
        throw UsageError("--runs: '" + x.runs + "' is too large: the seeds would pass 4294967295");
      if (!v || *v < 1) throw UsageError("--runs: '" + x.runs + "' is not a whole number of at least 1");
      runs = *v;
    }
    // Without --jobs, as many workers as cores this process may use.
    int jobs = experiment::UsableCores();
    if (!x.jobs.empty()) {
      const auto v = WholeNumber(x.jobs);
      if (!v || *v < 1 || *v > 4096) throw UsageError("--jobs: '" + x.jobs + "' is not a whole number from 1 to 4096");
      jobs = static_cast<int>(*v);
    }
    uint32_t first_seed = 1;
    if (!base.seed_text.empty()) {
      const auto v = ParseSeed(base.seed_text);
      if (!v) throw UsageError("--seed: '" + base.seed_text + "' is not a whole number from 0 to 4294967295");
      first_seed = *v;
    }
    // Seeds s to s + runs - 1 must fit 32 bits, summed in 64 so nothing wraps: --seed 4294967290
    // --runs 10 reaches 4294967299 and is refused.
    if (static_cast<uint64_t>(first_seed) + static_cast<uint64_t>(runs) - 1 > 0xffffffffull)
      throw UsageError("--runs: seeds " + std::to_string(first_seed) + " and on would pass 4294967295");
    if (!x.target.empty() && !x.target_gap.empty()) throw UsageError("--target and --target-gap: give one of them");
    // A target is fixed here; a gap becomes a target per configuration once its optimum is known.
    std::optional<double> target, gap;
    if (!x.target.empty() && !(target = RealNumber(x.target)))
      throw UsageError("--target: '" + x.target + "' is not a number");
    if (!x.target_gap.empty() && (!(gap = RealNumber(x.target_gap)) || *gap < 0))
      throw UsageError("--target-gap: '" + x.target_gap + "' is not a number of at least 0");

    // Which runs this process makes.
    int64_t shard_k = 0, shard_n = 1;
    // Without --shard this process makes every run, as shard 0 of 1; --shard 2/4 makes the runs
    // whose index % 4 is 2.
    if (!x.shard.empty()) {
      if (x.shard == "slurm") {
        std::tie(shard_k, shard_n) = SlurmShard();
      } else {
        // "1/2/3" has three parts and "3/" has an empty one, so both are refused.
        const std::vector<std::string> parts = Split(x.shard, '/');
        const auto k = parts.size() == 2 ? WholeNumber(parts[0]) : std::nullopt;
        const auto n = parts.size() == 2 ? WholeNumber(parts[1]) : std::nullopt;
        if (!k || !n) throw UsageError("--shard: '" + x.shard + "' is not K/N (two whole numbers) or slurm");
        shard_k = *k;
        shard_n = *n;
      }
      if (shard_n < 1 || shard_k < 0 || shard_k >= shard_n)
        throw UsageError("--shard: K must be from 0 to N - 1 and N at least 1 (K is " + std::to_string(shard_k) +
                         ", N is " + std::to_string(shard_n) + ")");
    }

    // The sweeps: each a single-run option and the values it takes.
    std::vector<Sweep> sweeps;
    {
      // A throwaway app holding only the run options, used to check that each swept name is an
      // option of a run.
      CLI::App probe;
      RunOptions probe_options;
      AddRunOptions(probe, probe_options);
      for (const std::string& text : x.sweeps) {
        const std::size_t eq = text.find('=');
        if (eq == std::string::npos || eq == 0)
          throw UsageError("--sweep: '" + text + "' is not NAME=V1,V2,...");
        Sweep sweep{text.substr(0, eq), Split(text.substr(eq + 1), ',')};
        const CLI::Option* option = probe.get_option_no_throw("--" + sweep.name);
        // Options that name a run's seed, its own files or the program's help are not swept.
        if (!option || sweep.name == "seed" || sweep.name == "history" || sweep.name == "save" ||
            sweep.name == "help" || sweep.name == "version")
          throw UsageError("--sweep: '" + sweep.name + "' is not an option of a run that can be swept");
        // "NAME=" gives no values and "NAME=a,,b" an empty one; both are refused.
        if (sweep.values.empty() || std::any_of(sweep.values.begin(), sweep.values.end(),
                                                [](const std::string& v) { return v.empty(); }))
          throw UsageError("--sweep: '" + text + "' has an empty value");
        for (const Sweep& s : sweeps)
          if (s.name == sweep.name) throw UsageError("--sweep: '" + sweep.name + "' is swept twice");
        sweeps.push_back(std::move(sweep));
      }
    }

    // Every configuration, read and checked before any run starts.
    const std::vector<std::string> run_args = Without(
        args, [](const std::string& n) { return ExperimentOptionNames().count(n) > 0; },
        [](const std::string& n) { return !TakesNoValue(n); });
    // run_args holds the command line without experiment options; each configuration removes its
    // swept options from it and appends their values.
    experiment::Plan plan;
    plan.runs = runs;
    plan.first_seed = first_seed;
    int64_t count = 1;
    // Checked after each factor, so the product is refused as soon as it passes the limit; sweeps
    // of 3 and 4 values make 12 configurations.
    for (const Sweep& s : sweeps) {
      count *= static_cast<int64_t>(s.values.size());
      if (count > experiment::kMaxConfigurations)
        throw UsageError("--sweep: more than " + std::to_string(experiment::kMaxConfigurations) + " configurations");
    }
    // What a climber's budget makes, said once per configuration where it
    // is not the budget typed.
    std::vector<std::string> budget_notes;
    // Mixed-radix digits of c: with sweeps A (2 values) and B (3 values), c = 4 picks B's value 4
    // % 3 = 1 and A's value 4 / 3 = 1.
    for (int64_t c = 0; c < count; ++c) {
      // The last sweep varies fastest.
      std::vector<std::size_t> pick(sweeps.size());
      int64_t rest = c;
      for (std::size_t s = sweeps.size(); s-- > 0;) {
        pick[s] = static_cast<std::size_t>(rest % static_cast<int64_t>(sweeps[s].values.size()));
        rest /= static_cast<int64_t>(sweeps[s].values.size());
      }
      std::set<std::string> swept;
      std::string name;
      for (std::size_t s = 0; s < sweeps.size(); ++s) {
        swept.insert("--" + sweeps[s].name);
        // A typed --no-elite or --no-sharing is dropped too when its option is swept, so only the
        // swept value is left.
        if (sweeps[s].name == "elite") swept.insert("--no-elite");
        if (sweeps[s].name == "sharing") swept.insert("--no-sharing");
        name += (name.empty() ? "" : " ") + sweeps[s].name + "=" + sweeps[s].values[pick[s]];
      }
      // These four are flags: the argument after them is not taken as a value.
      std::vector<std::string> config_args = Without(
          run_args, [&](const std::string& n) { return swept.count(n) > 0; },
          [](const std::string& n) { return n != "--elite" && n != "--no-elite" && n != "--sharing" && n != "--no-sharing"; });
      // The "--name=value" form keeps each swept value bound to its option.
      for (std::size_t s = 0; s < sweeps.size(); ++s)
        config_args.push_back("--" + sweeps[s].name + "=" + sweeps[s].values[pick[s]]);
      // Prefixes every fault found in this configuration.
      const std::string label = "configuration " + std::to_string(c) + (name.empty() ? "" : " (" + name + ")");
      ParsedRun o;
      try {
        // A parse fault here is the configuration's, reported with its label as a usage fault.
        o = ParseRunOptions(config_args);
      } catch (const CLI::ParseError& e) {
        throw UsageError(label + ": " + e.what());
      }
      experiment::Configuration config;
      config.name = name;
      config.panel = o.panel;
      if (o.load) {
        config.load_path = o.load_path;
        // A file holds bits only: "real" coding becomes "gray", as Load does.
        if (config.panel.coding == Coding::Real) config.panel.coding = Coding::Gray;
        if (config.load_path.empty()) throw UsageError(label + ": --load: an empty file name");
      }
      try {
        // Converting the settings checks them; the problem settings are kept in
        // plan.problem_settings at the same index as the configuration.
        const RunSettings settings = ReadRunSettings(config.panel);
        plan.problem_settings.push_back(settings.problem);
        const ProblemSettings& p = settings.problem;
        const int32_t budget = settings.climber.evaluation_budget;
        // Only methods other than GA are checked; the notes are printed later, only when runs are
        // about to start.
        if (p.method != SearchMethod::GA) {
          const int64_t made = experiment::ClimbingEvaluations(p.method, budget, p.bit_length);
          if (made != budget)
            budget_notes.push_back(
                label + ": --method " + std::string(ChoiceWord(p.method)) + " with --evals " + std::to_string(budget) + " and --bits " +
                std::to_string(p.bit_length) + " climbs " + std::to_string(made) + " evaluations, not " +
                std::to_string(budget) + ": it counts its budget in passes of " + std::to_string(p.bit_length) +
                " evaluations and the count starts over at 0 when a pass would pass the budget; with the first "
                "population's " + std::to_string(p.population_size) + " a run makes " +
                std::to_string(made + p.population_size) + " evaluations (a budget that is a multiple of " +
                std::to_string(p.bit_length) + " is made exactly)");
        }
      } catch (const ConversionError& e) {
        throw UsageError(label + ": " + OptionName(e.setting()) + ": " + e.what());
      } catch (const SettingError& e) {
        throw UsageError(label + ": " + OptionName(e.setting()) + ": " + e.what());
      }
      // An expression that does not compile would fail every run of the
      // configuration, after the runs of those before it.
      if (config.panel.function == FunctionChoice::Input) {
        // Compiled once here so that a bad expression stops the command before any run.
        Expression expression;
        expression.SetText(config.panel.text(Setting::Expression));
        if (!expression.ok())
          throw UsageError(label + ": --expr: '" + config.panel.text(Setting::Expression) + "': " + expression.error());
      }
      // --target-gap replaces this target below, once the optimum is known.
      config.target = target;
      plan.configs.push_back(std::move(config));
    }

    // Every output, checked before anything runs.
    if (!x.optimum) {
      std::vector<NamedPath> inputs;
      for (const experiment::Configuration& c : plan.configs)
        if (!c.load_path.empty()) inputs.push_back({"--load", c.load_path});
      std::vector<NamedPath> output_paths = {{"--summary", x.summary},   {"--convergence", x.convergence},
                                             {"--tests", x.tests},       {"--runs-out", x.runs_out},
                                             {"--ioh", x.ioh, true}};
      AddIohFiles(plan, x.ioh, output_paths);
      if (const std::optional<std::string> fault = CheckOutputs(output_paths, inputs)) throw UsageError(*fault);
      if (IsStream(x.runs_out) && !std::filesystem::is_directory(x.runs_out))
        throw UsageError("--runs-out: '" + x.runs_out + "' is not a file of its own (stdout, stderr, a device or a "
                         "pipe): the runs go to a file that is put in place when the last run is in");
      // With shards, only a merge has all the runs, so the tables are refused here.
      if (shard_n > 1 && (!x.summary.empty() || !x.convergence.empty() || !x.tests.empty() || !x.ioh.empty()))
        throw UsageError("a shard holds only some of the runs: its tables are written by allelon-batch merge "
                         "(give --summary, --convergence, --tests and --ioh to the merge)");
      if (!x.tests.empty()) {
        // n(n-1)/2 pairs: 633 configurations make 200028 and are refused, 632 make 199396.
        const int64_t n = static_cast<int64_t>(plan.configs.size()), pairs = n * (n - 1) / 2;
        if (pairs > kMaxTestPairs)
          throw UsageError("--tests: " + std::to_string(n) + " configurations make " + std::to_string(pairs) +
                           " pairs; the tests compare at most " + std::to_string(kMaxTestPairs) +
                           " pairs: sweep fewer values, or leave --tests out and compare the pairs you need");
      }
      // A path that cannot be written is not bad usage: exit 1.
      const std::string unwritable = CheckWritable({x.summary, x.convergence, x.tests, x.ioh}, x.runs_out);
      if (!unwritable.empty()) {
        err << "allelon-batch: " << unwritable << '\n';
        return 1;
      }
    }

    // Shown only on an interactive stderr, and never with --quiet.
    ProgressLine progress(err, !x.quiet && &err == &std::cerr && ::isatty(2));

    // The exact optimum, where it is asked for or the target needs it.
    if (x.optimum || gap) {
      std::vector<experiment::Optimum> optima;
      for (std::size_t c = 0; c < plan.configs.size(); ++c) {
        const ProblemSettings& p = plan.problem_settings[c];
        const std::string option = x.optimum ? "--optimum" : "--target-gap";
        // A problem whose optimum cannot be found is refused before any search.
        if (const auto why = experiment::OptimumRefusal(p)) throw UsageError(option + ": " + *why);
        try {
          optima.push_back(experiment::OptimumOf(p, jobs));
        } catch (const std::invalid_argument& e) {
          throw UsageError(option + ": " + e.what());
        } catch (const std::runtime_error& e) {
          err << "allelon-batch: " << option << ": " << e.what() << '\n';
          return 1;
        }
        // Example: f* of 10 and --target-gap 0.5 give a target of 9.5.
        if (gap) plan.configs[c].target = static_cast<double>(optima.back().f) - *gap;
      }
      if (x.optimum) {
        // The config column appears only when there are several configurations.
        if (plan.configs.size() == 1) {
          out << "x_opt,f_opt,points\n";
        } else {
          out << "config,x_opt,f_opt,points\n";
        }
        for (std::size_t c = 0; c < optima.size(); ++c) {
          if (plan.configs.size() > 1) out << c << ',';
          out << FloatText(optima[c].x) << ',' << FloatText(optima[c].f) << ',' << optima[c].points << '\n';
        }
        return 0;
      }
    }

    const Outputs outputs{x.summary, x.convergence, x.tests, x.ioh};
    for (const std::string& note : budget_notes) err << "allelon-batch: note: " << note << '\n';
    // A shard file keeps histories and traces so that a merge can rebuild every table from it.
    plan.keep_histories = !x.convergence.empty() || !x.runs_out.empty();
    plan.keep_traces = !x.ioh.empty() || !x.runs_out.empty() || !x.convergence.empty();
    Collector collector(plan, outputs);
    // From here on a signal stops the runs, and no temporary file is left.
    SignalGuard signals;
    // The shard's file is made before the first run and takes each run as it
    // comes; it appears under its name only once the last run is in.
    std::optional<io::AtomicFileWriter> runs_file;
    std::optional<experiment::ShardWriter> shard_writer;
    // Names the path only if the failure's message does not already hold it.
    auto runs_out_failed = [&](const std::exception& e) {
      const std::string what = e.what();
      return std::runtime_error("--runs-out: " + (what.find(x.runs_out) != std::string::npos
                                                      ? what
                                                      : "cannot write '" + x.runs_out + "': " + what));
    };
    if (!x.runs_out.empty()) {
      try {
        // Opened before the first run, so an unusable path stops the command before any work.
        runs_file.emplace(x.runs_out);
      } catch (const std::exception& e) {
        throw runs_out_failed(e);
      }
      // The writer sends each piece through runs_file, which lives to the end of this function.
      shard_writer.emplace([&](std::string_view piece) { runs_file->Write(piece); }, kVersion, plan);
    }
    // Only an unsharded experiment collects tables; shards leave them to the merge.
    const bool whole = shard_n == 1;
    // Runs stop early when stdout can take no more, or a signal asks.
    bool out_failed = false;
    int out_errno = 0;  // why stdout failed
    int64_t delivered = 0;
    // The header is printed even when no run follows.
    out << experiment::RunRowHeader();
    try {
      experiment::Run(
          plan, jobs, [&](int64_t i) { return i % shard_n == shard_k; },
          [&](int64_t index, experiment::RunRecord&& record) {
            // After stdout fails or a signal arrives, later records are dropped, so stdout and the
            // shard file hold the same delivered runs.
            if (out_failed || StopSignal() != 0) return;
            // A row goes to the stream whole: stdout ends on a row boundary.
            errno = 0;
            out << experiment::RunRow(record);
            if (!out) {
              out_errno = errno;
              out_failed = true;
              // Also sets the stop flag handed to Run, so no further runs are started.
              StopRequested() = true;
              return;
            }
            ++delivered;
            if (whole) collector.Add(record);
            if (shard_writer) shard_writer->Add(index, record);
          },
          [&](int64_t done, int64_t total) { progress.Show(done, total); }, &StopRequested());
    } catch (const experiment::RunFailed& e) {
      progress.Done();
      out.flush();
      err << "allelon-batch: configuration " << e.config() << ", seed " << e.seed() << ": " << e.what()
          << "\nallelon-batch: the experiment stopped there; its output is incomplete\n";
      return 1;
    } catch (const FileError& e) {
      progress.Done();
      out.flush();
      err << "allelon-batch: " << runs_out_failed(e).what()
          << "\nallelon-batch: the experiment stopped there; its output is incomplete\n";
      return 1;
    }
    progress.Done();
    // The status is 128 plus the signal, e.g. 130 for signal 2.
    if (StopSignal() != 0) {
      out.flush();
      err << "allelon-batch: stopped by signal " << StopSignal() << " after " << delivered
          << " runs: stdout holds their whole rows; no other output was written\n";
      return 128 + StopSignal();
    }
    // A stdout failure found during the runs is reported with its saved errno.
    if (!CheckedFlush(out, "the runs to stdout", err, out_errno)) {
      err << "allelon-batch: the experiment stopped after " << delivered << " runs; no other output was written\n";
      return 1;
    }
    OutputSet set(out, err);
    // The shard file is finished by Finish and put in place along with the tables, through the
    // same set.
    if (shard_writer) set.AddWriter("--runs-out", x.runs_out, *runs_file, [&] { shard_writer->Finish(); });
    if (whole) collector.AddTo(set);
    if (!set.Write()) return StopSignal() != 0 ? 128 + StopSignal() : 1;
    return 0;
  } catch (const UsageError& e) {
    err << "allelon-batch: " << e.what() << '\n';
    return 2;
  } catch (const std::exception& e) {
    err << "allelon-batch: " << e.what() << '\n';
    return 1;
  }
}

int MergeCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"allelon-batch merge: the outputs of an experiment from the files its shards wrote with --runs-out,\n"
               "byte for byte those of the experiment run whole."};
  Outputs outputs;
  std::vector<std::string> files;
  app.add_option("--summary", outputs.summary, "write the summary to FILE")->option_text("FILE");
  app.add_option("--convergence", outputs.convergence, "write the convergence table to FILE")->option_text("FILE");
  app.add_option("--tests", outputs.tests, "write the tests to FILE")->option_text("FILE");
  app.add_option("--ioh", outputs.ioh, "write the runs for IOHanalyzer into DIR")->option_text("DIR");
  // At least one file is required; CLI11 rejects a merge without any.
  app.add_option("files", files, "the shards' files")->required();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e, out, err) == 0 ? 0 : 2;
  }
  for (const auto& [option, value] : std::vector<std::pair<const char*, const std::string*>>{
           {"--summary", &outputs.summary},
           {"--convergence", &outputs.convergence},
           {"--tests", &outputs.tests},
           {"--ioh", &outputs.ioh}}) {
    // An option given with an empty name is a usage fault, not a way of leaving it out.
    if (app.get_option(option)->count() > 0 && value->empty()) {
      err << "allelon-batch merge: " << option << ": an empty file name\n";
      return 2;
    }
  }
  for (const std::string& f : files) {
    if (f.empty()) {
      err << "allelon-batch merge: a file of runs with an empty name\n";
      return 2;
    }
  }
  try {
    {
      // First check: outputs against each other and the shard files; the --ioh files are known
      // only once a plan is read.
      std::vector<NamedPath> inputs;
      for (const std::string& f : files) inputs.push_back({"the file of runs", f});
      const std::vector<NamedPath> output_paths = {{"--summary", outputs.summary},
                                                   {"--convergence", outputs.convergence},
                                                   {"--tests", outputs.tests},
                                                   {"--ioh", outputs.ioh, true}};
      if (const std::optional<std::string> fault = CheckOutputs(output_paths, inputs)) {
        err << "allelon-batch merge: " << *fault << '\n';
        return 2;
      }
    }
    SignalGuard signals;
    // First every file is read through and checked, keeping only which runs
    // it holds; then, with every run of the experiment found once, the files
    // are read again side by side and each run is written as its turn comes.
    // Memory holds the plan and one run per file, whatever the files claim.
    std::vector<MergeSource> sources;
    std::string plan_text, version;
    experiment::Plan plan;
    for (const std::string& path : files) {
      MergeSource source;
      source.path = path;
      std::string why = OpenShard(path, source.file);
      if (why.empty()) {
        try {
          experiment::ShardReader reader(source.file);
          // The first file sets the version and plan; each other file must match them, its plan
          // compared by its DescribePlan text.
          if (sources.empty()) {
            version = reader.version();
            plan = reader.plan();
            plan_text = experiment::DescribePlan(plan);
          } else if (reader.version() != version) {
            err << "allelon-batch merge: '" << path << "' was written by " << reader.version() << ", '" << files[0]
                << "' by " << version << "\n";
            return 1;
          } else if (experiment::DescribePlan(reader.plan()) != plan_text) {
            err << "allelon-batch merge: '" << path << "' and '" << files[0] << "' are shards of different experiments\n";
            return 1;
          }
          // Shards written by any other version of this program are refused.
          if (reader.version() != kVersion) {
            err << "allelon-batch merge: the shards were written by " << reader.version() << ", this is " << kVersion
                << "\n";
            return 1;
          }
          // The first reading keeps only the indices; one record is reused for every run.
          int64_t index = 0;
          experiment::RunRecord record;
          while (reader.Next(index, record)) source.runs.Add(index);
        } catch (const std::runtime_error& e) {
          // A reader fault is reported like an unopenable file, naming the path.
          why = e.what();
        }
        // Closing each file after its first reading keeps at most one file open during that
        // reading.
        source.file.close();  // opened again for the second reading
      }
      if (!why.empty()) {
        err << "allelon-batch merge: '" << path << "': " << why << '\n';
        return 1;
      }
      sources.push_back(std::move(source));
    }
    const int64_t total = plan.total();
    // Every run must be held exactly once before anything is written.
    if (const std::string fault = CheckCoverage(sources, plan); !fault.empty()) {
      err << "allelon-batch merge: " << fault;
      return 1;
    }
    // The files --ioh will write, now that the plan names them.
    if (!outputs.ioh.empty()) {
      std::vector<NamedPath> inputs, output_paths = {{"--summary", outputs.summary},
                                                     {"--convergence", outputs.convergence},
                                                     {"--tests", outputs.tests}};
      for (const std::string& f : files) inputs.push_back({"the file of runs", f});
      AddIohFiles(plan, outputs.ioh, output_paths);
      if (const std::optional<std::string> fault = CheckOutputs(output_paths, inputs)) {
        err << "allelon-batch merge: " << *fault << '\n';
        return 2;
      }
    }
    // An empty runs_out skips that check.
    const std::string unwritable = CheckWritable(outputs, std::string());
    if (!unwritable.empty()) {
      err << "allelon-batch merge: " << unwritable << '\n';
      return 1;
    }

    // The second reading: each file's next run, the lowest index first.
    std::vector<std::unique_ptr<experiment::ShardReader>> readers;
    // An index of -1 means the file has no runs left.
    struct Next {
      int64_t index = -1;
      experiment::RunRecord record;
    };
    std::vector<Next> next(sources.size());
    auto advance = [&](std::size_t f) {
      if (!readers[f]->Next(next[f].index, next[f].record)) next[f].index = -1;
    };
    // Flushes the rows already printed before the fault is reported, so stdout ends on whole rows.
    auto changed = [&](std::size_t f, const std::string& why) {
      out.flush();
      return std::runtime_error("'" + sources[f].path + "' changed while it was merged" +
                                (why.empty() ? std::string() : ": " + why) + "; the output is incomplete");
    };
    // The second reading holds every file open at once.
    if (const std::string why = AllowOpenFiles(sources.size()); !why.empty()) {
      err << "allelon-batch merge: " << why << '\n';
      return 1;
    }
    for (std::size_t f = 0; f < sources.size(); ++f) {
      std::filebuf& file = sources[f].file;
      // Each file must still open and, for the first one, still hold the same version and plan;
      // anything else means it changed since the first reading.
      if (const std::string why = OpenShard(sources[f].path, file); !why.empty()) throw changed(f, why);
      try {
        readers.push_back(std::make_unique<experiment::ShardReader>(file));
        if (f > 0) {
          readers[f]->ShareHeadWith(*readers[0]);
        } else if (readers[0]->version() != version || experiment::DescribePlan(readers[0]->plan()) != plan_text) {
          throw std::runtime_error("the file is not the one it was");
        }
        advance(f);
      } catch (const std::runtime_error& e) {
        throw changed(f, e.what());
      }
    }
    // The files by the index of their next run, the lowest on top.
    using Entry = std::pair<int64_t, std::size_t>;
    // The lowest next index is on top; after the coverage check no two files share an index.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    for (std::size_t f = 0; f < sources.size(); ++f)
      if (next[f].index >= 0) queue.push({next[f].index, f});
    Collector collector(plan, outputs);
    int out_errno = 0;  // why stdout failed
    errno = 0;
    out << experiment::RunRowHeader();
    if (!out) out_errno = errno;
    // Writes runs 0 to total - 1 in order; each must be the heap's top, or a file lost a run since
    // the first reading.
    for (int64_t i = 0; i < total; ++i) {
      // A failed stdout or a signal stops the merge before the next run.
      if (!out || StopSignal() != 0) break;
      if (queue.empty() || queue.top().first != i) throw changed(queue.empty() ? 0 : queue.top().second,
                                                                 "run " + std::to_string(i) + " is gone");
      const std::size_t f = queue.top().second;
      queue.pop();
      errno = 0;
      out << experiment::RunRow(next[f].record);
      if (!out) out_errno = errno;
      collector.Add(next[f].record);
      try {
        advance(f);
      } catch (const std::runtime_error& e) {
        throw changed(f, e.what());
      }
      // A file goes back on the heap only while it has runs left.
      if (next[f].index >= 0) queue.push({next[f].index, f});
    }
    if (StopSignal() != 0) {
      out.flush();
      err << "allelon-batch merge: stopped by signal " << StopSignal() << "; no table was written\n";
      return 128 + StopSignal();
    }
    // As in ExperimentCommand, no table is written after stdout failed.
    if (!CheckedFlush(out, "the runs to stdout", err, out_errno)) {
      err << "allelon-batch merge: no table was written\n";
      return 1;
    }
    OutputSet set(out, err);
    // Every run was added, so the tables are those the whole experiment would write.
    collector.AddTo(set);
    if (!set.Write()) return StopSignal() != 0 ? 128 + StopSignal() : 1;
    return 0;
  } catch (const std::exception& e) {
    err << "allelon-batch merge: " << e.what() << '\n';
    return 1;
  }
}

}  // namespace allelon::cli
