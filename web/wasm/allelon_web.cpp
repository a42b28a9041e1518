// The browser's front end to the search core: a small C API over one
// RunController, exported from the WebAssembly module. JavaScript passes
// texts in through a buffer the module hands out, calls draw, Load, start,
// step, pause and Reset, and reads what the run shows (the curve, the
// population, the best point, the history) as arrays in the module's memory.
//
// Settings are given as lines "name=value" in the batch runner's words
// (method=ga, coding=gray, pop=50, mutation=0.29, elite=1, ...), so that a
// page's run and `allelon-batch --seed N` with the same options are the same
// run. Every call that can fail returns 0 and leaves the message, and the
// setting it names (or -1), for allelon_message and allelon_message_setting.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/decoding.h"
#include "core/errors.h"
#include "core/objective.h"
#include "core/format.h"
#include "core/recording_observer.h"
#include "core/run_observer.h"
#include "core/settings.h"
#include "run/run_controller.h"

namespace {

using namespace allelon;

// Counts a run's evaluations in the order it makes them, as the batch
// runner's experiments do, and keeps each one that raised the best found so
// far: (its number, f). A value that is not a number never raises it; the
// first evaluation is found whatever its value.
class FoundTrace : public EvaluationListener {
 public:
  void Evaluated(float x, float f) override {
    const int64_t n = ++evaluations;
    if (n == 1 || (!std::isnan(f) && (std::isnan(found_value) || f > found_value))) {
      found_x = x;
      found_value = f;
      found_evaluations = n;
      trace.push_back(static_cast<double>(n));
      trace.push_back(f);
    }
  }
  int64_t evaluations = 0, found_evaluations = 0;
  float found_x = 0, found_value = 0;
  std::vector<double> trace;  // number, value, number, value, ...
};

struct Session {
  // A run after draw or Load starts from a new generator, as each batch run
  // does: no normal deviate is left over from the run before.
  void Fresh() {
    run_ptr.reset();
    recording_ptr = std::make_unique<RecordingObserver>();
    run_ptr = std::make_unique<RunController>(*recording_ptr);
    found = FoundTrace();
    if (count_evaluations) run_ptr->SetEvaluationListener(&found);
  }
  bool count_evaluations = false;
  FoundTrace found;
  std::vector<double> found_values;
  std::unique_ptr<RecordingObserver> recording_ptr = std::make_unique<RecordingObserver>();
  std::unique_ptr<RunController> run_ptr = std::make_unique<RunController>(*recording_ptr);
  PanelSettings panel;
  uint32_t seed = 0;
  RunController& run() { return *run_ptr; }
  RecordingObserver& recording() { return *recording_ptr; }
  std::string message;
  int message_setting = -1;
  std::string text;  // the last text handed out
  std::vector<char> in;
  std::vector<float> xs, ys;
  std::vector<double> history;
};

Session& S() {
  static Session* s = new Session;
  return *s;
}

template <class Choice, std::size_t N>
bool PickChoice(const std::string& word, Choice& out, const Choice (&choices)[N]) {
  for (Choice c : choices)
    if (word == ChoiceWord(c)) {
      out = c;
      return true;
    }
  return false;
}

bool SetOne(PanelSettings& p, const std::string& name, const std::string& value) {
  for (int i = 0; i < kSettingCount; ++i)
    if (name == SettingOption(static_cast<Setting>(i))) {
      p.texts[i] = value;
      return true;
    }
  if (name == "method")
    return PickChoice(value, p.method, {SearchMethod::GA, SearchMethod::SAHC, SearchMethod::NAHC, SearchMethod::RMHC});
  if (name == "function")
    return PickChoice(value, p.function, {FunctionChoice::Input, FunctionChoice::Multimodal1, FunctionChoice::Multimodal2});
  if (name == "coding") return PickChoice(value, p.coding, {Coding::Binary, Coding::Gray, Coding::Real});
  if (name == "selection")
    return PickChoice(value, p.selection, {SelectionMethod::Roulette, SelectionMethod::Tournament, SelectionMethod::Random});
  if (name == "real-crossover" && (value == "blx" || value == "undx")) return p.blx_crossover = value == "blx", true;
  if (name == "real-mutation" && (value == "uniform" || value == "normal"))
    return p.uniform_mutation = value == "uniform", true;
  if (name == "elite" && (value == "1" || value == "0")) return p.elitism = value == "1", true;
  if (name == "sharing" && (value == "1" || value == "0")) return p.sharing = value == "1", true;
  if (name == "separator" && value.size() == 1) return p.decimal_separator = value[0], true;
  return false;
}

// Runs f, turning the core's errors into a message; 1 on success.
template <class F>
int Guarded(F f) {
  Session& s = S();
  s.message.clear();
  s.message_setting = -1;
  try {
    f();
    return 1;
  } catch (const ConversionError& e) {
    s.message = e.what();
    s.message_setting = static_cast<int>(e.setting());
  } catch (const SettingError& e) {
    s.message = e.what();
    s.message_setting = static_cast<int>(e.setting());
  } catch (const std::exception& e) {
    s.message = e.what();
  }
  return 0;
}

const char* Hand(std::string text) {
  S().text = std::move(text);
  return S().text.c_str();
}

}  // namespace

#define EXPORT(name) __attribute__((export_name(#name))) name

extern "C" {

// A buffer of at least `size` bytes for a text to pass in.
char* EXPORT(allelon_buffer)(int size) {
  S().in.assign(static_cast<std::size_t>(size) + 1, 0);
  return S().in.data();
}

// Settings from "name=value" lines, over the defaults. 0 names the line
// that is not understood in the message.
int EXPORT(allelon_settings)(const char* lines) {
  Session& s = S();
  PanelSettings p;
  std::istringstream in(lines);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos || !SetOne(p, line.substr(0, eq), line.substr(eq + 1))) {
      s.message = "not a setting: " + line;
      s.message_setting = -1;
      return 0;
    }
  }
  s.panel = p;
  return 1;
}

const char* EXPORT(allelon_message)() { return S().message.c_str(); }
int EXPORT(allelon_message_setting)() { return S().message_setting; }
const char* EXPORT(allelon_setting_name)(int setting) { return SettingName(static_cast<Setting>(setting)); }
const char* EXPORT(allelon_setting_option)(int setting) { return SettingOption(static_cast<Setting>(setting)); }
const char* EXPORT(allelon_default_text)(int setting) { return DefaultSettingText(static_cast<Setting>(setting)); }

// draw, Load and start seed the run with `seed` (the page shows it).
int EXPORT(allelon_draw)(uint32_t seed) {
  Session& s = S();
  s.seed = seed;
  s.Fresh();
  s.run().SetSeedSource([seed] { return seed; });
  return Guarded([&] { s.run().Draw(s.panel); });
}

// Load from a file's text; "real" coding becomes "gray", as in the window.
int EXPORT(allelon_load)(uint32_t seed, const char* text) {
  Session& s = S();
  s.seed = seed;
  s.Fresh();
  s.run().SetSeedSource([seed] { return seed; });
  if (s.panel.coding == Coding::Real) s.panel.coding = Coding::Gray;
  return Guarded([&] { s.run().LoadText(s.panel, text); });
}

int EXPORT(allelon_start)() {
  return Guarded([] { S().run().Start(); });
}

// Up to `steps` generations or passes; 1 while the run goes on, 0 once it
// has ended (or failed: then allelon_message says why).
int EXPORT(allelon_step)(int steps) {
  Session& s = S();
  bool more = s.run().running();
  const int ok = Guarded([&] {
    for (int i = 0; i < steps && more; ++i) more = s.run().Step();
  });
  return ok && more ? 1 : 0;
}

// With 1, the runs drawn or loaded from now on count their evaluations and
// keep the trace of the best found (allelon_found); 0 (the default) leaves
// the runs without a listener.
void EXPORT(allelon_count_evaluations)(int on) { S().count_evaluations = on != 0; }

// What the run's evaluations found, the batch runner's run row has it:
// allelon_found_values points at evaluations, found_x, found_value and
// found_evaluations; allelon_found_trace at the trace of the best found,
// (number, value) pairs, as many as this returns.
int EXPORT(allelon_found)() {
  Session& s = S();
  const FoundTrace& f = s.found;
  s.found_values = {static_cast<double>(f.evaluations), f.found_x, f.found_value,
                    static_cast<double>(f.found_evaluations)};
  return static_cast<int>(f.trace.size() / 2);
}
const double* EXPORT(allelon_found_values)() { return S().found_values.data(); }
const double* EXPORT(allelon_found_trace)() { return S().found.trace.data(); }

int EXPORT(allelon_running)() { return S().run().running() ? 1 : 0; }

int EXPORT(allelon_reset)() {
  return Guarded([] { S().run().Reset(); });
}

// The population as "Save" writes it (GA_DATA.txt or HC_DATA.txt), or null
// with the message.
const char* EXPORT(allelon_save_text)() {
  Session& s = S();
  std::string text;
  if (!Guarded([&] { text = s.run().SaveText(s.panel.coding, s.panel.method); })) return nullptr;
  return Hand(std::move(text));
}
const char* EXPORT(allelon_save_name)() { return Hand(RunController::SaveFileName(S().panel.method)); }

// What the run shows.
int EXPORT(allelon_curve)() {
  Session& s = S();
  s.xs.clear();
  s.ys.clear();
  for (const PlotPoint& p : s.recording().curve) s.xs.push_back(p.x), s.ys.push_back(p.y);
  return static_cast<int>(s.xs.size());
}
int EXPORT(allelon_population)() {
  Session& s = S();
  s.xs.clear();
  s.ys.clear();
  const std::size_t n = std::min(s.recording().population_points, s.recording().population.size());
  for (std::size_t i = 0; i < n; ++i) s.xs.push_back(s.recording().population[i].x), s.ys.push_back(s.recording().population[i].y);
  return static_cast<int>(n);
}
const float* EXPORT(allelon_xs)() { return S().xs.data(); }
const float* EXPORT(allelon_ys)() { return S().ys.data(); }

// The history from row `from` on: step, best, average (NaN when none).
int EXPORT(allelon_history)(int from) {
  Session& s = S();
  s.history.clear();
  const auto& rows = s.recording().history;
  for (std::size_t i = static_cast<std::size_t>(std::max(from, 0)); i < rows.size(); ++i) {
    s.history.push_back(rows[i].step);
    s.history.push_back(rows[i].best);
    s.history.push_back(rows[i].average.value_or(std::numeric_limits<double>::quiet_NaN()));
  }
  return static_cast<int>(s.history.size() / 3);
}
const double* EXPORT(allelon_history_values)() { return S().history.data(); }
int EXPORT(allelon_history_length)() { return static_cast<int>(S().recording().history.size()); }

// The history as allelon-batch --history writes it.
const char* EXPORT(allelon_history_csv)() {
  Session& s = S();
  const bool ga = s.panel.method == SearchMethod::GA;
  std::string out = ga ? "generation,best_x,best_value,best_fitness,average\n" : "point,best,average\n";
  auto text = [](double v) { return ShortestText(static_cast<float>(v)); };
  for (const HistoryRow& row : s.recording().history) {
    out += std::to_string(static_cast<long long>(row.step)) + ',';
    if (ga) out += text(row.best_x) + ',' + text(row.best_value) + ',';
    out += text(row.best) + ',' + (row.average ? text(*row.average) : "") + '\n';
  }
  return Hand(std::move(out));
}

// seed, the best point, the count, the progress, whether finished, the
// suggested roulette offset; as "name=value" lines.
const char* EXPORT(allelon_state)() {
  Session& s = S();
  const RecordingObserver& r = s.recording();
  std::string out = "seed=" + std::to_string(s.seed) + "\n";
  if (r.result) out += "best_x=" + ShortestText(r.result->x) + "\nbest_value=" + ShortestText(r.result->y) + "\n";
  if (r.best_point) out += "point_x=" + ShortestText(r.best_point->x) + "\npoint_y=" + ShortestText(r.best_point->y) + "\n";
  if (r.count) out += "count=" + std::to_string(*r.count) + "\n";
  out += "progress=" + std::to_string(r.progress_position) + "\nprogress_max=" + std::to_string(r.progress_maximum) + "\n";
  out += "finished=" + std::to_string(r.finished) + "\nrunning=" + (s.run().running() ? "1" : "0") + "\n";
  out += "roulette_offset=" + r.roulette_offset + "\nevaluations=" + std::to_string(s.run().evaluations()) + "\n";
  if (s.run().state().store.present())
    out += "population_size=" + std::to_string(s.run().settings().problem.population_size) + "\n";
  return Hand(std::move(out));
}

// The optimum marker: the best of the 2^len points binary and Gray coding
// reach (as the window's, one thread here), for up to 2^22 points; NaN is
// never the best, the smallest x wins a tie. Returns 0 when there is none
// (real coding, a longer chromosome, no problem, no value anywhere).
int EXPORT(allelon_optimum)() {
  Session& s = S();
  const ProblemSettings& p = s.run().settings().problem;
  if (!s.run().state().store.present() || (p.coding == Coding::Real && p.method == SearchMethod::GA) || p.bit_length > 22)
    return 0;
  Objective f;
  bool found = false;
  float best_x = 0, best_f = 0;
  try {
    f.Configure(p.function, p.expression);
  } catch (const std::exception&) {
    return 0;
  }
  for (int64_t d = 0; d < (int64_t{1} << p.bit_length); ++d) {
    const float x = MapToRange(static_cast<int32_t>(d), p.x_low, p.x_high, p.bit_length);
    float v;
    if (!f.TryEvaluate(x, v) || std::isnan(v)) continue;
    if (!found || v > best_f || (v == best_f && x < best_x)) best_x = x, best_f = v, found = true;
  }
  s.xs.assign(1, best_x);
  s.ys.assign(1, best_f);
  return found ? 1 : 0;
}

}  // extern "C"
