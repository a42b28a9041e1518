#include "experiment/shard_file.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "core/format.h"

namespace allelon::experiment {

namespace {

// Files of the first kind ("allelon-runs 1") hold no best found and traces
// counted at the end of each step: their runs cannot be merged with these.
constexpr const char* kMagic = "allelon-runs 2";
constexpr const char* kOldMagic = "allelon-runs 1";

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
  if (word == "nan") return std::numeric_limits<T>::quiet_NaN();
  if (word == "inf") return std::numeric_limits<T>::infinity();
  if (word == "-inf") return -std::numeric_limits<T>::infinity();
  T value{};
  const auto res = std::from_chars(word.data(), word.data() + word.size(), value);
  if (res.ec != std::errc() || res.ptr != word.data() + word.size()) throw std::runtime_error("'" + word + "' is not a number");
  return value;
}

class Words {
 public:
  explicit Words(const std::string& line) : in_(line) {}
  std::string Next() {
    std::string w;
    if (!(in_ >> w)) throw std::runtime_error("the line ends too soon");
    return w;
  }
  void Expect(const std::string& word) {
    const std::string w = Next();
    if (w != word) throw std::runtime_error("'" + word + "' expected, not '" + w + "'");
  }
  template <class T>
  T Number() {
    return ParseNumber<T>(Next());
  }
  bool AtEnd() {
    std::string w;
    return !(in_ >> w);
  }

 private:
  std::istringstream in_;
};

}  // namespace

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

Configuration ParseConfig(Words& w) {
  Configuration c;
  w.Expect("name");
  c.name = Unword(w.Next());
  w.Expect("load");
  c.load_path = Unword(w.Next());
  w.Expect("target");
  const std::string t = w.Next();
  if (t != "-") c.target = ParseNumber<double>(t);
  PanelSettings& p = c.panel;
  w.Expect("coding");
  p.coding = static_cast<Coding>(w.Number<int>());
  w.Expect("function");
  p.function = static_cast<FunctionChoice>(w.Number<int>());
  w.Expect("method");
  p.method = static_cast<SearchMethod>(w.Number<int>());
  w.Expect("selection");
  p.selection = static_cast<SelectionMethod>(w.Number<int>());
  w.Expect("elitism");
  p.elitism = w.Number<int>() != 0;
  w.Expect("sharing");
  p.sharing = w.Number<int>() != 0;
  w.Expect("blx");
  p.blx_crossover = w.Number<int>() != 0;
  w.Expect("uniform");
  p.uniform_mutation = w.Number<int>() != 0;
  w.Expect("separator");
  const std::string sep = Unword(w.Next());
  if (sep.size() != 1) throw std::runtime_error("a bad decimal separator");
  p.decimal_separator = sep[0];
  w.Expect("texts");
  for (std::string& text : p.texts) text = Unword(w.Next());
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

std::string FormatShard(const ShardFile& shard) {
  std::string s = std::string(kMagic) + "\nversion " + Word(shard.version) + "\n" + DescribePlan(shard.plan);
  for (const auto& [index, r] : shard.runs) {
    s += "run " + std::to_string(index) + " config " + std::to_string(r.config) + " seed " + std::to_string(r.seed) +
         " best " + ShortestText(r.best_x) + " " + ShortestText(r.best_value) + " evaluations " + std::to_string(r.evaluations) +
         " hit " + (r.hit_evaluations ? std::to_string(*r.hit_evaluations) : std::string("-")) + " found " +
         ShortestText(r.found_x) + " " + ShortestText(r.found_value) + " " + std::to_string(r.found_evaluations) + " trace " +
         std::to_string(r.trace.size());
    for (const auto& [e, v] : r.trace) s += " " + std::to_string(e) + " " + ShortestText(v);
    s += " history " + std::to_string(r.history_best.size());
    for (std::size_t k = 0; k < r.history_best.size(); ++k)
      s += " " + ShortestText(r.history_best[k]) + " " + ShortestText(r.history_average[k]);
    s += "\n";
  }
  s += "end " + std::to_string(shard.runs.size()) + "\n";
  return s;
}

ShardFile ParseShard(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  int line_number = 0;
  auto next_line = [&]() -> std::string {
    if (!std::getline(in, line)) throw std::runtime_error("the file ends too soon, after line " + std::to_string(line_number));
    ++line_number;
    return line;
  };
  ShardFile shard;
  bool ended = false;
  try {
    const std::string first = next_line();
    if (first == kOldMagic)
      throw std::runtime_error("a file of runs from an earlier allelon-batch, which did not keep the best found of "
                               "each run: make the shards again");
    if (first != kMagic) throw std::runtime_error("this is not a file of runs written by --runs-out");
    {
      Words w(next_line());
      w.Expect("version");
      shard.version = Unword(w.Next());
    }
    std::size_t configs = 0;
    {
      Words w(next_line());
      w.Expect("plan");
      w.Expect("runs");
      shard.plan.runs = w.Number<int64_t>();
      w.Expect("first-seed");
      shard.plan.first_seed = w.Number<uint32_t>();
      w.Expect("configs");
      configs = w.Number<std::size_t>();
      if (shard.plan.runs < 1 || configs < 1 || configs > 1000000) throw std::runtime_error("a bad plan");
    }
    for (std::size_t i = 0; i < configs; ++i) {
      Words w(next_line());
      w.Expect("config");
      if (w.Number<std::size_t>() != i) throw std::runtime_error("configurations out of order");
      shard.plan.configs.push_back(ParseConfig(w));
    }
    while (!ended) {
      Words w(next_line());
      const std::string kind = w.Next();
      if (kind == "end") {
        if (w.Number<std::size_t>() != shard.runs.size()) throw std::runtime_error("runs are missing from the file");
        ended = true;
        break;
      }
      if (kind != "run") throw std::runtime_error("'run' or 'end' expected, not '" + kind + "'");
      const int64_t index = w.Number<int64_t>();
      RunRecord r;
      w.Expect("config");
      r.config = w.Number<int32_t>();
      w.Expect("seed");
      r.seed = w.Number<uint32_t>();
      w.Expect("best");
      r.best_x = w.Number<float>();
      r.best_value = w.Number<float>();
      w.Expect("evaluations");
      r.evaluations = w.Number<int64_t>();
      w.Expect("hit");
      const std::string hit = w.Next();
      if (hit != "-") r.hit_evaluations = ParseNumber<int64_t>(hit);
      w.Expect("found");
      r.found_x = w.Number<float>();
      r.found_value = w.Number<float>();
      r.found_evaluations = w.Number<int64_t>();
      w.Expect("trace");
      const std::size_t points = w.Number<std::size_t>();
      for (std::size_t k = 0; k < points; ++k) {
        const int64_t e = w.Number<int64_t>();
        r.trace.emplace_back(e, w.Number<float>());
      }
      w.Expect("history");
      const std::size_t history = w.Number<std::size_t>();
      for (std::size_t k = 0; k < history; ++k) {
        r.history_best.push_back(w.Number<float>());
        r.history_average.push_back(w.Number<float>());
      }
      if (!w.AtEnd()) throw std::runtime_error("more on the line than a run holds");
      if (index < 0 || index >= shard.plan.total() || r.config != shard.plan.ConfigOf(index) ||
          r.seed != shard.plan.SeedOf(index))
        throw std::runtime_error("a run that does not belong to the experiment");
      shard.runs.emplace_back(index, std::move(r));
    }
  } catch (const std::runtime_error& e) {
    throw std::runtime_error("line " + std::to_string(line_number) + ": " + e.what());
  }
  return shard;
}

}  // namespace allelon::experiment
