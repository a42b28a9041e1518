#include "core/format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace allelon {
namespace {

// ---------------------------------------------------------------- FormatG15

struct G15Case {
  double value;
  char separator;
  const char* text;
};

void PrintTo(const G15Case& c, std::ostream* os) {
  *os << std::hexfloat << c.value << std::defaultfloat << " '" << c.separator << "'";
}

class FormatG15Test : public ::testing::TestWithParam<G15Case> {};

TEST_P(FormatG15Test, WritesTheExpectedText) {
  const G15Case& c = GetParam();
  EXPECT_EQ(FormatG15(c.value, c.separator), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FormatG15Test,
    ::testing::Values(
        // fixed notation
        G15Case{static_cast<double>(10.01f), '.', "10.0100002288818"},
        G15Case{std::ldexp(1.0, -13), '.', "0.0001220703125"},
        G15Case{12.0, '.', "12"},
        G15Case{100.0, '.', "100"},
        G15Case{-12.5, '.', "-12.5"},
        G15Case{0.1, '.', "0.1"},
        G15Case{1.0 / 3.0, '.', "0.333333333333333"},
        G15Case{2.0 / 3.0, '.', "0.666666666666667"},
        G15Case{1234567890.12345678, '.', "1234567890.12346"},
        G15Case{0.00012345678901234567, '.', "0.000123456789012346"},
        G15Case{-3.5, '.', "-3.5"},
        // zero, both signs
        G15Case{0.0, '.', "0"},
        G15Case{-0.0, '.', "0"},
        // scientific notation
        G15Case{std::ldexp(1.0, -15), '.', "3.0517578125E-5"},
        G15Case{-std::ldexp(1.0, -15), '.', "-3.0517578125E-5"},
        G15Case{static_cast<double>(0.0001f), '.', "9.99999974737875E-5"},
        G15Case{std::ldexp(1.0, -23), '.', "1.19209289550781E-7"},
        G15Case{1e15, '.', "1E15"},
        G15Case{-1e15, '.', "-1E15"},
        G15Case{123456789012345678.0, '.', "1.23456789012346E17"},
        G15Case{1e100, '.', "1E100"},
        G15Case{1e-100, '.', "1E-100"},
        G15Case{1e-5, '.', "1E-5"},
        G15Case{5e-324, '.', "4.94065645841247E-324"},
        G15Case{std::numeric_limits<double>::max(), '.', "1.79769313486232E308"},
        // the boundaries of the fixed range
        G15Case{0.0001, '.', "0.0001"},
        G15Case{-0.0001, '.', "-0.0001"},
        G15Case{0.00009999, '.', "9.999E-5"},
        G15Case{0.000099999999999999995, '.', "0.0001"},  // rounds up into the fixed range
        G15Case{999999999999999.0, '.', "999999999999999"},
        G15Case{999999999999999.375, '.', "999999999999999"},
        G15Case{999999999999999.5, '.', "1E15"},  // exact tie, rounds to the even 10^15
        // exact ties on the 16th digit go to the even neighbour
        G15Case{1000000000000025.0, '.', "1.00000000000002E15"},
        G15Case{1000000000000035.0, '.', "1.00000000000004E15"},
        G15Case{0.125, '.', "0.125"},
        // the locale's separator
        G15Case{static_cast<double>(10.01f), ',', "10,0100002288818"},
        G15Case{std::ldexp(1.0, -15), ',', "3,0517578125E-5"},
        G15Case{std::ldexp(1.0, -13), ',', "0,0001220703125"},
        G15Case{12.0, ',', "12"},
        G15Case{1e15, ',', "1E15"},
        // non-finite values
        G15Case{std::numeric_limits<double>::infinity(), '.', "INF"},
        G15Case{-std::numeric_limits<double>::infinity(), '.', "-INF"},
        G15Case{std::numeric_limits<double>::quiet_NaN(), '.', "NAN"},
        G15Case{-std::numeric_limits<double>::quiet_NaN(), ',', "NAN"}));

// The reference digits: glibc printf rounds the exact binary value to 15
// significant digits, ties to even.
struct PrintfDigits {
  std::string digits;  // trailing zeros dropped
  int exponent;        // of the first digit
};

PrintfDigits ReferenceDigits(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(v));
  PrintfDigits d;
  char* p = buffer;
  for (; *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') d.digits.push_back(*p);
  }
  d.exponent = std::atoi(p + 1);
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// Over doubles of every magnitude: the text holds exactly printf's digits,
// in fixed notation exactly when the exponent is in range, and reads back as
// the same number.
TEST(FormatG15, AgreesWithPrintfOnRandomDoubles) {
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  for (int i = 0; i < 200000; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    double v = std::bit_cast<double>(state);
    if (!std::isfinite(v) || v == 0.0) continue;
    if (i % 2 == 0) {  // half of them near the fixed range, where the layout varies most
      int binary_exponent = 0;
      v = std::ldexp(std::frexp(v, &binary_exponent), static_cast<int>(state % 120) - 60);
    }
    SCOPED_TRACE(testing::Message() << "value " << v);

    const std::string text = FormatG15(v, '.');
    const PrintfDigits ref = ReferenceDigits(v);
    const bool fixed = ref.exponent >= -4 && ref.exponent <= 14;
    EXPECT_EQ(text.find('E') == std::string::npos, fixed) << text;

    std::string digits;
    for (char c : text.substr(0, text.find('E'))) {
      if (c >= '0' && c <= '9') digits.push_back(c);
    }
    // Fixed notation may add leading zeros (0.000123) or trailing integer
    // zeros (1200): strip both before comparing with printf's digits.
    const auto first = digits.find_first_not_of('0');
    digits = digits.substr(first);
    while (digits.size() > ref.digits.size() && digits.back() == '0') digits.pop_back();
    EXPECT_EQ(digits, ref.digits) << text;

    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.14e", v);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), std::strtod(buffer, nullptr)) << text;
    EXPECT_EQ(text[0] == '-', v < 0) << text;
  }
}

// ---------------------------------------------------------------- NearestG15

// The definition: the double strtod reads from printf's 15-digit text.
double NearestG15Reference(float x) {
  if (std::isnan(x) || std::isinf(x)) return x;
  if (x == 0.0f) return 0.0;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.14e", static_cast<double>(x));
  return std::strtod(buffer, nullptr);
}

std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// Checks every float from `first` on, `count` of them (walking the bit
// patterns), and returns how many disagreed, reporting the first few.
int CountDisagreements(std::uint32_t first_bits, std::uint32_t count) {
  int failures = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const float x = std::bit_cast<float>(first_bits + i);
    const double got = NearestG15(x);
    const double want = NearestG15Reference(x);
    if (Bits(got) != Bits(want) && !(std::isnan(got) && std::isnan(want))) {
      if (++failures <= 5) {
        ADD_FAILURE() << "x = " << x << " (bits 0x" << std::hex << (first_bits + i) << std::dec
                      << "): got " << got << ", want " << want;
      }
    }
  }
  return failures;
}

struct DenseRange {
  const char* name;
  float centre;
};

class NearestG15DenseTest : public ::testing::TestWithParam<DenseRange> {};

// Every float in a window of 2^18 around the centre, on both signs.
TEST_P(NearestG15DenseTest, EveryFloatAgreesWithTheDefinition) {
  constexpr std::uint32_t kHalfWindow = 1u << 17;
  const float centre = GetParam().centre;
  for (float c : {centre, -centre}) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(c);
    const std::uint32_t magnitude = bits & 0x7FFFFFFF;
    const std::uint32_t start = magnitude > kHalfWindow ? bits - kHalfWindow : bits & 0x80000000;
    EXPECT_EQ(CountDisagreements(start, 2 * kHalfWindow), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, NearestG15DenseTest,
    ::testing::Values(DenseRange{"one", 1.0f}, DenseRange{"ten", 10.0f},
                      DenseRange{"thousand", 1000.0f}, DenseRange{"twenty", 20.0f},
                      DenseRange{"two_pow_minus_15", 0x1p-15f},
                      DenseRange{"ten_pow_minus_8", 1e-8f},   // where the fast path ends
                      DenseRange{"ten_pow_15", 1e15f},        // where N is divided by 5^t
                      DenseRange{"ten_pow_36", 1e36f}, DenseRange{"ten_pow_37", 1e37f},
                      DenseRange{"denormals", 0.0f}, DenseRange{"max", 3.0e38f}),
    [](const ::testing::TestParamInfo<DenseRange>& info) { return info.param.name; });

// The exponent is found by comparing with powers of ten: every float near
// each power of ten, across the whole float range.
TEST(NearestG15, FloatsAroundEveryPowerOfTenAgree) {
  int failures = 0;
  for (int e = -45; e <= 38; ++e) {
    const float p = std::strtof(("1e" + std::to_string(e)).c_str(), nullptr);
    if (p == 0.0f || std::isinf(p)) continue;
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(p);
    failures += CountDisagreements(bits > 4096 ? bits - 4096 : 0, 8192);
  }
  EXPECT_EQ(failures, 0);
}

TEST(NearestG15, RandomBitPatternsAgree) {
  std::uint32_t state = 12345;
  int failures = 0;
  for (int i = 0; i < 2000000; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    failures += CountDisagreements(state, 1);
  }
  EXPECT_EQ(failures, 0);
}

struct NearestCase {
  float x;
  double want;
};

void PrintTo(const NearestCase& c, std::ostream* os) { *os << std::hexfloat << c.x; }

class NearestG15CaseTest : public ::testing::TestWithParam<NearestCase> {};

TEST_P(NearestG15CaseTest, GivesTheDoubleOfTheText) {
  const NearestCase& c = GetParam();
  EXPECT_EQ(Bits(NearestG15(c.x)), Bits(c.want)) << NearestG15(c.x) << " vs " << c.want;
  EXPECT_EQ(Bits(NearestG15(c.x)), Bits(NearestG15Reference(c.x)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NearestG15CaseTest,
    ::testing::Values(NearestCase{10.01f, 10.0100002288818}, NearestCase{0x1p-15f, 3.0517578125e-5},
                      NearestCase{-3.5f, -3.5}, NearestCase{0.0f, 0.0}, NearestCase{-0.0f, 0.0},
                      NearestCase{0.0001f, 9.99999974737875e-5},
                      NearestCase{1e-30f, 1.00000000317108e-30},
                      NearestCase{3e38f, 3.00000000549776e38},
                      NearestCase{std::numeric_limits<float>::max(), 3.40282346638529e38},
                      NearestCase{std::numeric_limits<float>::denorm_min(), 1.40129846432482e-45},
                      NearestCase{-std::numeric_limits<float>::denorm_min(), -1.40129846432482e-45},
                      NearestCase{std::numeric_limits<float>::min(), 1.17549435082229e-38},
                      NearestCase{0x1p-127f, 5.87747175411144e-39},  // a denormal
                      NearestCase{1e15f, 999999986991104.0},
                      NearestCase{16777217.0f, 16777216.0},
                      NearestCase{0.1f, 0.100000001490116}));

TEST(NearestG15, ZeroGivesPositiveZero) {
  EXPECT_FALSE(std::signbit(NearestG15(0.0f)));
  EXPECT_FALSE(std::signbit(NearestG15(-0.0f)));
}

TEST(NearestG15, NonFiniteValuesAreReturnedUnchanged) {
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(NearestG15(inf), std::numeric_limits<double>::infinity());
  EXPECT_EQ(NearestG15(-inf), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(NearestG15(std::numeric_limits<float>::quiet_NaN())));
}

// ---------------------------------------------------------------- best x / value labels

struct BestCase {
  float value;
  char separator;
  const char* x_text;
  const char* value_text;
};

void PrintTo(const BestCase& c, std::ostream* os) {
  *os << std::hexfloat << c.value << std::defaultfloat << " '" << c.separator << "'";
}

class FormatBestTest : public ::testing::TestWithParam<BestCase> {};

TEST_P(FormatBestTest, WritesBothPatterns) {
  const BestCase& c = GetParam();
  EXPECT_EQ(FormatBestX(c.value, c.separator), c.x_text);
  EXPECT_EQ(FormatBestValue(c.value, c.separator), c.value_text);
}

const float kAbove1e18 = std::nextafter(1e18f, std::numeric_limits<float>::infinity());

INSTANTIATE_TEST_SUITE_P(
    Table, FormatBestTest,
    ::testing::Values(
        BestCase{12.5f, '.', "(12.5", "12.5)"}, BestCase{20.0f, '.', "(20", "20)"},
        BestCase{0.25f, '.', "(.25", ".25)"}, BestCase{0.0f, '.', "(", ")"},
        BestCase{-0.0f, '.', "(", ")"}, BestCase{-3.75f, '.', "-(3.75", "-3.75)"},
        BestCase{1234567.5f, '.', "(1234567.5", "1234567.5)"},
        BestCase{12.345f, '.', "(12.35", "12.35)"},  // 12.3450002670288 rounds up
        BestCase{-0.5f, '.', "-(.5", "-.5)"},
        // values that round to zero have no digit and no sign
        BestCase{-0.001f, '.', "(", ")"}, BestCase{0.004f, '.', "(", ")"},
        BestCase{0.005f, '.', "(", ")"},  // 0.00499999988824129 as a float
        BestCase{0.006f, '.', "(.01", ".01)"},
        // rounding on the exact binary value, exact ties to even
        BestCase{12.125f, '.', "(12.12", "12.12)"}, BestCase{12.375f, '.', "(12.38", "12.38)"},
        BestCase{0.995f, '.', "(1", "1)"},  // 0.995000004768372 rounds into the integer
        BestCase{99.999f, '.', "(100", "100)"}, BestCase{-99.999f, '.', "-(100", "-100)"},
        BestCase{1.1f, '.', "(1.1", "1.1)"},  // 1.10000002384186: the 0 of .10 is dropped
        // the largest values still written with the pattern, and the first above
        BestCase{1e18f, '.', "(999999984306749440", "999999984306749440)"},
        // above, and infinities and NaN, in words inside both parentheses
        BestCase{kAbove1e18, '.', "(1.00000005302623E18", "1.00000005302623E18)"},
        BestCase{-kAbove1e18, '.', "(-1.00000005302623E18", "-1.00000005302623E18)"},
        BestCase{std::numeric_limits<float>::quiet_NaN(), '.', "(nan", "nan)"},
        BestCase{std::numeric_limits<float>::infinity(), '.', "(inf", "inf)"},
        BestCase{-std::numeric_limits<float>::infinity(), '.', "(-inf", "-inf)"},
        // the locale's separator
        BestCase{12.5f, ',', "(12,5", "12,5)"}, BestCase{-0.5f, ',', "-(,5", "-,5)"},
        BestCase{20.0f, ',', "(20", "20)"},
        BestCase{1e20f, ',', "(1,00000002004088E20", "1,00000002004088E20)"}));

}  // namespace
}  // namespace allelon
