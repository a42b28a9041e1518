#include "core/decoding.h"
#include "core/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <tuple>
#include <utility>

#include "test_support.h"

namespace allelon {
namespace {

struct DecodeCase {
  Coding coding;
  SearchMethod method;
  const char* lo;
  const char* hi;
  const char* bits;
  int32_t d;
  float x;
};

class DecodeXTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeXTest, MapsRowsOntoTheIntegerRange) {
  const DecodeCase& c = GetParam();
  testing::RunHarness h;
  h.panel.coding = c.coding;
  h.panel.method = c.method;
  h.panel.text(Setting::XLow) = c.lo;
  h.panel.text(Setting::XHigh) = c.hi;
  const int len = static_cast<int>(std::string(c.bits).size());
  h.Prepare(1, len);
  h.SetRow(0, c.bits);
  Bit work[32];
  const int32_t d = c.coding == Coding::Binary ? DecodeBinary(h.store().BitsRow(0), len)
                                               : DecodeGray(h.store().BitsRow(0), work, len);
  EXPECT_EQ(d, c.d);
  EXPECT_EQ(h.state().DecodeX(0), c.x);
}

const std::string kOnes31(31, '1');

INSTANTIATE_TEST_SUITE_P(
    Table, DecodeXTest,
    ::testing::Values(
        DecodeCase{Coding::Binary, SearchMethod::GA, "10", "30", "00000000", 0, 10.0f},
        DecodeCase{Coding::Binary, SearchMethod::GA, "10", "30", "00000001", 1, 10.078125f},
        DecodeCase{Coding::Binary, SearchMethod::GA, "10", "30", "11000000", 192, 25.0f},
        DecodeCase{Coding::Binary, SearchMethod::GA, "10", "30", "11111111", 255, 29.921875f},
        DecodeCase{Coding::Gray, SearchMethod::GA, "10", "30", "11000000", 128, 20.0f},
        DecodeCase{Coding::Gray, SearchMethod::GA, "10", "30", "10000000", 255, 29.921875f},
        DecodeCase{Coding::Gray, SearchMethod::GA, "10", "30", "00000001", 1, 10.078125f},
        // A climber under "real" reads its bits as Gray code.
        DecodeCase{Coding::Real, SearchMethod::SAHC, "10", "30", "11000000", 128, 20.0f},
        DecodeCase{Coding::Binary, SearchMethod::GA, "10", "10", "10110011", 179, 10.0f},
        DecodeCase{Coding::Binary, SearchMethod::GA, "30", "10", "00000000", 0, 30.0f},
        DecodeCase{Coding::Binary, SearchMethod::GA, "30", "10", "10000000", 128, 20.0f},
        DecodeCase{Coding::Binary, SearchMethod::GA, "0", "1", kOnes31.c_str(), 2147483647,
                   static_cast<float>(2147483647.0L / 2147483648.0L)},
        // Digits above 1 from a loaded file are weighted the same way.
        DecodeCase{Coding::Binary, SearchMethod::GA, "0", "16", "0120", 8, 8.0f},
        // Ranges wider than 2^31 - 1 use the true span hi - lo: half of
        // 2^32 - 1 is 2147483647.5, and lo plus that is -0.5.
        DecodeCase{Coding::Binary, SearchMethod::GA, "-2147483648", "2147483647", "1000", 8, -0.5f},
        DecodeCase{Coding::Binary, SearchMethod::GA, "-2147483648", "2147483647", "0000", 0, -2147483648.0f},
        DecodeCase{Coding::Binary, SearchMethod::GA, "-2147483648", "2147483647", "1111", 15, 1879048192.0f},
        DecodeCase{Coding::Gray, SearchMethod::GA, "-2147483648", "2147483647", "1100", 8, -0.5f},
        DecodeCase{Coding::Real, SearchMethod::NAHC, "-2147483648", "2147483647", "1000", 15, 1879048192.0f},
        DecodeCase{Coding::Binary, SearchMethod::GA, "2147483647", "-2147483648", "1000", 8, -0.5f},
        DecodeCase{Coding::Binary, SearchMethod::GA, "2147483647", "-2147483648", "1111", 15, -1879048192.0f},
        // A span of exactly 2^31, the narrowest that 32 bits cannot hold.
        DecodeCase{Coding::Binary, SearchMethod::GA, "-1", "2147483647", "0100", 4, 536870912.0f},
        DecodeCase{Coding::Binary, SearchMethod::GA, "-2147483648", "0", "1000", 8, -1073741824.0f},
        DecodeCase{Coding::Binary, SearchMethod::GA, "-2147483648", "2147483647", kOnes31.c_str(), 2147483647,
                   static_cast<float>(-2147483648.0L + static_cast<double>(2147483647.0L / 2147483648.0L *
                                                                            4294967295.0L))}));

// The packed decoding reads whole rows at a time, and short rows are looked
// up once seen; every row of a store, the last ones included, must decode as
// the digit-by-digit rule does, one at a time and all together.
TEST(DecodeXTest, EveryRowMatchesTheDigitByDigitRule) {
  RandomSource digits;
  digits.RandomSeed(5);
  for (Coding coding : {Coding::Binary, Coding::Gray}) {
    for (int len : {1, 2, 3, 7, 8, 12, 13, 15, 16, 17, 31}) {
      for (int top_digit : {1, 9}) {
        for (int pop : {1, 3, 40}) {
          testing::RunHarness h;
          h.panel.coding = coding;
          h.panel.text(Setting::XLow) = "-7";
          h.panel.text(Setting::XHigh) = "19";
          h.Prepare(pop, len);
          for (int i = 0; i < pop; ++i) {
            Bit* row = h.store().BitsRow(i);
            for (int k = 0; k < len; ++k) row[k] = static_cast<Bit>(digits.RandomBelow(top_digit + 1));
          }
          // Twice: the second pass reads what the first one kept.
          for (int pass = 0; pass < 2; ++pass) {
            h.state().DecodeAll();
            for (int i = 0; i < pop; ++i) {
              Bit work[32];
              const Bit* row = h.store().BitsRow(i);
              const int32_t d = coding == Coding::Binary ? DecodeBinary(row, len) : DecodeGray(row, work, len);
              const float x = MapToRange(d, -7, 19, len);
              ASSERT_EQ(h.state().DecodeX(i), x) << "len " << len << " row " << i << " digits up to " << top_digit;
              ASSERT_EQ(h.store().XValue[i], x)
                  << "all rows: len " << len << " row " << i << " digits up to " << top_digit << " pass " << pass;
            }
          }
        }
      }
    }
  }
}

// What is kept of short rows belongs to a coding and a range: one state
// decoding the same rows under other settings gives their x values.
TEST(DecodeXTest, DecodingAllFollowsChangedSettings) {
  testing::RunHarness h;
  h.Prepare(16, 4);
  for (int i = 0; i < 16; ++i)
    for (int k = 0; k < 4; ++k) h.store().BitsRow(i)[k] = static_cast<Bit>((i >> (3 - k)) & 1);  // row i codes i
  struct Case {
    Coding coding;
    int32_t lo, hi;
  };
  for (const Case& c : {Case{Coding::Binary, 0, 16}, Case{Coding::Binary, -8, 24}, Case{Coding::Gray, -8, 24},
                        Case{Coding::Gray, 100, 101}, Case{Coding::Binary, 100, 101}}) {
    ProblemSettings& p = h.settings().problem;
    p.coding = c.coding;
    p.x_low = c.lo;
    p.x_high = c.hi;
    h.state().DecodeAll();
    for (int i = 0; i < 16; ++i) {
      const int32_t d = c.coding == Coding::Binary ? i : static_cast<int32_t>(GrayToBinary(static_cast<uint32_t>(i)));
      ASSERT_EQ(h.store().XValue[i], MapToRange(d, c.lo, c.hi, 4)) << "row " << i << " from " << c.lo;
    }
  }
}

// The f values kept for short rows belong to the objective and the rows'
// x values: after every change each individual's value is the objective's.
TEST(DecodeXTest, ValuesOfRowsFollowTheObjectiveAndTheRows) {
  testing::RunHarness h;
  h.Prepare(16, 4);
  for (int i = 0; i < 16; ++i)
    for (int k = 0; k < 4; ++k) h.store().BitsRow(i)[k] = static_cast<Bit>((i >> (3 - k)) & 1);
  auto check = [&](const char* what) {
    h.state().DecodeAll();
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i < 16; ++i) {
        const float want = h.state().objective.Evaluate(h.store().XValue[i]);
        ASSERT_EQ(h.state().ValueOf(i), want) << what << ", row " << i << ", pass " << pass;
      }
    }
  };
  ProblemSettings& p = h.settings().problem;
  h.state().objective.Configure(FunctionChoice::Input, "x*x");
  check("x*x");
  h.state().objective.Configure(FunctionChoice::Input, "3-x");
  check("a new text");
  h.state().objective.Configure(FunctionChoice::Multimodal2, "3-x");
  check("a built-in function");
  p.coding = Coding::Gray;
  check("Gray coding");
  p.x_low = -50;
  check("another range");
  // Rows changed after decoding are decoded again before their values are read.
  for (int i = 0; i < 16; ++i) h.store().BitsRow(i)[0] ^= 1;
  check("changed rows");
  // Real coding under the GA reads the genes, not the rows.
  p.coding = Coding::Real;
  for (int i = 0; i < 16; ++i) h.store().RealGene[i] = 0.25f * static_cast<float>(i);
  check("real coding");
}

// A value that cannot be evaluated raises each time it is asked for, and a
// text that compiles afterwards gives values again.
TEST(DecodeXTest, AFailedValueIsNotKept) {
  testing::RunHarness h;
  h.Prepare(4, 2);
  h.state().objective.Configure(FunctionChoice::Input, "1+");
  h.state().DecodeAll();
  EXPECT_THROW(h.state().ValueOf(0), EvaluationError);
  EXPECT_THROW(h.state().ValueOf(0), EvaluationError);
  h.state().objective.Configure(FunctionChoice::Input, "1+x");
  h.state().DecodeAll();
  EXPECT_EQ(h.state().ValueOf(0), 1 + h.store().XValue[0]);
}

// The integer form of the mapping against the extended-precision rule,
// over random and extreme rows, ranges and lengths.
TEST(MapToRangeTest, IntegerFormMatchesExtendedPrecision) {
  const int32_t kMin = INT32_MIN, kMax = INT32_MAX;
  const int32_t ends[] = {kMin, kMin + 1, -1000000007, -65536, -7, -1, 0, 1, 10, 30, 16777217, kMax - 1, kMax};
  RandomSource r;
  r.RandomSeed(11);
  auto random32 = [&] {
    return static_cast<int32_t>(static_cast<uint32_t>(r.RandomNext()) << 17 ^ static_cast<uint32_t>(r.RandomNext()) << 2 ^
                                static_cast<uint32_t>(r.RandomNext()));
  };
  for (int len = 0; len <= 31; ++len) {
    const int32_t top = static_cast<int32_t>((uint32_t{1} << len) - 1);
    for (int32_t lo : ends) {
      for (int32_t hi : ends) {
        for (int32_t d : {kMin, -1, 0, 1, top, kMax}) {
          ASSERT_EQ(MapToRange(d, lo, hi, len), MapToRangeExtended(d, lo, hi, len))
              << d << " " << lo << " " << hi << " " << len;
        }
      }
    }
    for (int t = 0; t < 20000; ++t) {
      const int32_t d = t % 2 ? random32() : static_cast<int32_t>(static_cast<uint32_t>(random32()) >> (32 - std::max(len, 1)));
      int32_t lo = t % 3 ? random32() >> (t % 31) : ends[t % 13];
      int32_t hi = random32() >> (t % 29);
      // The widest spans, both ways round.
      if (t % 5 == 0) std::tie(lo, hi) = t / 10 % 2 ? std::pair{kMin, kMax} : std::pair{kMax, kMin};
      ASSERT_EQ(MapToRange(d, lo, hi, len), MapToRangeExtended(d, lo, hi, len))
          << d << " " << lo << " " << hi << " " << len;
    }
  }
}

TEST(DecodeXTest, RealCodingUnderTheGaReturnsTheGene) {
  testing::RunHarness h;
  h.panel.coding = Coding::Real;
  h.Prepare(2, 8);
  h.store().RealGene[1] = 30.0f;
  EXPECT_EQ(h.state().DecodeX(1), 30.0f);
}

// Ranges wider than 2^31 - 1, run from draw to the end with f = x: the first
// population covers the range, and the best point shown is one of the points
// the bits can code, with f equal to it.
struct WideRunCase {
  Coding coding;
  SearchMethod method;
  const char* lo;
  const char* hi;
};

class WideRangeRunTest : public ::testing::TestWithParam<WideRunCase> {};

TEST_P(WideRangeRunTest, PointsCoverTheRangeAndTheBestWasEvaluated) {
  const WideRunCase& c = GetParam();
  testing::RunHarness h;
  h.panel.coding = c.coding;
  h.panel.method = c.method;
  h.panel.text(Setting::Expression) = "x";
  h.panel.text(Setting::XLow) = c.lo;
  h.panel.text(Setting::XHigh) = c.hi;
  h.run.Draw(h.panel);
  const double lo = std::stod(c.lo), hi = std::stod(c.hi);
  const double bottom = std::min(lo, hi), top = std::max(lo, hi);
  const auto [least, most] = std::minmax_element(h.store().XValue.begin(), h.store().XValue.end());
  EXPECT_GE(*least, static_cast<float>(bottom));
  EXPECT_LE(*most, static_cast<float>(top));
  // 30 random points: some in each outer quarter of the range.
  EXPECT_LT(*least, bottom + (top - bottom) / 4);
  EXPECT_GT(*most, top - (top - bottom) / 4);

  h.run.Start();
  h.run.RunToEnd();
  ASSERT_TRUE(h.observer.result.has_value());
  const float best = h.observer.result->x;
  EXPECT_EQ(h.observer.result->y, best);
  EXPECT_GT(best, top - (top - bottom) / 8);
  EXPECT_LE(best, static_cast<float>(top));
  if (c.coding == Coding::Real && c.method == SearchMethod::GA) return;
  const int32_t ilo = static_cast<int32_t>(lo), ihi = static_cast<int32_t>(hi);
  bool coded = false;
  for (int32_t d = 0; d < 256 && !coded; ++d) coded = MapToRangeExtended(d, ilo, ihi, 8) == best;
  EXPECT_TRUE(coded) << best;
}

INSTANTIATE_TEST_SUITE_P(
    Table, WideRangeRunTest,
    ::testing::Values(WideRunCase{Coding::Binary, SearchMethod::GA, "-2147483648", "2147483647"},
                      WideRunCase{Coding::Gray, SearchMethod::GA, "-2147483648", "2147483647"},
                      WideRunCase{Coding::Real, SearchMethod::GA, "-2147483648", "2147483647"},
                      WideRunCase{Coding::Binary, SearchMethod::GA, "2147483647", "-2147483648"},
                      WideRunCase{Coding::Gray, SearchMethod::GA, "-1", "2147483647"},
                      WideRunCase{Coding::Binary, SearchMethod::NAHC, "-2147483648", "2147483647"},
                      WideRunCase{Coding::Real, SearchMethod::SAHC, "-2000000000", "2000000000"}));

}  // namespace
}  // namespace allelon
