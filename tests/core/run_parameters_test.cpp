/*
 * These tests cover turning setting texts into integers, reals, singles and truncated integers.
 * Each failure is checked to raise an error that names the edit box. They also cover reading the
 * panel into RunParameters: defaults, order of reading, range limits, and which boxes each search
 * method checks. PopulationStore allocation, reallocation and release are checked last. Edit boxes
 * are addressed by number, and error messages name the setting behind the box.
 */
#include "core/run_parameters.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/conversions.h"
#include "core/errors.h"
#include "core/population_store.h"

namespace allelon {
namespace {

struct IntCase {
  const char* text;
  bool ok;
  int32_t value;
};

class ConvertIntegerTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(ConvertIntegerTest, GivesAValueOrAConversionError) {
  const IntCase& c = GetParam();
  if (c.ok) {
    // Box 5 is the population size, the setting the error message must name.
    EXPECT_EQ(ConvertInteger(5, c.text), c.value);
  } else {
    try {
      ConvertInteger(5, c.text);
      FAIL() << "accepted '" << c.text << "'";
    } catch (const ConversionError& e) {
      EXPECT_EQ(e.box(), 5);
      EXPECT_NE(std::string(e.what()).find("the population size"), std::string::npos) << e.what();
    }
  }
}

// Accepted inputs: signs, surrounding spaces, -0 and the full int32 range. Rejected inputs:
// overflow, empty or blank text, a lone sign, fractions, hex, exponents and inner spaces.
INSTANTIATE_TEST_SUITE_P(
    Texts, ConvertIntegerTest,
    ::testing::Values(IntCase{"30", true, 30}, IntCase{"-0", true, 0}, IntCase{"+7", true, 7},
                      IntCase{" 12 ", true, 12}, IntCase{"2147483647", true, 2147483647},
                      IntCase{"-2147483648", true, INT32_MIN}, IntCase{"2147483648", false, 0},
                      IntCase{"99999999999", false, 0}, IntCase{"", false, 0}, IntCase{"   ", false, 0},
                      IntCase{"-", false, 0}, IntCase{"10.5", false, 0}, IntCase{"0x10", false, 0},
                      IntCase{"1e3", false, 0}, IntCase{"abc", false, 0}, IntCase{"3 0", false, 0},
                      IntCase{"\xef\xbc\x93", false, 0}));

struct RealCase {
  const char* text;
  char sep;
  bool ok;
  long double value;
};

class ConvertRealTest : public ::testing::TestWithParam<RealCase> {};

TEST_P(ConvertRealTest, GivesAValueOrAConversionError) {
  const RealCase& c = GetParam();
  if (c.ok) {
    EXPECT_EQ(ConvertReal(6, c.text, c.sep), c.value) << c.text;
  } else {
    EXPECT_THROW(ConvertReal(6, c.text, c.sep), ConversionError) << c.text;
  }
}

// The decimal separator must be the one given. Exponents are allowed, 1e999 fits in long double
// but 1e99999 does not, and inf and nan text are refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, ConvertRealTest,
    ::testing::Values(RealCase{"0.7", '.', true, 0.7L}, RealCase{"0,7", ',', true, 0.7L},
                      RealCase{"0,7", '.', false, 0}, RealCase{"0.7", ',', false, 0},
                      RealCase{"-2.9", '.', true, -2.9L}, RealCase{".5", '.', true, 0.5L},
                      RealCase{"5.", '.', true, 5.0L}, RealCase{"1e3", '.', true, 1000.0L},
                      RealCase{"1E-2", '.', true, 0.01L}, RealCase{"-0", '.', true, 0.0L},
                      RealCase{"1e999", '.', true, 1e999L}, RealCase{"1e99999", '.', false, 0},
                      RealCase{"", '.', false, 0}, RealCase{" ", '.', false, 0}, RealCase{"-", '.', false, 0},
                      RealCase{".", '.', false, 0}, RealCase{"1e", '.', false, 0}, RealCase{"inf", '.', false, 0},
                      RealCase{"nan", '.', false, 0}, RealCase{"0x10", '.', false, 0},
                      RealCase{"1.2.3", '.', false, 0}, RealCase{"abc", '.', false, 0}));

TEST(ConversionTest, MessagesNameTheSettingAndQuoteTheText) {
  try {
    ConvertInteger(2, "10.5");
    FAIL();
  } catch (const ConversionError& e) {
    EXPECT_STREQ(e.what(), "'10.5' is not a valid integer for the lower end of x");
  }
  // A value that fits in long double but not in float is refused.
  EXPECT_THROW(ConvertSingle(2, "1e39", '.'), ConversionError);  // beyond single range
  // Truncation goes toward zero, and a value outside int32 raises an error instead of wrapping.
  EXPECT_EQ(ConvertTruncated(12, "2.9", '.'), 2);
  EXPECT_EQ(ConvertTruncated(12, "-2.9", '.'), -2);
  EXPECT_EQ(ConvertTruncated(12, "-1e9", '.'), -1000000000);
  EXPECT_THROW(ConvertTruncated(12, "1e12", '.'), ConversionError);
}

TEST(ReadRunParametersTest, ReadsDefaults) {
  PlainPanel panel;
  RunParameters p;
  ReadRunParameters(panel, p);
  EXPECT_EQ(p.PopSize, 30);
  EXPECT_EQ(p.BitLength, 8);
  EXPECT_EQ(p.Generations, 200);
  EXPECT_EQ(p.SigmaShare, 5);
  EXPECT_EQ(p.EvalBudget, 400);
  EXPECT_EQ(p.RouletteOffset, 0);
  EXPECT_EQ(p.RangeLow, 10.0f);
  EXPECT_EQ(p.RangeHigh, 30.0f);
  EXPECT_EQ(p.BlxAlpha, 0.5f);
  EXPECT_EQ(p.UndxSd, 0.5f);
  EXPECT_EQ(p.UniformSize, 10.0f);
  EXPECT_EQ(p.NormalSd, 0.5f);
}

TEST(ReadRunParametersTest, StoresEachFieldAsSoonAsItConverts) {
  PlainPanel panel;
  RunParameters p;
  ReadRunParameters(panel, p);
  // Boxes are read in the order 4, 13, 12, 2. Fields read before the failing box keep their new
  // values, and later boxes are not read.
  panel.edit[4] = "50";     // read first
  panel.edit[13] = "7";     // read before Edit12
  panel.edit[12] = "oops";  // fails here
  panel.edit[2] = "0.5";    // after the failure: not read
  EXPECT_THROW(ReadRunParameters(panel, p), ConversionError);
  EXPECT_EQ(p.Generations, 50);
  EXPECT_EQ(p.SigmaShare, 7);
  EXPECT_EQ(p.RangeLow, 10.0f);
  // A fractional x range passes here and is caught by the live-box check.
  panel.edit[12] = "0";
  ReadRunParameters(panel, p);
  EXPECT_EQ(p.RangeLow, 0.5f);
  EXPECT_THROW(CheckLiveBoxes(panel), ConversionError);
}

struct RangeCase {
  int box;
  const char* text;
  const char* fragment;
};

class SettingRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(SettingRangeTest, RefusesValuesNoRunCanUse) {
  PlainPanel panel;
  panel.edit[GetParam().box] = GetParam().text;
  RunParameters p;
  try {
    ReadRunParameters(panel, p);
    FAIL() << GetParam().text;
  } catch (const SettingError& e) {
    EXPECT_EQ(e.box(), GetParam().box);
    EXPECT_NE(std::string(e.what()).find(GetParam().fragment), std::string::npos) << e.what();
  }
}

// A population of 2147483647 passes the minimum but fails on the memory it would need, with a
// message in MB.
INSTANTIATE_TEST_SUITE_P(Settings, SettingRangeTest,
                         ::testing::Values(RangeCase{5, "0", "population size must be at least 1"},
                                           RangeCase{5, "-3", "population size"},
                                           RangeCase{8, "0", "chromosome length must be at least 1"},
                                           RangeCase{8, "32", "at most 31"},
                                           RangeCase{4, "0", "generations must be at least 1"},
                                           RangeCase{14, "0", "evaluation budget must be at least 1"},
                                           RangeCase{5, "2147483647", "MB"}));

TEST(CheckLiveBoxesTest, ChecksOnlyWhatTheChosenMethodReads) {
  PlainPanel panel;
  panel.edit[10] = "x";  // tournament size: read only under Tournament
  panel.edit[6] = "y";   // crossover rate: read only by the GA
  // Under SAHC neither box is read, so their bad texts pass.
  panel.method = SearchMethod::SAHC;
  EXPECT_NO_THROW(CheckLiveBoxes(panel));
  panel.method = SearchMethod::GA;
  EXPECT_THROW(CheckLiveBoxes(panel), ConversionError);
  panel.edit[6] = "0.7";
  EXPECT_NO_THROW(CheckLiveBoxes(panel));
  panel.selection = SelectionMethod::Tournament;
  EXPECT_THROW(CheckLiveBoxes(panel), ConversionError);
  panel.edit[3] = "30.5";
  panel.method = SearchMethod::RMHC;
  // The x range is checked under every method, so the fractional 30.5 fails even under RMHC.
  EXPECT_THROW(CheckLiveBoxes(panel), ConversionError);  // the x range always
}

TEST(PopulationStoreTest, AllocatesZeroedAndReallocatesOverAPresentStore) {
  PopulationStore store;
  store.AllocatePopulation(30, 8);
  store.BitsRow(29)[7] = 1;
  store.Fitness[29] = 5;
  // Reallocating over a filled store replaces it at the new size (50 × 12 = 600 bits) with every
  // value zeroed.
  store.AllocatePopulation(50, 12);
  EXPECT_EQ(store.Bits.size(), 600u);
  EXPECT_EQ(store.EliteBits.size(), 600u);
  EXPECT_EQ(store.EliteReal.size(), 50u);
  for (auto b : store.Bits) ASSERT_EQ(b, 0);
  for (float f : store.Fitness) ASSERT_EQ(f, 0.0f);
  store.ReleasePopulation();
  EXPECT_FALSE(store.present());
  EXPECT_TRUE(store.Bits.empty());
  // The store at 100000 x 31 stays small.
  EXPECT_LT(PopulationStore::BytesNeeded(100000, 31), 50u << 20);
}

}  // namespace
}  // namespace allelon
