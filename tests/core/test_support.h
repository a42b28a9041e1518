// A simulator on a plain panel and an in-memory view, seeded with a fixed
// value, as the tests' common ground.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/batch_run.h"

#include "core/panel.h"
#include "core/recording_view.h"
#include "core/simulator.h"

namespace allelon::testing {

struct SimHarness {
  PlainPanel panel;
  RecordingView view;
  Simulator sim{panel, view};
  explicit SimHarness(uint32_t seed = 1) { sim.SetSeedSource([seed] { return seed; }); }

  // A store of pop x len with the live settings read, without a first population.
  void Prepare(int pop, int len) {
    panel.edit[5] = std::to_string(pop);
    panel.edit[8] = std::to_string(len);
    ReadRunParameters(panel, sim.params);
    sim.ReadLiveSettings();
    sim.ReadGaRates();
    sim.store.AllocatePopulation(pop, len);
  }
  void SetRow(int i, const std::string& bits) {
    for (std::size_t k = 0; k < bits.size(); ++k) sim.store.BitsRow(i)[k] = static_cast<Bit>(bits[k] - '0');
  }
  std::string Row(int i) const {
    std::string s;
    for (int k = 0; k < sim.params.BitLength; ++k) s += static_cast<char>('0' + sim.store.BitsRow(i)[k]);
    return s;
  }
};

// A file's bytes, and a file written with exactly the given bytes.
inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  ASSERT_TRUE(out.good()) << path;
}

// A test fixture with a fresh folder of its own under the system's temporary
// folder, removed with its contents afterwards. Fixtures that tear down more
// call ScratchFolderTest::TearDown last.
class ScratchFolderTest : public ::testing::Test {
 protected:
  explicit ScratchFolderTest(std::string prefix) : prefix_(std::move(prefix)) {}
  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / (prefix_ + "-XXXXXX")).string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;

 private:
  std::string prefix_;
};

// The names in a folder, to see that no temporary file is left behind.
inline std::set<std::string> FolderNames(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// The batch runner, in-process: exit status and what it printed.
struct BatchResult {
  int code;
  std::string out, err;
};

inline BatchResult Batch(std::vector<std::string> args) {
  args.insert(args.begin(), "allelon-batch");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  const int code = RunBatch(static_cast<int>(argv.size()), argv.data(), out, err);
  return {code, out.str(), err.str()};
}

}  // namespace allelon::testing
