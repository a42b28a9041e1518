// The runs of an experiment in the format IOHanalyzer reads (--ioh DIR).
//
// What is followed, and from where:
// - The layout of the files is that of the "Analyzer" logger of
//   IOHexperimenter (repository IOHprofiler/IOHexperimenter, file
//   include/ioh/logger/analyzer.hpp, the v2 logger and its ExperimentInfo,
//   ScenarioInfo, RunInfo and BestPoint; the lines of the .dat file from
//   include/ioh/logger/flatfile.hpp and include/ioh/logger/properties.hpp;
//   read at release 0.3.23): one JSON file per algorithm and function,
//   "IOHprofiler_f<id>_<function>.json", whose scenario names its data file
//   "data_f<id>_<function>/IOHprofiler_f<id>_DIM<dim>.dat", relative to the
//   JSON file. In the data file every run is one block: the line
//   "evaluations raw_y", then one line "<evaluations> <raw_y>" at each
//   improvement, then a line at the run's last evaluation unless that
//   evaluation was itself an improvement.
// - What the reader needs is taken from IOHanalyzer (repository
//   IOHprofiler/IOHanalyzer, file R/readFiles.R: read_index_file__json and
//   read_IOH_v1plus). A "version" of 0.3.3 or later selects that reader.
//   "attributes" must name the columns of the data file: without
//   "evaluations" the reader numbers the lines 1, 2, 3, ... instead, and
//   every other name is read as a parameter column. A line is a block's
//   header when its first field holds no digit. Values are read with R's
//   as.numeric, which takes "nan", "inf" and "-inf". The JSON file is read
//   with rjson (repository cran/rjson, src/parser.c), which skips only
//   spaces, tabs and LF between tokens and knows no NaN or Infinity token.
//
// What is written here:
//   DIR/<configuration>/IOHprofiler_f<id>_<function>.json
//   DIR/<configuration>/data_f<id>_<function>/IOHprofiler_f<id>_DIM1.dat
// Each configuration has a folder of its own, so that configurations on the
// same function do not share a file; IOHanalyzer finds every JSON file under
// DIR. The algorithm is the configuration's name; its settings, when given,
// are "algorithm.info". The suite is "Allelon", maximization is on and the
// dimension is 1. Functions are numbered 1, 2, ... by their names, in the
// order the configurations first name them: configurations on the same
// function share its number, so IOHanalyzer sets them side by side. Every run
// is instance 1 (the function is not transformed); its seed is kept as the
// run attribute "seed". In the .dat file a block has a line at evaluation 1,
// at each evaluation that raised the best value so far, and at the run's last
// evaluation, which carries the best value so far (what IOHanalyzer makes of
// every line anyway). The JSON's "best" of a run is its last improvement:
// that evaluation, its value and its x.
//
// Numbers: evaluations as integers; values as the shortest text that reads
// back to the same double. Not a number and the infinities are "nan", "inf"
// and "-inf" in the .dat file (IOHanalyzer takes a NaN as the run's worst
// value). JSON has no token for them: an infinity is written 1e999 or -1e999
// (valid JSON, read back as an infinity by rjson, Python's json and
// JavaScript's JSON.parse), not a number as null.
//
// Names made from user text (configuration folders, the function's part of
// the file names): every ASCII letter, digit and one of + , - . = ( ) [ ] ^ _ ~
// is kept; every run of other bytes (a space, '/', '\', '*', a control
// character, any non-ASCII byte, ...) becomes one '_'. A leading '.' becomes
// '_' (no hidden names, no "." or ".."); an empty result is "_"; the result
// is cut to 100 bytes. Two configurations whose folders would have the same
// name, compared without regard to ASCII case, are told apart as IOHexperimenter
// does: "name", "name-1", "name-2", ... in configuration order. Names are
// given to every configuration, those without runs included, so a folder's
// name does not depend on which configurations have runs.
//
// JSON strings are escaped: '"' and '\' by a backslash, control characters
// as \b \f \n \r \t or \u00XX, DEL as \u007f; valid UTF-8 is kept as it is and
// each byte that is not part of a valid UTF-8 sequence becomes U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace allelon::experiment {

// One improvement of the best value so far.
struct IohPoint {
  uint64_t evaluations = 0;  // the evaluation that found it (1 for the first)
  double raw_y = 0;          // the new best value
};

// One run, as the writer needs it.
struct IohRun {
  uint64_t seed = 0;
  // The improvements in order, the first evaluation first: at least one
  // point, the first at evaluation 1, strictly increasing.
  std::vector<IohPoint> trace;
  uint64_t last_evaluation = 0;  // at least the last point's evaluations
  // The point of the last improvement (the JSON's "best", at the trace's
  // last evaluation).
  double best_x = 0;
  double best_y = 0;
};

// One configuration of an experiment and its runs.
struct IohConfiguration {
  std::string name;           // the algorithm's name
  std::string function_name;  // the expression text, or "multimodal1"/"multimodal2"
  std::string settings;       // "algorithm.info"; may be empty
  std::vector<IohRun> runs;   // a configuration without runs writes nothing
};

// The name a folder or file gets from `text` (see above), without the
// telling apart of equal names.
std::string SafeFileName(const std::string& text);

// Writes every configuration's JSON and .dat file under `dir`, creating the
// folders needed. Each file is written to a temporary file that is then
// renamed into place, so a file is either whole or absent. Every folder is
// created before any file is written; when something cannot be written, the
// folders this call created are removed again if they are empty. Files of
// other names under `dir` are left alone (an existing file of the same name
// is replaced). Raises std::invalid_argument, before anything is
// written, for a run whose trace is empty, does not start at evaluation 1, is
// out of order or ends after its last evaluation; std::runtime_error naming the path when a folder or file
// cannot be written.
void WriteIoh(const std::string& dir, const std::vector<IohConfiguration>& configurations);

// The files WriteIoh writes, each data file before the JSON file that names
// it, without writing anything: for a caller that writes them with others.
// Raises std::invalid_argument as WriteIoh does.
struct IohFile {
  std::string path;  // under `dir`
  std::string text;
};
std::vector<IohFile> IohFiles(const std::string& dir, const std::vector<IohConfiguration>& configurations);

// The path of every file that WriteIoh would write for these configurations
// if each had runs (their runs are not looked at), so that other outputs can
// be checked against them before any run.
std::vector<std::string> IohPaths(const std::string& dir, const std::vector<IohConfiguration>& configurations);

}  // namespace allelon::experiment
