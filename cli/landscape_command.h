// allelon-batch --landscape: the exact landscape of a problem's f under the
// binary, gray and integer neighbourhoods, as one CSV row each.
#pragma once

#include <CLI/CLI.hpp>
#include <ostream>
#include <string>

#include "cli/run_options.h"

namespace allelon::cli {

inline constexpr const char* kLandscape = "Landscape (exact figures of f on the grid)";

struct LandscapeOptions {
  bool landscape = false;
  std::string optima_path;
  CLI::Option* landscape_option = nullptr;
  CLI::Option* optima_option = nullptr;
  // Whether --landscape or --landscape-optima was given.
  bool Given() const;
};

void AddLandscapeOptions(CLI::App& app, LandscapeOptions& options);

// Exit status: 0 success; 2 bad usage, a setting that does not convert, or
// more bits than the landscape is computed for; 1 an expression that cannot
// be evaluated or an output that cannot be written. `jobs_text` is --jobs's
// value ("" when not given); `others` names an option given that does not go
// with --landscape ("" when none).
int LandscapeCommand(const RunOptions& base, const LandscapeOptions& options, const std::string& jobs_text,
                     const std::string& others, std::ostream& out, std::ostream& err);

// A double as the shortest of 17 significant digits that reads back to it,
// or nan, inf, -inf.
std::string ExactText(double value);

}  // namespace allelon::cli
