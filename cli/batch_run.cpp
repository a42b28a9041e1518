#include "cli/batch_run.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <optional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/experiment_command.h"
#include "cli/landscape_command.h"
#include "cli/output_set.h"
#include "cli/run_options.h"
#include "cli/trace_file.h"
#include "core/errors.h"
#include "core/recording_observer.h"
#include "core/settings.h"
#include "io/bitstring_file.h"
#include "run/run_controller.h"
#include "run/setting_notes.h"

namespace allelon {

namespace {

using cli::FloatText;
using cli::OptionName;

std::string HistoryText(const RecordingObserver& recording, bool ga) {
  std::ostringstream file;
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
  return file.str();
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

  // The outputs, checked before the run: none over another, nor the
  // history or the trace over the file --load reads (--save may write the
  // population back to it, as Load and then Save do in the window).
  {
    const bool traced = t.option->count() > 0;
    const std::vector<cli::NamedPath> outputs = {
        {"--history", o.history_path}, {"--save", save ? o.save_path : ""}, {"--trace", traced ? t.path : ""}};
    std::optional<std::string> fault = cli::CheckOutputs(outputs, {});
    if (!fault && load) fault = cli::CheckOutputs({outputs[0], outputs[2]}, {{"--load", o.load_path}});
    if (fault) {
      err << "allelon-batch: " << *fault << '\n';
      return 2;
    }
  }

  // From here on a signal stops the run, and no temporary file is left.
  cli::SignalGuard signals;
  // The trace is streamed through a temporary file beside it; a file it
  // cannot be written to is refused before the run.
  std::unique_ptr<cli::TraceFile> trace;
  if (t.option->count() > 0) {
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
      if (cli::StopRequested().load()) break;
      if (!show_progress) continue;
      const auto now = std::chrono::steady_clock::now();
      if (now - last < std::chrono::milliseconds(200)) continue;
      last = now;
      err << "\r" << (o.panel.method == SearchMethod::GA ? "generation " : "evaluation ")
          << recording.progress_position << " of " << recording.progress_maximum << "   " << std::flush;
      shown = true;
    }
    if (shown) err << '\n' << std::flush;
    if (cli::StopSignal() != 0) {
      err << "allelon-batch: stopped by signal " << cli::StopSignal() << " during the run; no output was written\n";
      return 128 + cli::StopSignal();
    }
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

  // The history and the population are written together, each whole.
  cli::OutputSet set(out, err);
  if (!o.history_path.empty())
    set.Add("--history", o.history_path, HistoryText(recording, o.panel.method == SearchMethod::GA));
  // The trace is put in place first: if that fails, nothing else is.
  if (trace) {
    try {
      trace->Commit();
    } catch (const SimulatorError& e) {
      err << "allelon-batch: --trace '" << t.path << "': " << e.what() << '\n';
      return 1;
    }
  }
  if (save) {
    try {
      set.Add("--save", o.save_path, run.SaveText(o.panel.coding, o.panel.method));
    } catch (const SimulatorError& e) {
      err << "allelon-batch: --save '" << o.save_path << "': " << e.what() << '\n';
      return 1;
    }
  }
  const PlotPoint result = recording.result.value_or(PlotPoint{});
  set.AddStdout("seed,best_x,best_value\n" + std::to_string(seed) + ',' + FloatText(result.x) + ',' +
                FloatText(result.y) + '\n');
  if (!set.Write()) return cli::StopSignal() != 0 ? 128 + cli::StopSignal() : 1;
  return 0;
}

}  // namespace

namespace {

int Command(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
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
  cli::LandscapeOptions landscape;
  cli::AddLandscapeOptions(app, landscape);
  cli::SetUpHelp(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e, out, err) == 0 ? 0 : 2;
  }

  // No option's value may be empty: an empty file name or number is a
  // mistake, never a way of leaving the option out.
  std::vector<const CLI::Option*> valued = {o.seed_option, o.history_option, landscape.optima_option, trace.option,
                                            trace.steps_option};
  for (const CLI::Option* option : experiment.options)
    if (option->get_name() != "--optimum" && option->get_name() != "--quiet") valued.push_back(option);
  for (const CLI::Option* option : valued) {
    const std::vector<std::string>& given = option->results();
    if (option->count() == 0 || std::none_of(given.begin(), given.end(), [](const std::string& v) { return v.empty(); }))
      continue;
    const std::string name = option->get_name();
    const bool file = name == "--history" || name == "--summary" || name == "--convergence" || name == "--tests" ||
                      name == "--ioh" || name == "--runs-out" || name == "--landscape-optima" || name == "--trace";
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

  if (landscape.Given()) {
    std::string others;
    for (const CLI::Option* option : experiment.options)
      if (option->count() > 0 && option->get_name() != "--jobs" && option->get_name() != "--quiet" && others.empty())
        others = option->get_name();
    // A trace is a run's: the landscape would leave its file unwritten.
    if (others.empty() && trace.option->count() > 0) others = trace.option->get_name();
    return cli::LandscapeCommand(o, landscape, experiment.jobs, others, out, err);
  }
  // A setting whose result is defined but may surprise is explained once;
  // the run is the same either way.
  for (const SettingNote& note : SettingNotes(o.panel)) err << "allelon-batch: note: " << OptionName(note.setting) << ": " << note.text << '\n';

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

}  // namespace

int RunBatch(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  const int code = Command(argc, argv, out, err);
  // Whatever the command printed must have reached stdout, to the last flush.
  if (code == 0 && !cli::CheckedFlush(out, "to stdout", err)) return 1;
  return code;
}

}  // namespace allelon
