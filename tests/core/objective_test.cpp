#include "core/objective.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "core/errors.h"
#include "core/format.h"

namespace allelon {
namespace {

constexpr const char* kDefaultText = "-(x-12)*(x-12)*sin(x+2)-10";

std::uint32_t Bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// The expression with x's 15-digit text pasted in place of every x: what x
// stands for when the user's text is evaluated.
std::string Substituted(const std::string& text, float x) {
  const std::string number = FormatG15(x, '.');
  std::string out;
  for (char c : text) {
    if (c == 'x') {
      out += number;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

struct InputCase {
  const char* text;
  float x;
  float want;
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.text << " at " << c.x; }

class ObjectiveInputTest : public ::testing::TestWithParam<InputCase> {};

TEST_P(ObjectiveInputTest, EvaluatesTheTypedExpression) {
  const InputCase& c = GetParam();
  Objective f;
  f.Configure(FunctionChoice::Input, c.text);
  ASSERT_TRUE(f.ok()) << f.error();
  EXPECT_EQ(f.Evaluate(c.x), c.want);
  float value = 0.0f;
  ASSERT_TRUE(f.TryEvaluate(c.x, value));
  EXPECT_EQ(value, c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectiveInputTest,
    ::testing::Values(
        // exp(x) must not be read as e-x-p with x substituted into it
        InputCase{"exp(x)", 2.0f, static_cast<float>(std::exp(2.0))},
        InputCase{"x^2", -3.5f, 12.25f},
        InputCase{"-x^2", 3.0f, -9.0f},  // -(x^2), not (-x)^2
        InputCase{"x", 10.01f, static_cast<float>(10.0100002288818)},
        // x is the 15-digit number, not the float's exact binary value: the
        // difference is visible once multiplied up
        InputCase{"(x-10.0100002288818)*1e20", 10.01f, 0.0f},
        InputCase{"1/(x-20)", 20.0f, std::numeric_limits<float>::infinity()},
        InputCase{"x*x", 1e30f, std::numeric_limits<float>::infinity()}));  // overflows the float

TEST(Objective, LogOfANegativeNumberIsNanNotAnError) {
  Objective f;
  f.Configure(FunctionChoice::Input, "log(x)");
  float value = 0.0f;
  EXPECT_NO_THROW(value = f.Evaluate(-1.0f));
  EXPECT_TRUE(std::isnan(value));
  EXPECT_TRUE(f.TryEvaluate(-1.0f, value));
  EXPECT_TRUE(std::isnan(value));
}

class ObjectiveSubstitutionTest : public ::testing::TestWithParam<float> {};

// The default expression evaluated at x equals its text with x's number
// pasted in, evaluated with no x at all, bit for bit.
TEST_P(ObjectiveSubstitutionTest, DefaultExpressionMatchesItsSubstitutedText) {
  const float x = GetParam();
  Objective f;
  f.Configure(FunctionChoice::Input, kDefaultText);
  Expression pasted;
  pasted.SetText(Substituted(kDefaultText, x));
  ASSERT_TRUE(pasted.ok()) << pasted.text() << ": " << pasted.error();
  const float want = static_cast<float>(pasted.Evaluate(0.0));
  EXPECT_EQ(Bits(f.Evaluate(x)), Bits(want)) << pasted.text();
}

INSTANTIATE_TEST_SUITE_P(Points, ObjectiveSubstitutionTest,
                         ::testing::Values(10.01f, 0x1p-15f, -3.5f, 12.0f, 29.999998f, 17.123457f,
                                           0.0001f, 1e-7f, 123456.79f, -0.3f));

TEST(Objective, SubstitutedTextsAgreeOverManyFloats) {
  Objective f;
  f.Configure(FunctionChoice::Input, kDefaultText);
  std::uint32_t state = 2463534242u;
  for (int i = 0; i < 2000; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const float x = 10.0f + 20.0f * static_cast<float>(state >> 8) / 16777216.0f;
    Expression pasted;
    pasted.SetText(Substituted(kDefaultText, x));
    ASSERT_TRUE(pasted.ok()) << pasted.error();
    ASSERT_EQ(Bits(f.Evaluate(x)), Bits(static_cast<float>(pasted.Evaluate(0.0))))
        << pasted.text();
  }
}

struct MultimodalCase {
  FunctionChoice choice;
  float x;
  float want;
};

void PrintTo(const MultimodalCase& c, std::ostream* os) { *os << static_cast<int>(c.choice) << " at " << c.x; }

class ObjectiveMultimodalTest : public ::testing::TestWithParam<MultimodalCase> {};

TEST_P(ObjectiveMultimodalTest, IgnoresTheText) {
  const MultimodalCase& c = GetParam();
  for (const char* text : {"", "1+", "X", kDefaultText}) {
    Objective f;
    f.Configure(c.choice, text);
    EXPECT_TRUE(f.ok());
    EXPECT_EQ(Bits(f.Evaluate(c.x)), Bits(c.want)) << "text \"" << text << "\"";
    float value = -1.0f;
    EXPECT_TRUE(f.TryEvaluate(c.x, value));
    EXPECT_EQ(Bits(value), Bits(c.want));
  }
}

// Expected values from |sin x| worked out to high precision, then rounded.
INSTANTIATE_TEST_SUITE_P(
    Values, ObjectiveMultimodalTest,
    ::testing::Values(MultimodalCase{FunctionChoice::Multimodal1, 0.0f, 0.0f},
                      MultimodalCase{FunctionChoice::Multimodal2, 0.0f, 0.0f},
                      MultimodalCase{FunctionChoice::Multimodal1, 2.0f, 0.9092974268256817f},
                      MultimodalCase{FunctionChoice::Multimodal1, -2.0f, 0.9092974268256817f},
                      MultimodalCase{FunctionChoice::Multimodal2, 2.0f, 1.8185948536513634f},
                      // x |sin x| keeps the sign of x
                      MultimodalCase{FunctionChoice::Multimodal2, -2.0f, -1.8185948536513634f},
                      MultimodalCase{FunctionChoice::Multimodal1, 1.5707964f, 1.0f},
                      MultimodalCase{FunctionChoice::Multimodal2, -1.5707964f, -1.5707964f},
                      // sin of the float nearest pi is tiny, not zero
                      MultimodalCase{FunctionChoice::Multimodal1, 3.14159274f, 8.742278e-8f},
                      MultimodalCase{FunctionChoice::Multimodal2, 20.0f, 18.258905014552553f}));

// Multimodal2 rounds the extended product to single once; a product formed
// in float (x · (float)|sin x|) is off in the last bit for some x.
TEST(Multimodal2, RoundsTheExtendedProductOnce) {
  int differs_from_float_product = 0;
  for (float x = -50.0f; x < 50.0f; x += 0.013f) {
    const double s = std::fabs(std::sin(static_cast<double>(x)));
    const float want = static_cast<float>(static_cast<long double>(x) * static_cast<long double>(s));
    ASSERT_EQ(Bits(Multimodal2(x)), Bits(want)) << x;
    ASSERT_EQ(Bits(Multimodal1(x)), Bits(static_cast<float>(s))) << x;
    if (x * static_cast<float>(s) != want) ++differs_from_float_product;
  }
  EXPECT_GT(differs_from_float_product, 0);
}

TEST(Objective, ABadTextFailsEveryEvaluationUnderInput) {
  for (const char* text : {"", "1+", "X", "x+foo"}) {
    Objective f;
    f.Configure(FunctionChoice::Input, text);
    EXPECT_FALSE(f.ok()) << text;
    EXPECT_FALSE(f.error().empty()) << text;
    EXPECT_THROW(f.Evaluate(1.0f), EvaluationError) << text;
    float value = 42.0f;
    EXPECT_FALSE(f.TryEvaluate(1.0f, value)) << text;
    EXPECT_EQ(value, 42.0f) << "a failed evaluation leaves the value alone";
  }
}

TEST(Objective, CompilesOnceAcrossEvaluationsAndReconfiguration) {
  Objective f;
  f.Configure(FunctionChoice::Input, kDefaultText);
  ASSERT_EQ(f.expression().compile_count(), 1);
  for (int i = 0; i < 10000; ++i) {
    f.Evaluate(10.0f + static_cast<float>(i) * 0.001f);
    if (i % 100 == 0) f.Configure(FunctionChoice::Input, kDefaultText);
  }
  EXPECT_EQ(f.expression().compile_count(), 1);
  // Under the multimodal choices the text is not even looked at.
  f.Configure(FunctionChoice::Multimodal1, "something else");
  f.Configure(FunctionChoice::Input, kDefaultText);
  EXPECT_EQ(f.expression().compile_count(), 1);
  f.Configure(FunctionChoice::Input, "x");
  EXPECT_EQ(f.expression().compile_count(), 2);
}

}  // namespace
}  // namespace allelon
