// The batch runner's options for one run, shared by a single run, each
// configuration of an experiment, and --help.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"

namespace allelon::cli {

// What the options of one run hold once parsed.
struct RunOptions {
  PanelSettings panel;
  std::string seed_text, history_path, load_path, save_path;
  CLI::Option* seed_option = nullptr;
  CLI::Option* history_option = nullptr;
  CLI::Option* load_option = nullptr;
  CLI::Option* save_option = nullptr;
};

// Adds every option of one run to `app`, in the order CLI11 checks them
// (which decides the message when a command line has several faults).
void AddRunOptions(CLI::App& app, RunOptions& options);
// Lays out --help: the groups, the options of each in a fixed order, the
// examples. `experiments` adds the experiment options' group and examples.
void SetUpHelp(CLI::App& app);

// The option that sets a typed setting, to name it in messages.
std::string OptionName(Setting setting);

// A seed given as text: a whole number from 0 to 4294967295.
std::optional<uint32_t> ParseSeed(const std::string& text);

// The shortest text that reads back to the same single; nan, inf, -inf.
std::string FloatText(double value);

inline constexpr const char* kProblem = "Problem";
inline constexpr const char* kGa = "GA";
inline constexpr const char* kReal = "Real coding";
inline constexpr const char* kClimbers = "Climbers";
inline constexpr const char* kFiles = "Files and output";
inline constexpr const char* kExperiments = "Experiments (many seeded runs)";

}  // namespace allelon::cli
