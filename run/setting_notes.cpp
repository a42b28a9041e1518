/*
 * Builds the warnings shown beside the panel's settings, each a note naming one setting and the
 * text to show. It reads the panel into run settings, flags a reversed x range, then checks the
 * GA's crossover, mutation, elite and tournament values against the bounds past which they stop
 * making a difference. When asked, it also samples f over the points the search can reach and
 * reports where f is infinite or not a number. The sampling evaluates f tens of thousands of
 * times, which is why it is optional.
 */
#include "run/setting_notes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "core/decoding.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/objective.h"

namespace allelon {

namespace {

// Points of f looked at: every grid point up to 2^16 of them, else 2^16
// spread evenly over the grid.
constexpr int kFunctionPointsBits = 16;

// Strips only spaces and tabs from both ends; text of nothing but blanks gives an empty string.
std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// What f does on the points the search can reach.
void AddFunctionNotes(const RunSettings& s, std::vector<SettingNote>& notes) {
  const ProblemSettings& p = s.problem;
  Objective objective;
  objective.Configure(p.function, p.expression);
  // An expression the objective cannot take yields no function notes at all.
  if (!objective.ok()) return;
  std::vector<float> xs;
  // A real-coded GA can reach any float in the range, so this takes 2^16 + 1 evenly spaced points,
  // both ends included; with lo = 0 and hi = 1 they go up in steps of 1/65536.
  if (p.coding == Coding::Real && p.method == SearchMethod::GA) {
    const Extended lo = p.range_low, hi = p.range_high;
    constexpr int kPoints = 1 << kFunctionPointsBits;
    for (int k = 0; k <= kPoints; ++k) xs.push_back(static_cast<float>(lo + (hi - lo) * k / kPoints));
    // Whole numbers inside the range, where poles are typed most often.
    const Extended a = Ceil(std::min(lo, hi)), b = Floor(std::max(lo, hi));
    // Whole numbers are added only when there are at most 100001 of them, which keeps the list
    // bounded for wide ranges.
    if (b - a <= 100000)
      for (Extended x = a; x <= b; x += 1) xs.push_back(static_cast<float>(x));
  } else {
    const int32_t len = p.bit_length;
    // With len ≤ 16 every code is mapped; with len = 20, shift is 4 and the codes 0, 16, 32, …
    // give 2^16 points spread over the whole grid.
    const int shift = len > kFunctionPointsBits ? len - kFunctionPointsBits : 0;
    const int64_t count = int64_t{1} << (len - shift);
    xs.reserve(static_cast<std::size_t>(count));
    for (int64_t k = 0; k < count; ++k) xs.push_back(MapToRange(static_cast<int32_t>(k << shift), p.x_low, p.x_high, len));
  }
  // Whole numbers can repeat grid points, and nearby codes can map to the same float, so each x is
  // kept once before counting.
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  int64_t infinite = 0, nan = 0, failed = 0;
  std::optional<float> first_infinite, first_nan;
  for (float x : xs) {
    float f = 0;
    // Points where evaluation fails count toward neither infinities nor NaNs, yet they stay in n.
    if (!objective.TryEvaluate(x, f)) {
      ++failed;
      continue;
    }
    if (std::isinf(f)) {
      ++infinite;
      if (!first_infinite) first_infinite = x;
    } else if (std::isnan(f)) {
      ++nan;
      if (!first_nan) first_nan = x;
    }
  }
  const int64_t n = static_cast<int64_t>(xs.size());
  (void)failed;
  // The list always holds at least one point, so this fires only when every point sampled is
  // infinite.
  if (infinite == n) {
    notes.push_back({Setting::Expression, "f is infinite at every x: no point is better than another, so the result keeps its starting x of 0"});
  } else if (first_infinite) {
    std::string text = "f is infinite at x = " + ShortestText(*first_infinite);
    // With three infinite points this reads "… at x = a and at 2 more points".
    if (infinite > 1) text += " and at " + std::to_string(infinite - 1) + " more point" + (infinite > 2 ? "s" : "");
    text += ": a run that finds such a point keeps it as its best";
    notes.push_back({Setting::Expression, std::move(text)});
  }
  if (nan == n) {
    notes.push_back({Setting::Expression, "f is not a number at any x: no individual is better than another"});
  } else if (first_nan) {
    std::string text = "f is not a number at x = " + ShortestText(*first_nan);
    if (nan > 1) text += " and at " + std::to_string(nan - 1) + " more point" + (nan > 2 ? "s" : "");
    text += ": such points rank below every number";
    notes.push_back({Setting::Expression, std::move(text)});
  }
}

}  // namespace

// A panel that ReadRunSettings rejects gets no notes at all.
std::vector<SettingNote> SettingNotes(const PanelSettings& panel, bool with_function) {
  RunSettings s;
  try {
    s = ReadRunSettings(panel);
  } catch (const SimulatorError&) {
    return {};
  }
  std::vector<SettingNote> notes;
  const ProblemSettings& p = s.problem;
  // Notes quote the setting's text as typed and trimmed, not the parsed value, so the user sees
  // their own entry.
  auto text = [&](Setting setting) { return Trimmed(panel.text(setting)); };

  // A reversed range is still searched; the note gives the interval the search actually covers.
  if (p.x_low > p.x_high) {
    notes.push_back({Setting::XLow, "x runs from " + std::to_string(p.x_low) + " down to " + std::to_string(p.x_high) +
                                        ": the search looks at " + std::to_string(p.x_high) + " < x ≤ " +
                                        std::to_string(p.x_low)});
  }
  // Each rate check counts NaN as below 0, so a NaN rate gets the "below 0" note.
  if (p.method == SearchMethod::GA) {
    const GaSettings& ga = s.ga;
    // A pair is crossed when a coin of 0..9 is below rate × 10 rounded up.
    if (IsNan(ga.crossover_rate) || ga.crossover_rate < 0)
      notes.push_back({Setting::CrossoverRate, "crossover rate " + text(Setting::CrossoverRate) + " is below 0: no pair is crossed"});
    else if (ga.crossover_rate > 1)
      notes.push_back({Setting::CrossoverRate, "crossover rate " + text(Setting::CrossoverRate) + " is above 1: every pair is crossed"});
    // A bit flips when a coin of 0..99 is below rate × 100 cut to a whole number.
    if (IsNan(ga.mutation_rate) || ga.mutation_rate < 0)
      notes.push_back({Setting::MutationRate, "mutation rate " + text(Setting::MutationRate) + " is below 0: no bit is flipped"});
    else if (ga.mutation_rate > 1)
      notes.push_back({Setting::MutationRate, "mutation rate " + text(Setting::MutationRate) + " is above 1: every bit is flipped in every generation"});
    else if (ga.mutation_rate > 0 && ga.mutation_rate < 0.01L)
      notes.push_back({Setting::MutationRate, "mutation rate " + text(Setting::MutationRate) +
                                                  " is below 0.01: no bit is flipped (the rate counts in hundredths)"});
    // The elite rate matters only when elitism is on, so it is checked only then.
    if (ga.elitism) {
      if (IsNan(ga.elite_rate) || ga.elite_rate < 0)
        notes.push_back({Setting::EliteRate, "elite rate " + text(Setting::EliteRate) + " is below 0: no individual is kept as elite"});
      else if (ga.elite_rate > 1)
        notes.push_back({Setting::EliteRate, "elite rate " + text(Setting::EliteRate) + " is above 1: every individual is kept as elite"});
    }
    // The tournament size is checked only when tournament selection is chosen; a size of 0 or less
    // falls back to picking at random.
    if (ga.selection == SelectionMethod::Tournament) {
      if (ga.tournament_size < 1)
        notes.push_back({Setting::TournamentSize, "tournament size " + std::to_string(ga.tournament_size) +
                                                      " is below 1: each parent is picked at random, as Random picks"});
      else if (ga.tournament_size > p.population_size)
        notes.push_back({Setting::TournamentSize, "tournament size " + std::to_string(ga.tournament_size) +
                                                      " is above the population size " + std::to_string(p.population_size) +
                                                      ": the best individual wins nearly every tournament"});
    }
  }
  // The function notes come last, after every setting note, and only when the caller asks for
  // them.
  if (with_function) AddFunctionNotes(s, notes);
  return notes;
}

}  // namespace allelon
