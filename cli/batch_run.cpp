#include "cli/batch_run.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/experiment_command.h"
#include "cli/run_options.h"
#include "cli/trace_file.h"
#include "core/errors.h"
#include "core/recording_observer.h"
#include "core/settings.h"
#include "io/bitstring_file.h"
#include "run/run_controller.h"

namespace allelon {

namespace {

using cli::FloatText;
using cli::OptionName;

bool WriteHistory(const std::string& path, const RecordingObserver& recording, bool ga, std::ostream& err) {
  // A regular file is replaced whole or left as it was; a device or a pipe
  // (/dev/null, a shell's process substitution) is written to as it stands.
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  const bool stream = !ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
                      !std::filesystem::is_directory(status);
  std::ofstream direct;
  std::ostringstream text;
  if (stream) {
    direct.open(path, std::ios::binary);
    if (!direct) {
      err << "allelon-batch: cannot write the history file '" << path << "'\n";
      return false;
    }
  }
  std::ostream& file = stream ? static_cast<std::ostream&>(direct) : text;
  if (ga) {
    file << "generation,best_x,best_value,best_fitness,average\n";
    for (const HistoryRow& row : recording.history) {
      file << static_cast<long long>(row.step) << ',' << FloatText(row.best_x) << ',' << FloatText(row.best_value)
           << ',' << FloatText(row.best) << ',' << (row.average ? FloatText(*row.average) : "") << '\n';
    }
  } else {
    file << "point,best,average\n";
    for (const HistoryRow& row : recording.history) {
      file << static_cast<long long>(row.step) << ',' << FloatText(row.best) << ','
           << (row.average ? FloatText(*row.average) : "") << '\n';
    }
  }
  file.flush();
  if (!file) {
    err << "allelon-batch: writing the history file '" << path << "' failed\n";
    return false;
  }
  if (stream) return true;
  try {
    io::WriteFileAtomically(path, text.str());
  } catch (const FileError& e) {
    if (std::string(e.what()) == "Cannot open output file") {
      err << "allelon-batch: cannot write the history file '" << path << "'\n";
    } else {
      err << "allelon-batch: writing the history file '" << path << "' failed\n";
    }
    return false;
  }
  return true;
}

// Whether two paths name one file: the same file when both exist, else the
// same place once made absolute.
bool SameFile(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
  const fs::path pa = fs::weakly_canonical(fs::absolute(a, ec), ec), pb = fs::weakly_canonical(fs::absolute(b, ec), ec);
  return pa == pb;
}

// --trace and --trace-steps, for a single run.
struct TraceOptions {
  std::string path, steps_text;
  CLI::Option* option = nullptr;
  CLI::Option* steps_option = nullptr;
  cli::TraceSteps steps;
};

// One run, as the window makes it after draw (or Load) and start.
int SingleRun(cli::RunOptions& o, const TraceOptions& t, uint32_t seed, bool show_progress, std::ostream& out,
              std::ostream& err) {
  // Load switches "real" coding to "gray" before anything else, as the window
  // does; Save then sees the coding the run really used.
  // An option given with an empty name still counts: it names no file that
  // can be opened, and says so.
  const bool load = o.load_option->count() > 0, save = o.save_option->count() > 0;
  if (load && o.panel.coding == Coding::Real) o.panel.coding = Coding::Gray;
  // A run whose population could not be saved would be wasted: refuse first.
  if (save && o.panel.coding == Coding::Real) {
    err << "allelon-batch: --save: You can't select \"real\" mode.\n";
    return 2;
  }

  // The history never goes over the file it loads or the one Save writes.
  if (!o.history_path.empty()) {
    const std::pair<bool, const std::string*> others[] = {{load, &o.load_path}, {save, &o.save_path}};
    const char* names[] = {"--load", "--save"};
    for (int k = 0; k < 2; ++k) {
      if (others[k].first && SameFile(o.history_path, *others[k].second)) {
        err << "allelon-batch: --history: '" << o.history_path << "' is also the file of " << names[k] << '\n';
        return 2;
      }
    }
  }

  // The trace never goes over an input or another output, and a file it
  // cannot be written to is refused before the run.
  std::unique_ptr<cli::TraceFile> trace;
  if (t.option->count() > 0) {
    const std::pair<bool, const std::string*> others[] = {
        {load, &o.load_path}, {save, &o.save_path}, {!o.history_path.empty(), &o.history_path}};
    const char* names[] = {"--load", "--save", "--history"};
    for (int k = 0; k < 3; ++k) {
      if (others[k].first && !t.path.empty() && SameFile(t.path, *others[k].second)) {
        err << "allelon-batch: --trace: '" << t.path << "' is also the file of " << names[k] << '\n';
        return 2;
      }
    }
    try {
      trace = std::make_unique<cli::TraceFile>(t.path, t.steps);
    } catch (const SimulatorError& e) {
      err << "allelon-batch: --trace '" << t.path << "': " << e.what() << '\n';
      return 1;
    }
  }

  RecordingObserver recording;
  recording.keep_population = false;
  RunController run(recording);
  run.SetSeedSource([seed] { return seed; });
  run.SetTraceObserver(trace.get());
  try {
    if (load) {
      run.Load(o.panel, o.load_path);
    } else {
      run.Draw(o.panel);
    }
    run.Start();
    // A long run says how far it is, on a terminal.
    auto last = std::chrono::steady_clock::now();
    bool shown = false;
    while (run.Step()) {
      if (!show_progress) continue;
      const auto now = std::chrono::steady_clock::now();
      if (now - last < std::chrono::milliseconds(200)) continue;
      last = now;
      err << "\r" << (o.panel.method == SearchMethod::GA ? "generation " : "evaluation ")
          << recording.progress_position << " of " << recording.progress_maximum << "   " << std::flush;
      shown = true;
    }
    if (shown) err << '\n' << std::flush;
  } catch (const FileError& e) {
    // An unusable file is not bad usage: the command line was right.
    err << "allelon-batch: --load '" << o.load_path << "': " << e.what() << '\n';
    return 1;
  } catch (const ConversionError& e) {
    err << "allelon-batch: " << OptionName(e.setting()) << ": " << e.what() << '\n';
    return 2;
  } catch (const SettingError& e) {
    err << "allelon-batch: " << OptionName(e.setting()) << ": " << e.what() << '\n';
    return 2;
  } catch (const SimulatorError& e) {
    err << "allelon-batch: " << e.what() << '\n';
    return 1;
  }

  if (trace) {
    try {
      trace->Commit();
    } catch (const SimulatorError& e) {
      err << "allelon-batch: --trace '" << t.path << "': " << e.what() << '\n';
      return 1;
    }
  }
  if (!o.history_path.empty() && !WriteHistory(o.history_path, recording, o.panel.method == SearchMethod::GA, err)) return 1;
  if (save) {
    try {
      run.SaveTo(o.save_path, o.panel.coding, o.panel.method);
    } catch (const SimulatorError& e) {
      err << "allelon-batch: --save '" << o.save_path << "': " << e.what() << '\n';
      return 1;
    }
  }
  const PlotPoint result = recording.result.value_or(PlotPoint{});
  out << "seed,best_x,best_value\n"
      << seed << ',' << FloatText(result.x) << ',' << FloatText(result.y) << '\n';
  return 0;
}

}  // namespace

int RunBatch(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  if (argc >= 2 && std::string(argv[1]) == "merge") return cli::MergeCommand(argc - 1, argv + 1, out, err);

  CLI::App app{"Allelon batch runner: one GA or hill-climber run without a window, or an\n"
               "experiment of many seeded runs. A single run prints 'seed,best_x,best_value'\n"
               "and the values of the run's last best point."};
  app.set_version_flag("--version", "allelon-batch 1.1");
  app.get_help_ptr()->description("print this help and exit");
  app.get_version_ptr()->description("print the version and exit");
  cli::RunOptions o;
  cli::AddRunOptions(app, o);
  TraceOptions trace;
  trace.option = app.add_option("--trace", trace.path,
                                "write every generation (or climber pass) string by string to FILE, one JSON "
                                "object a line (JSON Lines)")
                     ->option_text("FILE")
                     ->group(cli::kFiles);
  trace.steps_option = app.add_option("--trace-steps", trace.steps_text,
                                      "trace only generations (or passes) A to B, counted from 1 (default: all)")
                           ->option_text("A:B")
                           ->group(cli::kFiles);
  cli::ExperimentOptions experiment;
  cli::AddExperimentOptions(app, experiment);
  cli::SetUpHelp(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e, out, err) == 0 ? 0 : 2;
  }

  // No option's value may be empty: an empty file name or number is a
  // mistake, never a way of leaving the option out.
  std::vector<const CLI::Option*> valued = {o.seed_option, o.history_option, trace.option, trace.steps_option};
  for (const CLI::Option* option : experiment.options)
    if (option->get_name() != "--optimum" && option->get_name() != "--quiet") valued.push_back(option);
  for (const CLI::Option* option : valued) {
    const std::vector<std::string>& given = option->results();
    if (option->count() == 0 || std::none_of(given.begin(), given.end(), [](const std::string& v) { return v.empty(); }))
      continue;
    const std::string name = option->get_name();
    const bool file = name == "--history" || name == "--summary" || name == "--convergence" || name == "--tests" ||
                      name == "--ioh" || name == "--runs-out" || name == "--trace";
    err << "allelon-batch: " << name << ": " << (file ? "an empty file name" : "an empty value") << '\n';
    return 2;
  }
  if (trace.steps_option->count() > 0) {
    const std::optional<cli::TraceSteps> steps = cli::ParseTraceSteps(trace.steps_text);
    if (!steps) {
      err << "allelon-batch: --trace-steps: '" << trace.steps_text
          << "' is not A:B with whole numbers 1 <= A <= B\n";
      return 2;
    }
    if (trace.option->count() == 0) {
      err << "allelon-batch: --trace-steps: needs --trace FILE\n";
      return 2;
    }
    trace.steps = *steps;
  }
  if (experiment.Given() && trace.option->count() > 0) {
    err << "allelon-batch: --trace: traces a single run, not an experiment\n";
    return 2;
  }

  if (experiment.Given()) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return cli::ExperimentCommand(args, o, experiment, out, err);
  }

  uint32_t seed = static_cast<uint32_t>(std::time(nullptr));
  if (!o.seed_text.empty()) {
    const std::optional<uint32_t> value = cli::ParseSeed(o.seed_text);
    if (!value) {
      err << "allelon-batch: --seed: '" << o.seed_text << "' is not a whole number from 0 to 4294967295\n";
      return 2;
    }
    seed = *value;
  }
  return SingleRun(o, trace, seed, !experiment.quiet && ::isatty(2) && &err == &std::cerr, out, err);
}

}  // namespace allelon
