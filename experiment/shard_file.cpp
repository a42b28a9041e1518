#include "experiment/shard_file.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "core/errors.h"
#include "core/format.h"

namespace allelon::experiment {

namespace {

// The first line. Files of earlier formats are refused with a message of
// their own: the first held no best found, the second no checksum.
constexpr const char* kMagic = "allelon-runs";
constexpr const char* kFormat = "3";

// The longest word of each kind a reader accepts: a number, and a text
// (a setting's text or a configuration's name, escaped; the command line
// gives no single argument more than 128 KiB).
constexpr std::size_t kMaxNumberWord = 64;
constexpr std::size_t kMaxTextWord = 1u << 20;

// CRC-32 (the polynomial of zip and PNG), byte by byte from a table.
const std::array<uint32_t, 256>& CrcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}
inline uint32_t CrcByte(uint32_t crc, unsigned char byte) {
  return CrcTable()[(crc ^ byte) & 0xff] ^ (crc >> 8);
}
// `crc` is kept inverted between calls; 0 starts a new sum.
uint32_t CrcUpdate(uint32_t crc, std::string_view text) {
  crc = ~crc;
  for (unsigned char c : text) crc = CrcByte(crc, c);
  return ~crc;
}

std::string Hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// A text as one word: bytes outside printable ASCII, blanks and '%' as %XX;
// an empty text as "%".
std::string Word(const std::string& text) {
  if (text.empty()) return "%";
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7f || c == '%') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Unword(const std::string& word) {
  if (word == "%") return std::string();
  std::string out;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] == '%') {
      unsigned value = 0;
      const char* first = word.data() + i + 1;
      if (i + 2 >= word.size() || std::from_chars(first, first + 2, value, 16).ptr != first + 2)
        throw std::runtime_error("a bad escape in '" + word + "'");
      out += static_cast<char>(value);
      i += 2;
    } else {
      out += word[i];
    }
  }
  return out;
}

template <class T>
T ParseNumber(const std::string& word) {
  if constexpr (std::is_floating_point_v<T>) {
    if (word == "nan") return std::numeric_limits<T>::quiet_NaN();
    if (word == "inf") return std::numeric_limits<T>::infinity();
    if (word == "-inf") return -std::numeric_limits<T>::infinity();
  }
  T value{};
  const auto res = std::from_chars(word.data(), word.data() + word.size(), value);
  if (res.ec != std::errc() || res.ptr != word.data() + word.size()) throw std::runtime_error("'" + word + "' is not a number");
  return value;
}

template <class T>
T ParseInRange(const std::string& word, T low, T high, const char* what) {
  const T value = ParseNumber<T>(word);
  if (value < low || value > high)
    throw std::runtime_error(std::string(what) + " " + word + " is out of range (" + std::to_string(low) + " to " +
                             std::to_string(high) + ")");
  return value;
}

}  // namespace

// The words of a shard file, read from a stream byte by byte: one blank
// between words, a line feed (or a carriage return and a line feed) after
// the last word of a line, nothing else. The checksum runs over every line
// as read, each ended by a line feed alone, so a file whose line ends were
// turned into CR LF on the way reads as the file that was written.
class ShardReader::Words {
 public:
  explicit Words(std::streambuf& in) : in_(in) {}

  // Starts the next line: the one before must have been read to its end.
  void Line() {
    if (!at_line_end_) throw std::runtime_error("more on the line than it holds");
    at_line_end_ = false;
    ++line_;
    crc_at_line_ = crc_;
  }
  // The next word of the line, of at most `limit` bytes.
  std::string Next(std::size_t limit = kMaxNumberWord) {
    if (at_line_end_) throw std::runtime_error("the line ends too soon");
    std::string word;
    for (;;) {
      const int c = in_.sbumpc();
      if (c == std::char_traits<char>::eof()) {
        throw std::runtime_error(line_ == 1 && word.empty() ? "the file is empty" : "the file ends too soon");
      }
      if (c == '\r') {
        if (in_.sgetc() != '\n') throw std::runtime_error("a carriage return inside the line");
        continue;  // CR LF reads as LF, and is summed as LF
      }
      crc_ = CrcByte(crc_, static_cast<unsigned char>(c));
      if (c == ' ' || c == '\n') {
        if (word.empty()) throw std::runtime_error(c == ' ' ? "a stray blank" : "an empty line or a blank at its end");
        at_line_end_ = c == '\n';
        return word;
      }
      if (word.size() >= limit) throw std::runtime_error("a word longer than " + std::to_string(limit) + " bytes");
      word += static_cast<char>(c);
    }
  }
  void Expect(const char* expected) {
    const std::string w = Next();
    if (w != expected) throw std::runtime_error(std::string("'") + expected + "' expected, not '" + w + "'");
  }
  template <class T>
  T Number() {
    return ParseNumber<T>(Next());
  }
  // The line ends here.
  void End() {
    if (!at_line_end_) throw std::runtime_error("more on the line than it holds");
  }
  // Nothing follows the last line.
  void EndOfFile() {
    if (in_.sgetc() != std::char_traits<char>::eof()) throw std::runtime_error("there is more after the end line");
  }
  int64_t line() const { return line_; }
  // The checksum (not inverted) of every line before the current one.
  uint32_t sum_before_line() const { return ~crc_at_line_; }

 private:
  std::streambuf& in_;
  bool at_line_end_ = true;
  int64_t line_ = 0;
  uint32_t crc_ = 0xffffffffu, crc_at_line_ = 0xffffffffu;
};

std::string DescribeConfiguration(const Configuration& c) {
  const PanelSettings& p = c.panel;
  std::string s = "name " + Word(c.name) + " load " + Word(c.load_path) + " target " +
                  (c.target ? ShortestText(*c.target) : std::string("-"));
  s += " coding " + std::to_string(static_cast<int>(p.coding)) + " function " +
       std::to_string(static_cast<int>(p.function)) + " method " + std::to_string(static_cast<int>(p.method)) +
       " selection " + std::to_string(static_cast<int>(p.selection)) + " elitism " + (p.elitism ? "1" : "0") +
       " sharing " + (p.sharing ? "1" : "0") + " blx " + (p.blx_crossover ? "1" : "0") + " uniform " +
       (p.uniform_mutation ? "1" : "0") + " separator " + Word(std::string(1, p.decimal_separator)) + " texts";
  for (const std::string& t : p.texts) s += " " + Word(t);
  return s;
}

namespace {

template <class Words>
Configuration ParseConfig(Words& w) {
  Configuration c;
  w.Expect("name");
  c.name = Unword(w.Next(kMaxTextWord));
  w.Expect("load");
  c.load_path = Unword(w.Next(kMaxTextWord));
  w.Expect("target");
  const std::string t = w.Next();
  if (t != "-") {
    c.target = ParseNumber<double>(t);
    if (!std::isfinite(*c.target)) throw std::runtime_error("the target " + t + " is not a finite number");
  }
  PanelSettings& p = c.panel;
  w.Expect("coding");
  p.coding = static_cast<Coding>(ParseInRange<int>(w.Next(), 0, 2, "coding"));
  w.Expect("function");
  p.function = static_cast<FunctionChoice>(ParseInRange<int>(w.Next(), 0, 2, "function"));
  w.Expect("method");
  p.method = static_cast<SearchMethod>(ParseInRange<int>(w.Next(), 0, 3, "method"));
  w.Expect("selection");
  p.selection = static_cast<SelectionMethod>(ParseInRange<int>(w.Next(), 0, 2, "selection"));
  auto flag = [&w](const char* name) {
    w.Expect(name);
    return ParseInRange<int>(w.Next(), 0, 1, name) == 1;
  };
  p.elitism = flag("elitism");
  p.sharing = flag("sharing");
  p.blx_crossover = flag("blx");
  p.uniform_mutation = flag("uniform");
  w.Expect("separator");
  const std::string sep = Unword(w.Next());
  if (sep != "." && sep != ",") throw std::runtime_error("a bad decimal separator");
  p.decimal_separator = sep[0];
  w.Expect("texts");
  for (std::string& text : p.texts) text = Unword(w.Next(kMaxTextWord));
  return c;
}

}  // namespace

std::string DescribePlan(const Plan& plan) {
  std::string s = "plan runs " + std::to_string(plan.runs) + " first-seed " + std::to_string(plan.first_seed) +
                  " configs " + std::to_string(plan.configs.size()) + "\n";
  for (std::size_t i = 0; i < plan.configs.size(); ++i)
    s += "config " + std::to_string(i) + " " + DescribeConfiguration(plan.configs[i]) + "\n";
  return s;
}

// ---- One run's line: written and read here, field by field, in one order.

namespace {

std::string FormatRun(int64_t index, const RunRecord& r) {
  std::string s = "run " + std::to_string(index) + " config " + std::to_string(r.config) + " seed " +
                  std::to_string(r.seed) + " best " + ShortestText(r.best_x) + " " + ShortestText(r.best_value) +
                  " evaluations " + std::to_string(r.evaluations) + " hit " +
                  (r.hit_evaluations ? std::to_string(*r.hit_evaluations) : std::string("-")) + " found " +
                  ShortestText(r.found_x) + " " + ShortestText(r.found_value) + " " +
                  std::to_string(r.found_evaluations) + " trace " + std::to_string(r.trace.size());
  for (const auto& [e, v] : r.trace) s += " " + std::to_string(e) + " " + ShortestText(v);
  s += " history " + std::to_string(r.history_best.size());
  for (std::size_t k = 0; k < r.history_best.size(); ++k)
    s += " " + ShortestText(r.history_best[k]) + " " + ShortestText(r.history_average[k]);
  s += "\n";
  return s;
}

// Reads a run's fields after "run INDEX"; `bounds` limit the counts before
// any of their points is kept.
template <class Words, class Bounds>
void ParseRun(Words& w, const Plan& plan, int64_t index, const Bounds& bounds, RunRecord& r) {
  r = RunRecord();
  w.Expect("config");
  r.config = w.template Number<int32_t>();
  w.Expect("seed");
  r.seed = w.template Number<uint32_t>();
  if (r.config != plan.ConfigOf(index) || r.seed != plan.SeedOf(index))
    throw std::runtime_error("run " + std::to_string(index) + " is configuration " +
                             std::to_string(plan.ConfigOf(index)) + ", seed " + std::to_string(plan.SeedOf(index)) +
                             ", not configuration " + std::to_string(r.config) + ", seed " + std::to_string(r.seed));
  w.Expect("best");
  r.best_x = w.template Number<float>();
  r.best_value = w.template Number<float>();
  w.Expect("evaluations");
  r.evaluations = ParseInRange<int64_t>(w.Next(), 0, bounds.max_evaluations, "evaluations");
  w.Expect("hit");
  const std::string hit = w.Next();
  if (hit != "-") {
    if (!plan.configs[static_cast<std::size_t>(r.config)].target)
      throw std::runtime_error("a run reaches a target its configuration does not have");
    r.hit_evaluations = ParseInRange<int64_t>(hit, 1, r.evaluations, "hit");
  }
  w.Expect("found");
  r.found_x = w.template Number<float>();
  r.found_value = w.template Number<float>();
  r.found_evaluations = ParseInRange<int64_t>(w.Next(), 1, r.evaluations, "found");
  w.Expect("trace");
  const int64_t points = ParseInRange<int64_t>(w.Next(), 0, bounds.max_trace, "the trace's length");
  int64_t last = 0;
  for (int64_t k = 0; k < points; ++k) {
    const int64_t e = ParseInRange<int64_t>(w.Next(), last + 1, r.evaluations, "the trace's evaluations");
    r.trace.emplace_back(e, w.template Number<float>());
    last = e;
  }
  // The run's counter makes these together: the trace is the best found
  // at each improvement, ending at found_*, and the hit is the first
  // evaluation at or above the target, so there is one exactly when the best
  // found reaches it, and no later than the evaluation that found it.
  const auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  if (r.trace.empty() || r.trace.back().first != r.found_evaluations || !same(r.trace.back().second, r.found_value))
    throw std::runtime_error("the best found is not where the run's trace ends");
  if (const std::optional<double>& target = plan.configs[static_cast<std::size_t>(r.config)].target) {
    const bool reached = !std::isnan(r.found_value) && static_cast<double>(r.found_value) >= *target;
    if (reached != r.hit_evaluations.has_value() || (reached && *r.hit_evaluations > r.found_evaluations))
      throw std::runtime_error("the hit of the target does not agree with the best found");
  }
  w.Expect("history");
  const int64_t history = ParseInRange<int64_t>(w.Next(), 0, bounds.max_history, "the history's length");
  for (int64_t k = 0; k < history; ++k) {
    r.history_best.push_back(w.template Number<float>());
    r.history_average.push_back(w.template Number<float>());
  }
  w.End();
}

int64_t SaturatingMul(int64_t a, int64_t b) {
  int64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<int64_t>::max() : product;
}

}  // namespace

// What a run of `settings` can hold, with room to spare: the first
// population is evaluated, then the GA evaluates a population per
// generation, and a climber makes at most one pass per unit of its budget,
// each evaluating at most every bit's neighbour. The history has a point per
// generation (GA) or at most one per evaluation (climbers); the trace at
// most one per evaluation.
struct ShardReader::Bounds {
  int64_t max_evaluations = 0, max_trace = 0, max_history = 0;
  Bounds(const RunSettings& settings, SearchMethod method) {
    const bool ga = method == SearchMethod::GA;
    const int64_t steps = ga ? settings.ga.generations : settings.climber.evaluation_budget;
    const int64_t per_step = ga ? settings.problem.population_size : int64_t{settings.problem.bit_length} + 2;
    max_evaluations = SaturatingMul(SaturatingMul(std::max<int64_t>(steps, 0) + 1, std::max<int64_t>(per_step, 1)), 2) +
                      std::max<int64_t>(settings.problem.population_size, 0);
    max_trace = max_evaluations;
    max_history = ga ? std::max<int64_t>(steps, 0) + 2 : max_evaluations + 2;
  }
};

ShardWriter::ShardWriter(std::function<void(std::string_view)> sink, const std::string& version, const Plan& plan)
    : sink_(std::move(sink)) {
  Put(std::string(kMagic) + " " + kFormat + "\nversion " + Word(version) + "\n" + DescribePlan(plan));
}

void ShardWriter::Put(const std::string& text) {
  crc_ = CrcUpdate(crc_, text);
  sink_(text);
}

void ShardWriter::Add(int64_t index, const RunRecord& record) {
  Put(FormatRun(index, record));
  ++count_;
}

void ShardWriter::Finish() { sink_("end " + std::to_string(count_) + " crc32 " + Hex8(crc_) + "\n"); }

struct ShardReader::Head {
  std::string version;
  Plan plan;
  std::vector<Bounds> bounds;  // per configuration
};

ShardReader::ShardReader(std::streambuf& in) : words_(std::make_unique<Words>(in)), head_(std::make_shared<Head>()) {
  Words& w = *words_;
  std::string& version_ = head_->version;
  Plan& plan_ = head_->plan;
  std::vector<Bounds>& bounds_ = head_->bounds;
  try {
    // The first line first: anything else is not read at all.
    w.Line();
    std::string magic;
    try {
      magic = w.Next(16);
    } catch (const std::runtime_error&) {
      throw std::runtime_error("this is not a file of runs written by --runs-out");
    }
    if (magic != kMagic) throw std::runtime_error("this is not a file of runs written by --runs-out");
    const std::string format = w.Next();
    w.End();
    if (format == "1")
      throw std::runtime_error("a file of runs from an earlier allelon-batch, which did not keep the best found of "
                               "each run: make the shards again");
    if (format == "2")
      throw std::runtime_error("a file of runs from an earlier allelon-batch, without a checksum: make the shards again");
    if (format != kFormat) throw std::runtime_error("a file of runs in format " + format + ", which this allelon-batch cannot read");

    w.Line();
    w.Expect("version");
    version_ = Unword(w.Next(256));
    w.End();

    w.Line();
    w.Expect("plan");
    w.Expect("runs");
    // As the command line allows: seeds first_seed ... first_seed + runs - 1
    // within 0 ... 4294967295, and 1 ... kMaxConfigurations configurations.
    plan_.runs = ParseInRange<int64_t>(w.Next(), 1, int64_t{1} << 32, "runs");
    w.Expect("first-seed");
    plan_.first_seed = w.Number<uint32_t>();
    if (static_cast<uint64_t>(plan_.first_seed) + static_cast<uint64_t>(plan_.runs) - 1 > 0xffffffffull)
      throw std::runtime_error("seeds from " + std::to_string(plan_.first_seed) + " for " +
                               std::to_string(plan_.runs) + " runs would pass 4294967295");
    w.Expect("configs");
    const int64_t configs = ParseInRange<int64_t>(w.Next(), 1, kMaxConfigurations, "configs");
    w.End();
    for (int64_t i = 0; i < configs; ++i) {
      w.Line();
      w.Expect("config");
      if (w.Number<int64_t>() != i) throw std::runtime_error("configurations out of order");
      Configuration config = ParseConfig(w);
      w.End();
      try {
        const RunSettings settings = ReadRunSettings(config.panel);
        plan_.problem_settings.push_back(settings.problem);
        bounds_.emplace_back(settings, config.panel.method);
      } catch (const SimulatorError& e) {
        throw std::runtime_error("configuration " + std::to_string(i) + ": " + e.what());
      }
      plan_.configs.push_back(std::move(config));
    }
  } catch (const std::runtime_error& e) {
    throw std::runtime_error("line " + std::to_string(w.line()) + ": " + e.what());
  }
}

ShardReader::~ShardReader() = default;

const std::string& ShardReader::version() const { return head_->version; }
const Plan& ShardReader::plan() const { return head_->plan; }

void ShardReader::ShareHeadWith(const ShardReader& other) {
  if (head_ == other.head_) return;
  if (head_->version != other.head_->version || DescribePlan(head_->plan) != DescribePlan(other.head_->plan))
    throw std::runtime_error("the file is not the one it was");
  head_ = other.head_;
}

bool ShardReader::Next(int64_t& index, RunRecord& record) {
  if (ended_) return false;
  Words& w = *words_;
  const Plan& plan_ = head_->plan;
  try {
    w.Line();
    const std::string kind = w.Next();
    if (kind == "end") {
      const uint32_t sum = w.sum_before_line();
      const int64_t count = w.Number<int64_t>();
      w.Expect("crc32");
      const std::string crc = w.Next();
      w.End();
      if (count != count_)
        throw std::runtime_error("the end line counts " + std::to_string(count) + " runs, the file holds " +
                                 std::to_string(count_));
      if (crc != Hex8(sum))
        throw std::runtime_error("the checksum does not match (the file was changed or damaged after it was written)");
      w.EndOfFile();
      ended_ = true;
      return false;
    }
    if (kind != "run") throw std::runtime_error("'run' or 'end' expected, not '" + kind + "'");
    index = w.Number<int64_t>();
    if (index < 0 || index >= plan_.total())
      throw std::runtime_error("run " + std::to_string(index) + " is not a run of the experiment");
    if (index <= last_index_) throw std::runtime_error("the runs are out of order");
    ParseRun(w, plan_, index, head_->bounds[static_cast<std::size_t>(plan_.ConfigOf(index))], record);
    last_index_ = index;
    ++count_;
    return true;
  } catch (const std::runtime_error& e) {
    throw std::runtime_error("line " + std::to_string(w.line()) + ": " + e.what());
  }
}

std::string FormatShard(const ShardFile& shard) {
  std::string text;
  ShardWriter writer([&text](std::string_view piece) { text += piece; }, shard.version, shard.plan);
  for (const auto& [index, record] : shard.runs) writer.Add(index, record);
  writer.Finish();
  return text;
}

ShardFile ParseShard(const std::string& text) {
  std::stringbuf buffer(text, std::ios::in);
  ShardReader reader(buffer);
  ShardFile shard;
  shard.version = reader.version();
  shard.plan = reader.plan();
  int64_t index = 0;
  RunRecord record;
  while (reader.Next(index, record)) shard.runs.emplace_back(index, std::move(record));
  return shard;
}

}  // namespace allelon::experiment
