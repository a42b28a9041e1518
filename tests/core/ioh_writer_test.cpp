// The IOHprofiler output of experiments: the folders and files IOHanalyzer
// reads, the blocks of the .dat files, JSON that parses and holds the runs,
// names from user text made safe, and failures that leave no file behind.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "experiment/ioh_writer.h"
#include "io/bitstring_file.h"
#include "ioh_reader.h"
#include "test_support.h"

namespace allelon::experiment {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;
using testing::WriteAll;
using testing::Json;
using testing::JsonReader;

Json ParseFile(const fs::path& path) {
  const std::string text = ReadAll(path);
  EXPECT_EQ(text.find('\r'), std::string::npos) << path << ": IOHanalyzer's JSON reader takes no CR";
  return JsonReader::Parse(text);
}

// Every folder (with a trailing '/') and file under `dir`, relative to it.
std::set<std::string> Tree(const fs::path& dir) {
  std::set<std::string> names;
  if (!fs::exists(dir)) return names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    std::string name = fs::relative(entry.path(), dir).string();
    if (entry.is_directory()) name += '/';
    names.insert(name);
  }
  return names;
}

// --- The fixture: two configurations on one function, two runs each. ---

constexpr char kFunction[] = "x/2+sin(x)";
constexpr char kFolderA[] = "pop=100_selection=tournament";
constexpr char kFolderB[] = "climber_first_best";
constexpr char kDataFile[] = "data_f1_x_2+sin(x)/IOHprofiler_f1_DIM1.dat";
constexpr char kJsonFile[] = "IOHprofiler_f1_x_2+sin(x).json";

std::vector<IohConfiguration> TwoConfigurations() {
  IohConfiguration a{"pop=100 selection=tournament", kFunction, "pop=100 selection=tournament generations=50", {}};
  a.runs.push_back({7, {{1, -3.5}, {4, 1.0 / 3}, {9, 1e20}}, 12, 17.5, 1e20});
  a.runs.push_back({8, {{1, 0.1}}, 30, -2, 0.1});  // no improvement after the first evaluation
  IohConfiguration b{"climber \"first\"/best", kFunction, "", {}};
  b.runs.push_back({9, {{1, 5}, {6, 7.5}}, 6, 3, 7.5});  // the last improvement is the last evaluation
  b.runs.push_back({4294967296u, {{1, -1e-300}}, 1, 0, -1e-300});  // a single evaluation
  return {a, b};
}

const std::string kDataA =
    "evaluations raw_y\n"
    "1 -3.5\n"
    "4 0.3333333333333333\n"
    "9 1e+20\n"
    "12 1e+20\n"
    "evaluations raw_y\n"
    "1 0.1\n"
    "30 0.1\n";

const std::string kDataB =
    "evaluations raw_y\n"
    "1 5\n"
    "6 7.5\n"
    "evaluations raw_y\n"
    "1 -1e-300\n";

const std::string kJsonA =
    "{\n"
    "  \"version\": \"0.3.3\",\n"
    "  \"suite\": \"Allelon\",\n"
    "  \"function_id\": 1,\n"
    "  \"function_name\": \"x/2+sin(x)\",\n"
    "  \"maximization\": true,\n"
    "  \"algorithm\": {\"name\": \"pop=100 selection=tournament\", "
    "\"info\": \"pop=100 selection=tournament generations=50\"},\n"
    "  \"run_attributes\": [\"seed\"],\n"
    "  \"attributes\": [\"evaluations\", \"raw_y\"],\n"
    "  \"scenarios\": [\n"
    "    {\"dimension\": 1,\n"
    "     \"path\": \"data_f1_x_2+sin(x)/IOHprofiler_f1_DIM1.dat\",\n"
    "     \"runs\": [\n"
    "      {\"instance\": 1, \"evals\": 12, \"best\": {\"evals\": 9, \"y\": 1e+20, \"x\": [17.5]}, \"seed\": 7},\n"
    "      {\"instance\": 1, \"evals\": 30, \"best\": {\"evals\": 1, \"y\": 0.1, \"x\": [-2]}, \"seed\": 8}\n"
    "     ]}\n"
    "  ]\n"
    "}\n";

class IohWriterTest : public testing::ScratchFolderTest {
 protected:
  IohWriterTest() : ScratchFolderTest("allelon-ioh") {}
  void TearDown() override {
    io::SetWriteFaultForTesting(nullptr);
    ScratchFolderTest::TearDown();
  }
  fs::path out() const { return dir_ / "out"; }
};

std::set<std::string> FixtureTree() {
  std::set<std::string> tree;
  for (const std::string folder : {kFolderA, kFolderB}) {
    tree.insert(folder + "/");
    tree.insert(folder + "/" + kJsonFile);
    tree.insert(folder + "/data_f1_x_2+sin(x)/");
    tree.insert(folder + "/" + kDataFile);
  }
  return tree;
}

TEST_F(IohWriterTest, WritesAFolderPerConfigurationWithItsJsonAndDataFiles) {
  WriteIoh(out().string(), TwoConfigurations());
  EXPECT_EQ(Tree(out()), FixtureTree());

  EXPECT_EQ(ReadAll(out() / kFolderA / kDataFile), kDataA);
  EXPECT_EQ(ReadAll(out() / kFolderB / kDataFile), kDataB);
  EXPECT_EQ(ReadAll(out() / kFolderA / kJsonFile), kJsonA);

  // Written again over the first output: the same files, the same text.
  WriteIoh(out().string(), TwoConfigurations());
  EXPECT_EQ(Tree(out()), FixtureTree());
  EXPECT_EQ(ReadAll(out() / kFolderA / kDataFile), kDataA);

  // Read as IOHanalyzer reads it: each run's block and JSON entry.
  const std::vector<testing::IohFileRead> files = testing::ReadIohFolder(out());
  const std::vector<IohConfiguration> written = TwoConfigurations();
  ASSERT_EQ(files.size(), 2u);
  for (const testing::IohFileRead& f : files) {
    const IohConfiguration& c = f.algorithm == written[0].name ? written[0] : written[1];
    EXPECT_EQ(f.function_name, kFunction);
    EXPECT_TRUE(f.maximization);
    ASSERT_EQ(f.runs.size(), c.runs.size());
    for (std::size_t r = 0; r < c.runs.size(); ++r) {
      const IohRun& run = c.runs[r];
      const testing::IohRunRead& read = f.runs[r];
      EXPECT_EQ(read.seed, static_cast<double>(run.seed));
      EXPECT_EQ(read.evals, static_cast<double>(run.last_evaluation));
      EXPECT_EQ(read.evaluations.front(), 1);
      EXPECT_EQ(read.evaluations.back(), static_cast<double>(run.last_evaluation));
      EXPECT_EQ(read.raw_y.back(), run.trace.back().raw_y);
      EXPECT_EQ(read.best_y, run.best_y);
      EXPECT_EQ(read.best_evals, static_cast<double>(run.trace.back().evaluations));
    }
  }
}

// Values of f are singles: each is written as the shortest text that reads
// back to that single, so that IOHanalyzer's 15-digit targets made from the
// text are met by the runs that reached them.
TEST_F(IohWriterTest, SinglesAreWrittenAsTheShortestTextOfTheSingle) {
  const float f_star = 243.05501f;  // 243.0550079345703125 exactly
  IohConfiguration c{"c", "x", "", {}};
  c.runs.push_back({1, {{1, -2.5f}, {7, f_star}}, 9, 27.96875f, f_star});
  WriteIoh(out().string(), {c});
  const std::vector<testing::IohFileRead> files = testing::ReadIohFolder(out());
  ASSERT_EQ(files.size(), 1u);
  const testing::IohRunRead& run = files[0].runs[0];
  EXPECT_EQ(run.y_text, (std::vector<std::string>{"-2.5", "243.05501", "243.05501"}));
  EXPECT_EQ(static_cast<float>(run.raw_y[1]), f_star);
  EXPECT_EQ(static_cast<float>(run.best_y), f_star);
  EXPECT_NE(ReadAll(out() / "c/IOHprofiler_f1_x.json").find("\"y\": 243.05501, \"x\": [27.96875]"), std::string::npos);
}

TEST_F(IohWriterTest, JsonParsesAndHoldsEachRunAndItsDataFile) {
  const std::vector<IohConfiguration> configurations = TwoConfigurations();
  WriteIoh(out().string(), configurations);
  const std::vector<std::string> folders = {kFolderA, kFolderB};
  for (std::size_t c = 0; c < configurations.size(); ++c) {
    SCOPED_TRACE(folders[c]);
    const IohConfiguration& conf = configurations[c];
    const Json j = ParseFile(out() / folders[c] / kJsonFile);
    EXPECT_EQ(j["function_id"].text, "1");
    EXPECT_EQ(j["function_name"].text, kFunction);
    EXPECT_EQ(j["maximization"].text, "true");
    EXPECT_EQ(j["algorithm"]["name"].text, conf.name);
    EXPECT_EQ(j["algorithm"]["info"].text, conf.settings);
    ASSERT_EQ(j["attributes"].items.size(), 2u);
    EXPECT_EQ(j["attributes"][0].text, "evaluations");
    EXPECT_EQ(j["attributes"][1].text, "raw_y");

    ASSERT_EQ(j["scenarios"].items.size(), 1u);
    const Json& scenario = j["scenarios"][0];
    EXPECT_EQ(scenario["dimension"].text, "1");
    const fs::path data = out() / folders[c] / scenario["path"].text;
    ASSERT_TRUE(fs::is_regular_file(data)) << data;

    // One block in the data file for each run, in the same order.
    const std::string blocks = ReadAll(data);
    std::size_t headers = 0;
    for (std::size_t at = blocks.find("evaluations raw_y\n"); at != std::string::npos;
         at = blocks.find("evaluations raw_y\n", at + 1))
      ++headers;
    const Json& runs = scenario["runs"];
    ASSERT_EQ(runs.items.size(), conf.runs.size());
    EXPECT_EQ(headers, conf.runs.size());
    for (std::size_t r = 0; r < conf.runs.size(); ++r) {
      const IohRun& run = conf.runs[r];
      EXPECT_EQ(runs[r]["instance"].text, "1");
      EXPECT_EQ(runs[r]["evals"].text, std::to_string(run.last_evaluation));
      EXPECT_EQ(runs[r]["seed"].text, std::to_string(run.seed));
      EXPECT_EQ(runs[r]["best"]["evals"].text, std::to_string(run.trace.back().evaluations));
      EXPECT_EQ(std::stod(runs[r]["best"]["y"].text), run.best_y);
      ASSERT_EQ(runs[r]["best"]["x"].items.size(), 1u);
      EXPECT_EQ(std::stod(runs[r]["best"]["x"][0].text), run.best_x);
    }
  }
}

TEST_F(IohWriterTest, NotANumberAndInfinitiesAreWrittenSoTheyReadBack) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  IohConfiguration c{"c", "1/x", "", {}};
  c.runs.push_back({1, {{1, std::nan("")}, {2, -kInf}, {5, kInf}}, 8, std::nan(""), kInf});
  c.runs.push_back({2, {{1, -kInf}}, 3, -0.0, -kInf});
  WriteIoh(out().string(), {c});

  EXPECT_EQ(ReadAll(out() / "c/data_f1_1_x/IOHprofiler_f1_DIM1.dat"),
            "evaluations raw_y\n1 nan\n2 -inf\n5 inf\n8 inf\n"
            "evaluations raw_y\n1 -inf\n3 -inf\n");
  const Json j = ParseFile(out() / "c/IOHprofiler_f1_1_x.json");
  const Json& runs = j["scenarios"][0]["runs"];
  EXPECT_EQ(runs[0]["best"]["y"].text, "1e999");
  EXPECT_EQ(runs[0]["best"]["x"][0].kind, Json::Kind::Null);
  EXPECT_EQ(runs[1]["best"]["y"].text, "-1e999");
  EXPECT_EQ(runs[1]["best"]["x"][0].text, "-0");
  EXPECT_EQ(std::strtod("1e999", nullptr), kInf) << "read back as an infinity";
}

// A name from user text: the folder and file names it gives, and the text the
// JSON file gives back (the name itself when empty here).
struct NameCase {
  std::string name;
  std::string folder;        // the configuration's folder, from `name`
  std::string file_part;     // the function's part of the file names, from `name` as the function
  std::string json = {};     // what the JSON strings read back as
};

TEST_F(IohWriterTest, NamesFromUserTextGiveSafeFileNamesAndEscapedJson) {
  const std::string kReplacement = "\xEF\xBF\xBD";
  const std::vector<NameCase> cases = {
      {"pop=100 selection=tournament", "pop=100_selection=tournament", "pop=100_selection=tournament"},
      {"-(x-12)*(x-12)*sin(x+2)-10", "-(x-12)_(x-12)_sin(x+2)-10", "-(x-12)_(x-12)_sin(x+2)-10"},
      {"1/x \\ 2", "1_x_2", "1_x_2"},
      {"say \"hi\"", "say_hi_", "say_hi_"},
      {"tab\there\nnew\r", "tab_here_new_", "tab_here_new_"},
      {std::string("\x01\x1f\x7f", 3) + "\b\f", "_", "_"},
      {std::string("nul\0byte", 8), "nul_byte", "nul_byte"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf_", "caf_"},
      {"bad\xFF\xC3(\xED\xA0\x80", "bad_(_", "bad_(_",
       "bad" + kReplacement + kReplacement + "(" + kReplacement + kReplacement + kReplacement},
      {"..", "_.", "_."},
      {".hidden", "_hidden", "_hidden"},
      {"", "_", "_"},
      {std::string(300, 'a'), std::string(100, 'a'), std::string(100, 'a')},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const NameCase& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i) + ": " + c.folder);
    EXPECT_EQ(SafeFileName(c.name), c.folder);
    const fs::path dir = dir_ / ("case" + std::to_string(i));
    IohConfiguration conf{c.name, c.name, c.name, {}};
    conf.runs.push_back({1, {{1, 2}}, 3, 1, 2});
    WriteIoh(dir.string(), {conf});

    const std::string data_path = "data_f1_" + c.file_part + "/IOHprofiler_f1_DIM1.dat";
    const std::string json_name = "IOHprofiler_f1_" + c.file_part + ".json";
    EXPECT_EQ(Tree(dir), (std::set<std::string>{c.folder + "/", c.folder + "/" + json_name,
                                                c.folder + "/data_f1_" + c.file_part + "/",
                                                c.folder + "/" + data_path}));
    const Json j = ParseFile(dir / c.folder / json_name);
    const std::string& text = c.json.empty() ? c.name : c.json;
    EXPECT_EQ(j["algorithm"]["name"].text, text);
    EXPECT_EQ(j["algorithm"]["info"].text, text);
    EXPECT_EQ(j["function_name"].text, text);
    EXPECT_EQ(j["scenarios"][0]["path"].text, data_path);
  }
}

TEST_F(IohWriterTest, FoldersAreToldApartAndFunctionsNumberedByName) {
  const IohRun run{1, {{1, 2}}, 3, 1, 2};
  const std::vector<IohConfiguration> configurations = {
      {"a b", "x", "", {run}},
      {"a/b", "x*x", "", {}},  // no runs: no files, but its name and its function's number are kept
      {"A_B", "x*x", "", {run}},
      {"a_b-1", "x", "", {run}},
      {"s", "sin(x)", "", {run}},
  };
  WriteIoh(out().string(), configurations);
  EXPECT_EQ(Tree(out()), (std::set<std::string>{
                             "a_b/", "a_b/IOHprofiler_f1_x.json", "a_b/data_f1_x/",
                             "a_b/data_f1_x/IOHprofiler_f1_DIM1.dat",
                             "A_B-2/", "A_B-2/IOHprofiler_f2_x_x.json", "A_B-2/data_f2_x_x/",
                             "A_B-2/data_f2_x_x/IOHprofiler_f2_DIM1.dat",
                             "a_b-1-1/", "a_b-1-1/IOHprofiler_f1_x.json", "a_b-1-1/data_f1_x/",
                             "a_b-1-1/data_f1_x/IOHprofiler_f1_DIM1.dat",
                             "s/", "s/IOHprofiler_f3_sin(x).json", "s/data_f3_sin(x)/",
                             "s/data_f3_sin(x)/IOHprofiler_f3_DIM1.dat"}));
  EXPECT_EQ(ParseFile(out() / "A_B-2/IOHprofiler_f2_x_x.json")["function_id"].text, "2");
  EXPECT_EQ(ParseFile(out() / "s/IOHprofiler_f3_sin(x).json")["function_id"].text, "3");

  // Nothing to write: not even the folder.
  WriteIoh((dir_ / "none").string(), {{"c", "x", "", {}}});
  EXPECT_FALSE(fs::exists(dir_ / "none"));
}

TEST_F(IohWriterTest, MalformedRunsAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    IohRun run;
  };
  const std::vector<Case> cases = {
      {"no evaluation", {5, {}, 0, 0, 0}},
      {"an evaluation 0", {5, {{0, 1}, {2, 3}}, 4, 0, 3}},
      {"a first point after evaluation 1", {5, {{2, 1}, {3, 3}}, 4, 0, 3}},
      {"two improvements at one evaluation", {5, {{1, 1}, {3, 2}, {3, 4}}, 4, 0, 4}},
      {"improvements out of order", {5, {{2, 1}, {1, 2}}, 4, 0, 2}},
      {"the last evaluation before the last improvement", {5, {{1, 1}, {6, 2}}, 5, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<IohConfiguration> configurations = TwoConfigurations();
    configurations[1].runs.push_back(c.run);
    try {
      WriteIoh(out().string(), configurations);
      ADD_FAILURE() << "written";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find("\"climber \"first\"/best\", seed 5"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(out()));
  }
}

// Outputs that cannot be written. Each leaves the folder as it was before:
// no file, no temporary file, no folder of its own making.
TEST_F(IohWriterTest, AnUnwritablePlaceGivesAnErrorNamingItAndLeavesNothing) {
  struct Case {
    const char* what;
    fs::path dir;                     // DIR, from the scratch folder
    void (*prepare)(const fs::path&); // on the scratch folder
    fs::path named;                   // the path the message names, from the scratch folder
  };
  const fs::path a = fs::path("out") / kFolderA;
  const fs::path b = fs::path("out") / kFolderB;
  const std::vector<Case> cases = {
      {"DIR below a file", "file/out", [](const fs::path& d) { WriteAll(d / "file", "x"); }, "file/out"},
      {"DIR a file", "out", [](const fs::path& d) { WriteAll(d / "out", "x"); }, "out"},
      {"a configuration's folder a file", "out",
       [](const fs::path& d) {
         fs::create_directory(d / "out");
         WriteAll(d / "out" / kFolderB, "x");
       },
       b / "data_f1_x_2+sin(x)"},
      {"a data file's place a folder", "out",
       [](const fs::path& d) { fs::create_directories(d / "out" / kFolderA / kDataFile); }, a / kDataFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "file");
    fs::remove_all(dir_ / "out");
    c.prepare(dir_);
    const std::set<std::string> before = Tree(dir_);
    try {
      WriteIoh((dir_ / c.dir).string(), TwoConfigurations());
      ADD_FAILURE() << "written";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("\"" + (dir_ / c.named).string() + "\""), std::string::npos)
          << e.what();
    }
    EXPECT_EQ(Tree(dir_), before);
  }
}

// A full disk while the second configuration's data is written: the first
// configuration's files are whole, the second's are not there at all.
TEST_F(IohWriterTest, AFailedWriteLeavesOnlyWholeFiles) {
  int writes = 0;
  io::SetWriteFaultForTesting([&writes](io::WriteStep step) {
    return step == io::WriteStep::Write && ++writes == 3 ? ENOSPC : 0;
  });
  const fs::path failed = out() / kFolderB / kDataFile;
  try {
    WriteIoh(out().string(), TwoConfigurations());
    ADD_FAILURE() << "written";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("\"" + failed.string() + "\""), std::string::npos) << e.what();
  }
  EXPECT_EQ(Tree(out()), (std::set<std::string>{std::string(kFolderA) + "/",
                                                std::string(kFolderA) + "/" + kJsonFile,
                                                std::string(kFolderA) + "/data_f1_x_2+sin(x)/",
                                                std::string(kFolderA) + "/" + kDataFile}));
  EXPECT_EQ(ReadAll(out() / kFolderA / kDataFile), kDataA);
  EXPECT_EQ(ReadAll(out() / kFolderA / kJsonFile), kJsonA);
}

}  // namespace
}  // namespace allelon::experiment
