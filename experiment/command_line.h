// An experiment as the window sets it up: configuration A (a panel),
// optionally B (A with one setting changed), the runs, the first seed and the
// target; the configurations the runs use, and the allelon-batch command line
// that makes exactly the same runs and writes the same tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "experiment/experiment.h"

namespace allelon::experiment {

// A setting configuration B may change: the batch runner's option name (the
// name --sweep takes), what the window calls it, and either the typed
// setting it sets or the words it takes.
struct SweepableSetting {
  std::string option;               // e.g. "selection", "pop"
  std::string caption;              // e.g. "selection", "PopSize"
  std::optional<Setting> text;      // a typed setting
  std::vector<std::string> words;   // a choice: the words the option takes
};
const std::vector<SweepableSetting>& SweepableSettings();
// The entry of `option`, or nullptr.
const SweepableSetting* FindSweepable(const std::string& option);

// What the target of a run is: none, an absolute value, or a gap below the
// exact optimum of each configuration.
enum class TargetKind { None, Value, Gap };

struct Setup {
  PanelSettings a;
  // Configuration B: the option of SweepableSettings it changes and the new
  // value (a word of a choice, or a text as typed in the panel's locale).
  std::optional<std::string> b_option;
  std::string b_value;
  int64_t runs = 100;
  uint32_t first_seed = 1;
  TargetKind target = TargetKind::None;
  double target_number = 0;  // the value, or the gap
  std::string target_text;   // as the batch runner reads it
};

// `panel`'s value of a sweepable option as the batch runner writes it: a
// word, or the text with a decimal point.
std::string OptionValue(const PanelSettings& panel, const std::string& option);
// `panel` with `option` set to `value` (a word, or a text in the panel's
// locale). Raises SimulatorError for an unknown option or word.
PanelSettings WithOption(PanelSettings panel, const std::string& option, const std::string& value);

// The configurations of the experiment as the batch runner builds them from
// CommandLine(setup): names ("" without B; "selection=roulette" and
// "selection=tournament" with it), panels, and a target value when the kind
// is Value (a gap needs the optima: see GapTargets). Raises SimulatorError
// when B's value cannot be written on a command line (empty, or a comma).
std::vector<Configuration> Configurations(const Setup& setup);

// The arguments after the program's name: every setting of A, the sweep that
// makes B, --runs, --seed and the target.
std::vector<std::string> CommandLine(const Setup& setup);

// A word for a POSIX shell: unchanged when it is safe, else in single quotes.
std::string ShellQuote(const std::string& word);
// "allelon-batch ARGS --summary summary.csv > runs.csv", quoted for a POSIX shell.
std::string ShellCommand(const std::vector<std::string>& args);

}  // namespace allelon::experiment
