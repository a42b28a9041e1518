// Whole runs pinned to their exact outputs. Any change to a draw, a rounding
// or a tie rule changes a hash here; a deliberate change must update them
// (bench/same_results.sh compares two builds configuration by configuration).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/batch_run.h"

namespace allelon {
namespace {

struct Golden {
  const char* args;
  uint64_t hash;
};

const Golden kGolden[] = {
    {"--seed 1", 0xad4d130fc1329eecull},
    {"--seed 2 --selection tournament", 0x9f422420ddd91fd8ull},
    {"--seed 3 --selection random --no-elite --pop 31", 0x2b0fad1e6edd0d96ull},
    {"--seed 4 --coding gray --sharing", 0x69d2bdfc04bf510dull},
    {"--seed 5 --coding real --real-crossover undx --real-mutation normal --selection tournament --sharing", 0x1bb64561644240edull},
    {"--seed 6 --coding real --real-crossover blx --real-mutation uniform --sharing --sigma 1", 0x81caae2539fbf301ull},
    {"--seed 7 --pop 1000 --bits 31 --generations 30 --roulette-b 400", 0x4a3f67dbbe0fad6full},
    {"--seed 8 --pop 1000 --bits 31 --generations 30 --selection tournament --sharing", 0xb5011e9ea4fa7df8ull},
    {"--seed 9 --function multimodal2 --low -20 --high 20 --bits 16 --elite-rate 0.6", 0x19e7973298fd837eull},
    {"--seed 10 --mutation 0.53 --crossover 0.75 --elite-rate 1", 0x3fd0dcac63ee9885ull},
    {"--seed 11 --method sahc", 0x345d29b9e49ebeeeull},
    {"--seed 12 --method nahc --pop 7 --evals 1000", 0xb6758290658e7018ull},
    {"--seed 13 --method rmhc --coding real", 0x4e03b54165ffefe2ull},
    {"--seed 14 --method sahc --bits 7 --evals 400", 0x866d751c5b60c836ull},
    {"--seed 15 --expr log(x-20) --selection tournament", 0x247d3c364aea225full},
    {"--seed 16 --pop 40000 --bits 20 --generations 3 --selection tournament", 0x68af6d8b5a82278eull},
    {"--seed 17 --pop 40000 --bits 20 --generations 3 --roulette-b 2000", 0x4387044225f86a29ull},
    {"--seed 18 --coding real --mutation 1 --real-mutation normal --normal-sd 3", 0xf05931ba48570976ull},
};

uint64_t Fnv1a(const std::string& data) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : data) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

class GoldenRunTest : public ::testing::TestWithParam<Golden> {};

TEST_P(GoldenRunTest, OutputAndHistoryAreUnchanged) {
  // Cases may run in parallel processes: each writes its own file.
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(name.begin(), name.end(), '/', '_');  // parameterised names hold a slash
  const std::string path =
      (std::filesystem::temp_directory_path() / ("allelon_golden_" + std::to_string(::getpid()) + "_" + name + ".csv"))
          .string();
  std::vector<std::string> args = {"allelon-batch"};
  std::istringstream words(GetParam().args);
  for (std::string w; words >> w;) args.push_back(w);
  args.push_back("--history");
  args.push_back(path);
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  ASSERT_EQ(RunBatch(static_cast<int>(argv.size()), argv.data(), out, err), 0) << err.str();
  std::ifstream file(path, std::ios::binary);
  std::stringstream history;
  history << file.rdbuf();
  file.close();
  std::filesystem::remove(path);
  EXPECT_EQ(Fnv1a(out.str() + history.str()), GetParam().hash) << GetParam().args;
}

INSTANTIATE_TEST_SUITE_P(Runs, GoldenRunTest, ::testing::ValuesIn(kGolden));

}  // namespace
}  // namespace allelon
