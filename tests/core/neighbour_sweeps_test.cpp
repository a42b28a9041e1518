// Every version of the landscape's sweeps against the plain one, bit for
// bit, on random keys and bytes and on the values that trip vector code:
// NaN (with any payload), infinities, signed zeros, ties, the largest
// singles, saturated distances, and lengths that are no multiple of a
// vector, empty ones included.
#include "core/kernels/neighbour_sweeps.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace allelon {
namespace {

enum class Fill {
  RandomBits,  // any 32 bits: every NaN payload, -0's own key, subnormals
  Specials,    // NaN, infinities, zeros of both signs, extremes, mostly repeated
  Ties,        // three values, so that most comparisons are between equals
};

std::string FillName(Fill f) {
  switch (f) {
    case Fill::RandomBits: return "RandomBits";
    case Fill::Specials: return "Specials";
    case Fill::Ties: return "Ties";
  }
  return "?";
}

std::vector<int32_t> Keys(Fill fill, uint32_t n, std::mt19937& gen) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kMax = std::numeric_limits<float>::max();
  constexpr float kTiny = std::numeric_limits<float>::denorm_min();
  const int32_t specials[] = {kNanFloatKey,
                              FloatKey(kInf),
                              FloatKey(-kInf),
                              FloatKey(0.0f),
                              -1,  // the bits of -0, a key FloatKey never makes
                              FloatKey(kTiny),
                              FloatKey(-kTiny),
                              FloatKey(kMax),
                              FloatKey(-kMax),
                              FloatKey(1.0f),
                              FloatKey(-1.0f),
                              std::bit_cast<int32_t>(0x7fc00001u),  // NaNs as bits, not as the NaN key
                              std::bit_cast<int32_t>(0xff800001u)};
  const int32_t ties[] = {FloatKey(2.5f), FloatKey(-2.5f), FloatKey(7.0f)};
  std::vector<int32_t> keys(n);
  for (int32_t& k : keys) {
    switch (fill) {
      case Fill::RandomBits: k = static_cast<int32_t>(gen()); break;
      case Fill::Specials: k = specials[gen() % std::size(specials)]; break;
      case Fill::Ties: k = ties[gen() % std::size(ties)]; break;
    }
  }
  return keys;
}

// Sums carried over from earlier runs: zero, or what finite squares leave.
PairSquares Carried(std::mt19937& gen) {
  PairSquares s;
  if (gen() % 2) return s;
  std::uniform_real_distribution<double> sum(0.0, 1e6);
  for (double& l : s.lanes) l = sum(gen);
  for (double& l : s.group_lanes) l = sum(gen);
  s.count = gen() % 1000;
  return s;
}

void ExpectSameSums(const PairSquares& got, const PairSquares& want, const std::string& what) {
  for (int l = 0; l < 4; ++l)
    EXPECT_EQ(std::bit_cast<uint64_t>(got.lanes[l]), std::bit_cast<uint64_t>(want.lanes[l]))
        << what << ", lane " << l << ": " << got.lanes[l] << " against " << want.lanes[l];
  for (int l = 0; l < 2; ++l)
    EXPECT_EQ(std::bit_cast<uint64_t>(got.group_lanes[l]), std::bit_cast<uint64_t>(want.group_lanes[l]))
        << what << ", group lane " << l << ": " << got.group_lanes[l] << " against " << want.group_lanes[l];
  EXPECT_EQ(got.count, want.count) << what;
}

// The versions past the plain one, which is each list's first.
template <class Fn>
std::vector<KernelVersion<Fn>> FastVersions(std::vector<KernelVersion<Fn>> all) {
  EXPECT_STREQ(all.front().name, "portable");
  all.erase(all.begin());
  return all;
}

TEST(NeighbourSweepsTest, TheVectorVersionsAreChosenWhereTheyRun) {
  const bool x86 = ALLELON_X86_SIMD;
  const char* want = x86 ? "sse2" : "portable";
  EXPECT_STREQ(ChosenImproveFrom().name, want);
  EXPECT_STREQ(ChosenAddPairSquares().name, want);
  EXPECT_STREQ(ChosenSweepWithin().name, want);
  EXPECT_STREQ(ChosenRelaxLowFourBits().name, want);
  EXPECT_STREQ(ChosenRelaxAcross().name, want);
  EXPECT_EQ(UsableSweepWithins().size(), x86 ? 2u : 1u);
}

// Keys of one fill at one length.
class KeyRunTest : public testing::TestWithParam<std::tuple<Fill, uint32_t>> {
 protected:
  std::mt19937 gen_{std::get<1>(GetParam()) * 7919u + static_cast<uint32_t>(std::get<0>(GetParam()))};
  Fill fill() const { return std::get<0>(GetParam()); }
  uint32_t n() const { return std::get<1>(GetParam()); }
};

TEST_P(KeyRunTest, ImproveFromAsThePlainVersion) {
  const auto plain = UsableImproveFroms().front();
  for (const auto& fast : FastVersions(UsableImproveFroms())) {
    for (int round = 0; round < 8; ++round) {
      const std::vector<int32_t> nb = Keys(fill(), n(), gen_);
      // A best so far of the same kind, so that neighbours tie with it.
      const std::vector<int32_t> best = round == 0 ? std::vector<int32_t>(n(), kNanFloatKey) : Keys(fill(), n(), gen_);
      std::vector<uint32_t> best_mask(n());
      for (uint32_t& m : best_mask) m = gen_();
      const uint32_t mask = uint32_t{1} << (gen_() % 32);
      std::vector<int32_t> want_best = best, got_best = best;
      std::vector<uint32_t> want_mask = best_mask, got_mask = best_mask;
      plain.run(want_best.data(), want_mask.data(), nb.data(), n(), mask);
      fast.run(got_best.data(), got_mask.data(), nb.data(), n(), mask);
      ASSERT_EQ(got_best, want_best) << fast.name << " round " << round;
      ASSERT_EQ(got_mask, want_mask) << fast.name << " round " << round;
    }
  }
}

TEST_P(KeyRunTest, AddPairSquaresAsThePlainVersion) {
  const auto plain = UsableAddPairSquares().front();
  for (const auto& fast : FastVersions(UsableAddPairSquares())) {
    for (int round = 0; round < 8; ++round) {
      const std::vector<int32_t> a = Keys(fill(), n(), gen_), b = Keys(fill(), n(), gen_);
      PairSquares want = Carried(gen_);
      PairSquares got = want;
      plain.run(a.data(), b.data(), n(), want);
      fast.run(a.data(), b.data(), n(), got);
      ExpectSameSums(got, want, std::string(fast.name) + " round " + std::to_string(round));
      // A run against itself: every finite difference is +0.
      PairSquares self_want, self_got;
      plain.run(a.data(), a.data(), n(), self_want);
      fast.run(a.data(), a.data(), n(), self_got);
      ExpectSameSums(self_got, self_want, std::string(fast.name) + " against itself");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, KeyRunTest,
                         testing::Combine(testing::Values(Fill::RandomBits, Fill::Specials, Fill::Ties),
                                          testing::Values(0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u,
                                                          64u, 1001u)),
                         [](const auto& info) {
                           return FillName(std::get<0>(info.param)) + "_" + std::to_string(std::get<1>(info.param));
                         });

// A block of rows (a power of two) swept across every mask below it, in
// the landscape's order: the highest mask first, the best carried over.
class BlockSweepTest : public KeyRunTest {};

TEST_P(BlockSweepTest, SweepWithinAsThePlainVersion) {
  const auto plain = UsableSweepWithins().front();
  for (const auto& fast : FastVersions(UsableSweepWithins())) {
    for (int round = 0; round < 4; ++round) {
      const std::vector<int32_t> keys = Keys(fill(), n(), gen_);
      std::vector<int32_t> want_best(n(), kNanFloatKey), got_best(n(), kNanFloatKey);
      std::vector<uint32_t> want_mask(n(), 0), got_mask(n(), 0);
      PairSquares want = Carried(gen_);
      PairSquares got = want;
      for (uint32_t mask = n() / 2; mask >= 1; mask /= 2) {
        const std::string what = std::string(fast.name) + " round " + std::to_string(round) + " mask " +
                                 std::to_string(mask);
        plain.run(keys.data(), want_best.data(), want_mask.data(), n(), mask, want);
        fast.run(keys.data(), got_best.data(), got_mask.data(), n(), mask, got);
        ASSERT_EQ(got_best, want_best) << what;
        ASSERT_EQ(got_mask, want_mask) << what;
        ExpectSameSums(got, want, what);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BlockSweepTest,
                         testing::Combine(testing::Values(Fill::RandomBits, Fill::Specials, Fill::Ties),
                                          testing::Values(2u, 4u, 8u, 16u, 32u, 64u, 4096u)),
                         [](const auto& info) {
                           return FillName(std::get<0>(info.param)) + "_" + std::to_string(std::get<1>(info.param));
                         });

enum class Bytes {
  Sources,  // as the landscape starts them: 0 at a few rows, 100 elsewhere
  Random,   // any byte
  Near255,  // where one more saturates
};

std::string BytesName(Bytes b) {
  switch (b) {
    case Bytes::Sources: return "Sources";
    case Bytes::Random: return "Random";
    case Bytes::Near255: return "Near255";
  }
  return "?";
}

class DistancePassTest : public testing::TestWithParam<std::tuple<Bytes, uint32_t>> {
 protected:
  std::mt19937 gen_{std::get<1>(GetParam()) * 104729u + static_cast<uint32_t>(std::get<0>(GetParam()))};
  uint32_t n() const { return std::get<1>(GetParam()); }
  std::vector<uint8_t> Draw() {
    std::vector<uint8_t> d(n());
    for (uint8_t& b : d) {
      switch (std::get<0>(GetParam())) {
        case Bytes::Sources: b = gen_() % 37 == 0 ? 0 : 100; break;
        case Bytes::Random: b = static_cast<uint8_t>(gen_()); break;
        case Bytes::Near255: b = static_cast<uint8_t>(250 + gen_() % 6); break;
      }
    }
    return d;
  }
};

TEST_P(DistancePassTest, RelaxLowFourBitsAsThePlainVersion) {
  if (n() % 16 != 0) GTEST_SKIP() << "groups of sixteen only";
  const auto plain = UsableRelaxLowFourBits().front();
  for (const auto& fast : FastVersions(UsableRelaxLowFourBits())) {
    for (int round = 0; round < 4; ++round) {
      std::vector<uint8_t> want = Draw();
      std::vector<uint8_t> got = want;
      plain.run(want.data(), n());
      fast.run(got.data(), n());
      ASSERT_EQ(got, want) << fast.name << " round " << round;
    }
  }
}

// Every mask whose runs fit the length, powers of two or not.
TEST_P(DistancePassTest, RelaxAcrossAsThePlainVersion) {
  const auto plain = UsableRelaxAcross().front();
  for (const auto& fast : FastVersions(UsableRelaxAcross())) {
    for (uint32_t mask = 1; 2 * mask <= n(); ++mask) {
      if (n() % (2 * mask) != 0) continue;
      std::vector<uint8_t> want = Draw();
      std::vector<uint8_t> got = want;
      plain.run(want.data(), n(), mask);
      fast.run(got.data(), n(), mask);
      ASSERT_EQ(got, want) << fast.name << " mask " << mask;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DistancePassTest,
                         testing::Combine(testing::Values(Bytes::Sources, Bytes::Random, Bytes::Near255),
                                          testing::Values(0u, 2u, 6u, 16u, 34u, 48u, 96u, 1024u, 4096u)),
                         [](const auto& info) {
                           return BytesName(std::get<0>(info.param)) + "_" + std::to_string(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace allelon
