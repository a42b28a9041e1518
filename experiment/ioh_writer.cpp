#include "experiment/ioh_writer.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "io/bitstring_file.h"

namespace allelon::experiment {

namespace {

namespace fs = std::filesystem;

// The version of the layout: IOHanalyzer reads a file of 0.3.3 or later with
// the reader this layout is made for.
constexpr std::string_view kFormatVersion = "0.3.3";
constexpr std::string_view kSuite = "Allelon";
constexpr std::size_t kMaxNameBytes = 100;

bool IsSafeByte(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("+,-.=()[]^_~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string IntegerText(uint64_t v) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// The shortest text that reads back to the same double (finite values only).
std::string ShortestText(double v) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// A value that is a single (every value f gives) as the shortest text that
// reads back to that single: IOHanalyzer turns the values it reads into
// targets printed with 15 significant digits, and the double's own shortest
// text (243.0550079345703) would become a target above the value itself
// (243.05500793457 is not), so a run at f* would not reach f*. Any other
// value as the shortest text that reads back to the same double.
std::string ValueText(double v) {
  const float single = static_cast<float>(v);
  if (static_cast<double>(single) == v) {
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, single);
    return std::string(buf, res.ptr);
  }
  return ShortestText(v);
}

std::string DatNumber(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return ValueText(v);
}

std::string JsonNumber(double v) {
  if (std::isnan(v)) return "null";
  if (std::isinf(v)) return v > 0 ? "1e999" : "-1e999";
  return ValueText(v);
}

// The length of the valid UTF-8 sequence that starts at s[i], or 0 when the
// byte there starts none (a stray continuation byte, an overlong form, a
// surrogate, a value above U+10FFFF, or a sequence cut short).
std::size_t Utf8Length(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  uint32_t code = 0, least = 0;
  if ((c & 0xE0) == 0xC0) {
    n = 2, code = c & 0x1F, least = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, code = c & 0x0F, least = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, code = c & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (s.size() - i < n) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    code = (code << 6) | (d & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return n;
}

void AppendJsonString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const char* escape = nullptr;
    switch (c) {
      case '"': escape = "\\\""; break;
      case '\\': escape = "\\\\"; break;
      case '\b': escape = "\\b"; break;
      case '\f': escape = "\\f"; break;
      case '\n': escape = "\\n"; break;
      case '\r': escape = "\\r"; break;
      case '\t': escape = "\\t"; break;
      default: break;
    }
    if (escape != nullptr) {
      out += escape;
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      ++i;
    } else if (const std::size_t n = Utf8Length(s, i); n != 0) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is not UTF-8
      ++i;
    }
  }
  out += '"';
}

std::string JsonString(std::string_view s) {
  std::string out;
  AppendJsonString(out, s);
  return out;
}

void CheckRuns(const std::vector<IohConfiguration>& configurations) {
  for (const IohConfiguration& c : configurations) {
    for (const IohRun& run : c.runs) {
      const auto fail = [&](const std::string& what) {
        throw std::invalid_argument("IOHprofiler output: configuration \"" + c.name + "\", seed " +
                                    IntegerText(run.seed) + ": " + what);
      };
      if (run.trace.empty()) fail("the run has no evaluation");
      // IOHanalyzer cannot read a block whose first line is not evaluation 1.
      if (run.trace.front().evaluations != 1) fail("the first point is not evaluation 1");
      uint64_t previous = 0;
      for (const IohPoint& p : run.trace) {
        if (p.evaluations <= previous) fail("the improvements are not in order of evaluations from 1 on");
        previous = p.evaluations;
      }
      if (run.last_evaluation < previous) fail("the last evaluation comes before the last improvement");
    }
  }
}

// The folder of each configuration, told apart from the ones before it.
std::vector<std::string> FolderNames(const std::vector<IohConfiguration>& configurations) {
  std::vector<std::string> names;
  std::set<std::string> taken;  // lower case
  for (const IohConfiguration& c : configurations) {
    const std::string base = SafeFileName(c.name);
    std::string name = base;
    for (int k = 1; taken.count(LowerAscii(name)) != 0; ++k) name = base + "-" + std::to_string(k);
    taken.insert(LowerAscii(name));
    names.push_back(name);
  }
  return names;
}

// Each configuration's function number: 1, 2, ... by name, in first use.
std::vector<int> FunctionIds(const std::vector<IohConfiguration>& configurations) {
  std::map<std::string, int> ids;
  std::vector<int> out;
  for (const IohConfiguration& c : configurations) {
    const auto it = ids.try_emplace(c.function_name, static_cast<int>(ids.size()) + 1).first;
    out.push_back(it->second);
  }
  return out;
}

std::string DatText(const std::vector<IohRun>& runs) {
  std::string out;
  for (const IohRun& run : runs) {
    out += "evaluations raw_y\n";
    for (const IohPoint& p : run.trace) out += IntegerText(p.evaluations) + ' ' + DatNumber(p.raw_y) + '\n';
    const IohPoint& last = run.trace.back();
    if (run.last_evaluation != last.evaluations)
      out += IntegerText(run.last_evaluation) + ' ' + DatNumber(last.raw_y) + '\n';
  }
  return out;
}

std::string JsonText(const IohConfiguration& c, int function_id, const std::string& data_path) {
  std::string out = "{\n";
  out += "  \"version\": " + JsonString(kFormatVersion) + ",\n";
  out += "  \"suite\": " + JsonString(kSuite) + ",\n";
  out += "  \"function_id\": " + std::to_string(function_id) + ",\n";
  out += "  \"function_name\": " + JsonString(c.function_name) + ",\n";
  out += "  \"maximization\": true,\n";
  out += "  \"algorithm\": {\"name\": " + JsonString(c.name) + ", \"info\": " + JsonString(c.settings) + "},\n";
  out += "  \"run_attributes\": [\"seed\"],\n";
  out += "  \"attributes\": [\"evaluations\", \"raw_y\"],\n";
  out += "  \"scenarios\": [\n";
  out += "    {\"dimension\": 1,\n";
  out += "     \"path\": " + JsonString(data_path) + ",\n";
  out += "     \"runs\": [\n";
  for (std::size_t i = 0; i < c.runs.size(); ++i) {
    const IohRun& run = c.runs[i];
    out += "      {\"instance\": 1, \"evals\": " + IntegerText(run.last_evaluation) +
           ", \"best\": {\"evals\": " + IntegerText(run.trace.back().evaluations) +
           ", \"y\": " + JsonNumber(run.best_y) + ", \"x\": [" + JsonNumber(run.best_x) +
           "]}, \"seed\": " + IntegerText(run.seed) + "}";
    out += i + 1 < c.runs.size() ? ",\n" : "\n";
  }
  out += "     ]}\n";
  out += "  ]\n";
  out += "}\n";
  return out;
}

// Creates `path` and any missing folder above it; adds each folder it made
// to `created`, outermost first.
void CreateFolder(const fs::path& path, std::vector<fs::path>& created) {
  std::error_code ec;
  std::vector<fs::path> missing;
  for (fs::path p = path.has_filename() ? path : path.parent_path(); !p.empty(); p = p.parent_path()) {
    if (fs::exists(fs::symlink_status(p, ec))) break;
    missing.insert(missing.begin(), p);
    if (p == p.parent_path()) break;
  }
  fs::create_directories(path, ec);
  if (ec) throw std::runtime_error("Could not create the folder \"" + path.string() + "\": " + ec.message());
  created.insert(created.end(), missing.begin(), missing.end());
}

void WriteFile(const fs::path& path, const std::string& text) {
  const std::string name = path.string();
  try {
    io::WriteFileAtomically(name, text);
  } catch (const std::exception& e) {
    const std::string what = e.what();
    if (what.find(name) != std::string::npos) throw std::runtime_error(what);
    throw std::runtime_error("Could not write \"" + name + "\": " + what);
  }
}

}  // namespace

std::string SafeFileName(const std::string& text) {
  std::string out;
  bool replaced = false;  // the last byte added stands for unsafe ones
  for (const char ch : text) {
    if (IsSafeByte(static_cast<unsigned char>(ch))) {
      out += ch;
      replaced = false;
    } else if (!replaced) {
      out += '_';
      replaced = true;
    }
  }
  if (out.empty()) out = "_";
  if (out[0] == '.') out[0] = '_';
  if (out.size() > kMaxNameBytes) out.resize(kMaxNameBytes);
  return out;
}

std::vector<IohFile> IohFiles(const std::string& dir, const std::vector<IohConfiguration>& configurations) {
  CheckRuns(configurations);
  const std::vector<std::string> folders = FolderNames(configurations);
  const std::vector<int> function_ids = FunctionIds(configurations);
  std::vector<IohFile> files;
  for (std::size_t i = 0; i < configurations.size(); ++i) {
    const IohConfiguration& c = configurations[i];
    if (c.runs.empty()) continue;
    const std::string f = "f" + std::to_string(function_ids[i]);
    const std::string function = SafeFileName(c.function_name);
    const std::string data_path = "data_" + f + "_" + function + "/IOHprofiler_" + f + "_DIM1.dat";
    const fs::path folder = fs::path(dir) / folders[i];
    // The data before the file that points to it.
    files.push_back({(folder / data_path).string(), DatText(c.runs)});
    files.push_back({(folder / ("IOHprofiler_" + f + "_" + function + ".json")).string(),
                     JsonText(c, function_ids[i], data_path)});
  }
  return files;
}

std::vector<std::string> IohPaths(const std::string& dir, const std::vector<IohConfiguration>& configurations) {
  const std::vector<std::string> folders = FolderNames(configurations);
  const std::vector<int> function_ids = FunctionIds(configurations);
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < configurations.size(); ++i) {
    const std::string f = "f" + std::to_string(function_ids[i]);
    const std::string function = SafeFileName(configurations[i].function_name);
    const fs::path folder = fs::path(dir) / folders[i];
    paths.push_back((folder / ("data_" + f + "_" + function) / ("IOHprofiler_" + f + "_DIM1.dat")).string());
    paths.push_back((folder / ("IOHprofiler_" + f + "_" + function + ".json")).string());
  }
  return paths;
}

void WriteIoh(const std::string& dir, const std::vector<IohConfiguration>& configurations) {
  CheckRuns(configurations);
  const std::vector<std::string> folders = FolderNames(configurations);
  const std::vector<int> function_ids = FunctionIds(configurations);

  struct Output {
    const IohConfiguration* configuration;
    int function_id;
    fs::path folder;         // the configuration's
    std::string data_path;   // the .dat file, from the folder
    std::string json_name;
  };
  std::vector<Output> outputs;
  for (std::size_t i = 0; i < configurations.size(); ++i) {
    const IohConfiguration& c = configurations[i];
    if (c.runs.empty()) continue;
    const std::string f = "f" + std::to_string(function_ids[i]);
    const std::string function = SafeFileName(c.function_name);
    outputs.push_back({&c, function_ids[i], fs::path(dir) / folders[i],
                       "data_" + f + "_" + function + "/IOHprofiler_" + f + "_DIM1.dat",
                       "IOHprofiler_" + f + "_" + function + ".json"});
  }
  if (outputs.empty()) return;

  // Every folder first, so that most failures come before any file is
  // written; on a failure, the folders made here go again if left empty.
  std::vector<fs::path> created;
  try {
    CreateFolder(dir, created);
    for (const Output& o : outputs) CreateFolder((o.folder / o.data_path).parent_path(), created);
    for (const Output& o : outputs) {
      const IohConfiguration& c = *o.configuration;
      // The data before the file that points to it.
      WriteFile(o.folder / o.data_path, DatText(c.runs));
      WriteFile(o.folder / o.json_name, JsonText(c, o.function_id, o.data_path));
    }
  } catch (...) {
    std::error_code ec;
    for (auto it = created.rbegin(); it != created.rend(); ++it) fs::remove(*it, ec);
    throw;
  }
}

}  // namespace allelon::experiment
