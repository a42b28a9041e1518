// What the tests read the batch runner's IOHprofiler output with: a strict
// JSON reader (RFC 8259), and a reader of a --ioh folder that follows
// IOHanalyzer's documented format (repository IOHprofiler/IOHanalyzer, file
// R/readFiles.R: scan_index_file, read_index_file__json, read_IOH_v1plus).
// Every .json file under the folder is an index file; its keys function_id,
// function_name, suite, maximization, algorithm.name, attributes, version and
// scenarios are read, each scenario's dimension, path (relative to the JSON
// file) and runs, each run's instance, evals, best.y and best.x. The data file
// is split on single spaces; a line whose first field holds no digit is a
// block's header, the first header names the columns; each block is one run,
// in the order of the JSON's runs; values are read as R's as.numeric reads
// them ("nan", "inf" and "-inf" included).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace allelon::testing {


struct Json {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  std::string text;  // a string's decoded bytes; a number's or a literal's text
  std::vector<Json> items;
  // An object's members, in order: keys[k] names values[k].
  std::vector<std::string> keys;
  std::vector<Json> values;

  const Json& operator[](const std::string& key) const {
    for (std::size_t k = 0; k < keys.size(); ++k)
      if (keys[k] == key) return values[k];
    throw std::out_of_range("no member \"" + key + "\"");
  }
  const Json& operator[](std::size_t i) const { return items.at(i); }
};

class JsonReader {
 public:
  static Json Parse(std::string_view text) {
    JsonReader r(text);
    Json v = r.Value();
    r.Space();
    if (r.pos_ != text.size()) r.Fail("text after the value");
    return v;
  }

 private:
  explicit JsonReader(std::string_view s) : s_(s) {}

  [[noreturn]] void Fail(const std::string& why) const {
    throw std::runtime_error("not JSON: " + why + " at byte " + std::to_string(pos_));
  }
  bool At(char c) const { return pos_ < s_.size() && s_[pos_] == c; }
  bool Digit() const { return pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9'; }
  void Space() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }
  void Expect(char c) {
    Space();
    if (!At(c)) Fail(std::string("expected '") + c + "'");
    ++pos_;
  }

  Json Value() {
    Space();
    if (pos_ >= s_.size()) Fail("end of text");
    Json v;
    const char c = s_[pos_];
    if (c == '{') {
      v.kind = Json::Kind::Object;
      ++pos_;
      Space();
      if (At('}')) return ++pos_, v;
      do {
        Space();
        if (!At('"')) Fail("expected a key");
        std::string key = String();
        Expect(':');
        v.keys.push_back(std::move(key));
        v.values.push_back(Value());
        Space();
      } while (At(',') && ++pos_);
      Expect('}');
    } else if (c == '[') {
      v.kind = Json::Kind::Array;
      ++pos_;
      Space();
      if (At(']')) return ++pos_, v;
      do v.items.push_back(Value());
      while ((Space(), At(',')) && ++pos_);
      Expect(']');
    } else if (c == '"') {
      v.kind = Json::Kind::String;
      v.text = String();
    } else if (s_.substr(pos_, 4) == "true" || s_.substr(pos_, 4) == "null" || s_.substr(pos_, 5) == "false") {
      v.kind = c == 'n' ? Json::Kind::Null : Json::Kind::Bool;
      v.text = c == 'f' ? "false" : std::string(s_.substr(pos_, 4));
      pos_ += v.text.size();
    } else {
      v.kind = Json::Kind::Number;
      const std::size_t start = pos_;
      if (At('-')) ++pos_;
      if (At('0')) {
        ++pos_;
      } else {
        if (!Digit()) Fail("not a value");
        while (Digit()) ++pos_;
      }
      if (At('.')) {
        ++pos_;
        if (!Digit()) Fail("no digit after '.'");
        while (Digit()) ++pos_;
      }
      if (At('e') || At('E')) {
        ++pos_;
        if (At('+') || At('-')) ++pos_;
        if (!Digit()) Fail("no digit in the exponent");
        while (Digit()) ++pos_;
      }
      v.text = std::string(s_.substr(start, pos_ - start));
    }
    return v;
  }

  unsigned Hex4() {
    if (s_.size() - pos_ < 4) Fail("short \\u escape");
    unsigned u = 0;
    for (int k = 0; k < 4; ++k) {
      const char h = s_[pos_++];
      if (!std::isxdigit(static_cast<unsigned char>(h))) Fail("bad \\u escape");
      const std::size_t d = std::string_view("0123456789abcdef").find(static_cast<char>(std::tolower(h)));
      u = u * 16 + static_cast<unsigned>(d);
    }
    return u;
  }

  static void AppendUtf8(std::string& out, unsigned u) {
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (u >> 18));
      out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }

  std::string String() {
    ++pos_;  // the opening quote
    std::string out;
    for (;;) {
      if (pos_ >= s_.size()) Fail("unclosed string");
      const auto c = static_cast<unsigned char>(s_[pos_++]);
      if (c == '"') return out;
      if (c < 0x20) Fail("control character in a string");
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (pos_ >= s_.size()) Fail("unclosed string");
      const char e = s_[pos_++];
      switch (e) {
        case '"': case '\\': case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned u = Hex4();
          if (u >= 0xD800 && u < 0xDC00 && s_.substr(pos_, 2) == "\\u") {
            pos_ += 2;
            u = 0x10000 + ((u - 0xD800) << 10) + (Hex4() - 0xDC00);
          }
          AppendUtf8(out, u);
          break;
        }
        default: Fail("bad escape");
      }
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

// One run as IOHanalyzer reads it.
struct IohRunRead {
  double instance = 0, evals = 0;   // the JSON's
  double best_y = 0, best_x = 0;     // the JSON's best.y and best.x[0]
  double best_evals = 0;             // the JSON's best.evals
  double seed = 0;                   // the run attribute
  std::vector<std::string> y_text;   // the block's raw_y as written
  std::vector<double> evaluations, raw_y;  // the block's columns
};

struct IohFileRead {
  std::filesystem::path json;
  std::string algorithm, function_name, suite;
  double function_id = 0, dimension = 0;
  bool maximization = false;
  std::vector<IohRunRead> runs;
};

// R's as.numeric of a field, for the values written here.
inline double AsNumeric(const std::string& text) {
  if (text == "nan" || text == "NaN" || text == "NA") return std::nan("");
  if (text == "inf" || text == "Inf") return INFINITY;
  if (text == "-inf" || text == "-Inf") return -INFINITY;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0') throw std::runtime_error("not a number: '" + text + "'");
  return v;
}

inline double JsonNumber(const Json& j) {
  if (j.kind != Json::Kind::Number) throw std::runtime_error("not a JSON number: " + j.text);
  return std::strtod(j.text.c_str(), nullptr);  // 1e999 reads as an infinity
}

// Every index file under `dir` and the runs of its data file. Raises
// std::runtime_error for what IOHanalyzer could not read.
inline std::vector<IohFileRead> ReadIohFolder(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::vector<fs::path> index_files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file() && entry.path().extension() == ".json") index_files.push_back(entry.path());
  std::sort(index_files.begin(), index_files.end());
  std::vector<IohFileRead> files;
  for (const fs::path& path : index_files) {
    const Json j = JsonReader::Parse(ReadAll(path));
    IohFileRead f;
    f.json = path;
    f.function_id = JsonNumber(j["function_id"]);
    f.function_name = j["function_name"].text;
    f.suite = j["suite"].text;
    f.maximization = j["maximization"].text == "true";
    f.algorithm = j["algorithm"]["name"].text;
    if (j["version"].text < "0.3.3") throw std::runtime_error("a version before 0.3.3 selects another reader");
    const Json& attributes = j["attributes"];
    if (attributes.items.size() != 2 || attributes[0].text != "evaluations" || attributes[1].text != "raw_y")
      throw std::runtime_error("attributes are not evaluations and raw_y");
    if (j["scenarios"].items.size() != 1) throw std::runtime_error("one scenario expected");
    const Json& scenario = j["scenarios"][0];
    f.dimension = JsonNumber(scenario["dimension"]);
    const std::string data = ReadAll(path.parent_path() / scenario["path"].text);
    // The data file: lines of fields split on ' '; headers where the first
    // field has no digit.
    std::vector<std::vector<std::string>> rows;
    std::size_t at = 0;
    while (at < data.size()) {
      const std::size_t end = data.find('\n', at);
      if (end == std::string::npos) throw std::runtime_error("the data file does not end with a line end");
      std::vector<std::string> fields;
      std::string line = data.substr(at, end - at), field;
      for (std::size_t k = 0; k <= line.size(); ++k) {
        if (k == line.size() || line[k] == ' ') {
          fields.push_back(field);
          field.clear();
        } else {
          field += line[k];
        }
      }
      rows.push_back(fields);
      at = end + 1;
    }
    auto header = [](const std::vector<std::string>& r) {
      return std::none_of(r[0].begin(), r[0].end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    };
    if (rows.empty() || !header(rows[0])) throw std::runtime_error("the data file does not start with a header");
    if (rows[0] != std::vector<std::string>{"evaluations", "raw_y"}) throw std::runtime_error("the columns are not the attributes");
    std::vector<IohRunRead> blocks;
    for (const auto& r : rows) {
      if (header(r)) {
        if (r != rows[0]) throw std::runtime_error("headers differ");
        blocks.emplace_back();
        continue;
      }
      if (r.size() != 2) throw std::runtime_error("a line of " + std::to_string(r.size()) + " fields");
      blocks.back().evaluations.push_back(AsNumeric(r[0]));
      blocks.back().raw_y.push_back(AsNumeric(r[1]));
      blocks.back().y_text.push_back(r[1]);
    }
    const Json& runs = scenario["runs"];
    if (runs.items.size() != blocks.size())
      throw std::runtime_error(std::to_string(runs.items.size()) + " runs and " + std::to_string(blocks.size()) + " blocks");
    for (std::size_t r = 0; r < blocks.size(); ++r) {
      if (blocks[r].evaluations.empty()) throw std::runtime_error("an empty block");
      IohRunRead& run = blocks[r];
      const Json& jr = runs[r];
      run.instance = JsonNumber(jr["instance"]);
      run.evals = JsonNumber(jr["evals"]);
      run.best_evals = JsonNumber(jr["best"]["evals"]);
      run.best_y = JsonNumber(jr["best"]["y"]);
      run.best_x = JsonNumber(jr["best"]["x"][0]);
      run.seed = JsonNumber(jr["seed"]);
    }
    f.runs = std::move(blocks);
    files.push_back(std::move(f));
  }
  return files;
}

}  // namespace allelon::testing
