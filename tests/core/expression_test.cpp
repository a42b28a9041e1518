/*
 * Tests Expression, which compiles a text in the single variable x with SetText, reports the
 * outcome through ok() and error(), and on Evaluate either returns a double or throws
 * EvaluationError carrying the stored message. Parameterised suites cover the grammar's values,
 * NaN from domain errors, and texts that are refused. The single tests check that SetText compiles
 * only when the text differs from the last one (seen through compile_count), that a later good
 * text clears an error, that instances keep separate variables, and that the decimal point is a
 * point whatever the locale. Evaluate without any SetText throws with a message about an empty
 * expression.
 */
#include "core/expression.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <ostream>
#include <locale>
#include <numbers>
#include <string>

#include "core/errors.h"

namespace allelon {
namespace {

// One text evaluated at x with the exact double expected; the NaN suite leaves want at 0 and never
// reads it.
struct ValueCase {
  const char* text;
  double x;
  double want;
};

// gtest finds this overload by argument-dependent lookup, so a failing case is named by its text
// and x instead of a byte dump.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.text << " at " << c.x; }

class ExpressionValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ExpressionValueTest, EvaluatesToTheExpectedDouble) {
  const ValueCase& c = GetParam();
  Expression e;
  e.SetText(c.text);
  ASSERT_TRUE(e.ok()) << e.error();
  // Exact equality, so each expected value is computed with the same std function (std::exp(2.0),
  // std::numbers::pi) rather than written as a rounded decimal.
  EXPECT_EQ(e.Evaluate(c.x), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Grammar, ExpressionValueTest,
    ::testing::Values(
        ValueCase{"x^2", -3.5, 12.25},
        // unary minus binds more loosely than ^: -x^2 is -(x^2)
        ValueCase{"-x^2", 3.0, -9.0}, ValueCase{"-2^2", 0.0, -4.0}, ValueCase{"(-2)^2", 0.0, 4.0},
        ValueCase{"2^-2", 0.0, 0.25}, ValueCase{"2*-x", 3.0, -6.0},
        // ^ is right-associative
        ValueCase{"2^3^2", 0.0, 512.0},
        ValueCase{"1+2*3-4/2", 0.0, 5.0}, ValueCase{"(1+2)*3", 0.0, 9.0},
        ValueCase{"exp(x)", 2.0, std::exp(2.0)},
        // log is the natural logarithm, as ln
        ValueCase{"log(x)", 10.0, std::log(10.0)}, ValueCase{"ln(x)", 10.0, std::log(10.0)},
        ValueCase{"log10(x)", 1000.0, 3.0}, ValueCase{"log2(x)", 8.0, 3.0},
        // the constants carry full double precision
        ValueCase{"_pi", 0.0, std::numbers::pi}, ValueCase{"_e", 0.0, std::numbers::e},
        ValueCase{"sin(x*_pi)", 0.5, std::sin(0.5 * std::numbers::pi)},
        ValueCase{"sin(x)", 1.0, std::sin(1.0)}, ValueCase{"cos(x)", 1.0, std::cos(1.0)},
        ValueCase{"tan(x)", 1.0, std::tan(1.0)}, ValueCase{"asin(x)", 0.5, std::asin(0.5)},
        ValueCase{"acos(x)", 0.5, std::acos(0.5)}, ValueCase{"atan(x)", 2.0, std::atan(2.0)},
        ValueCase{"sinh(x)", 1.0, std::sinh(1.0)}, ValueCase{"cosh(x)", 1.0, std::cosh(1.0)},
        ValueCase{"tanh(x)", 1.0, std::tanh(1.0)}, ValueCase{"sqrt(x)", 16.0, 4.0},
        ValueCase{"abs(x)", -3.0, 3.0}, ValueCase{"sign(x)", -3.0, -1.0},
        ValueCase{"sign(x)", 0.0, 0.0},
        // muParser's rint rounds halves up, not to even
        ValueCase{"rint(x)", 2.5, 3.0}, ValueCase{"rint(x)", -2.5, -2.0},
        ValueCase{"min(x,2)", 5.0, 2.0}, ValueCase{"max(x,2)", 5.0, 5.0},
        ValueCase{"1.5e3+x", 0.0, 1500.0}, ValueCase{"3.0517578125E-5", 0.0, 3.0517578125e-5},
        ValueCase{".5*x", 4.0, 2.0},
        ValueCase{"-(x-12)*(x-12)*sin(x+2)-10", 10.0, -(10.0 - 12) * (10.0 - 12) * std::sin(12.0) - 10},
        // domain errors are values, not errors
        ValueCase{"1/(x-20)", 20.0, std::numeric_limits<double>::infinity()},
        ValueCase{"-1/(x-20)", 20.0, -std::numeric_limits<double>::infinity()},
        ValueCase{"x*x", 1e200, std::numeric_limits<double>::infinity()},
        ValueCase{"exp(x)", 1000.0, std::numeric_limits<double>::infinity()},
        ValueCase{"log(x)", 0.0, -std::numeric_limits<double>::infinity()}));

class ExpressionNanTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ExpressionNanTest, GivesNanWithoutThrowing) {
  const ValueCase& c = GetParam();
  Expression e;
  e.SetText(c.text);
  ASSERT_TRUE(e.ok()) << e.error();
  // Starts as a non-NaN, so if Evaluate threw, the isnan check below fails as well.
  double value = 0.0;
  EXPECT_NO_THROW(value = e.Evaluate(c.x));
  // NaN never compares equal to itself, so EXPECT_EQ cannot be used and std::isnan decides.
  EXPECT_TRUE(std::isnan(value)) << value;
}

INSTANTIATE_TEST_SUITE_P(Domain, ExpressionNanTest,
                         ::testing::Values(ValueCase{"log(x)", -1.0, 0}, ValueCase{"ln(x)", -1.0, 0},
                                           ValueCase{"sqrt(x)", -1.0, 0},
                                           ValueCase{"x/x", 0.0, 0},
                                           ValueCase{"asin(x)", 2.0, 0},
                                           ValueCase{"x", std::numeric_limits<double>::quiet_NaN(), 0}));

struct ErrorCase {
  const char* text;
  const char* message_part;  // what the message must contain
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ExpressionErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// The error must come from SetText without throwing, and every Evaluate must throw. The loop runs
// twice so that a second call still raises the same remembered message.
TEST_P(ExpressionErrorTest, IsRememberedAndRaisedAtEveryEvaluation) {
  const ErrorCase& c = GetParam();
  Expression e;
  EXPECT_NO_THROW(e.SetText(c.text));
  EXPECT_FALSE(e.ok());
  EXPECT_NE(e.error().find(c.message_part), std::string::npos) << e.error();
  for (int i = 0; i < 2; ++i) {
    try {
      e.Evaluate(1.0);
      ADD_FAILURE() << "no EvaluationError for \"" << c.text << "\"";
    } catch (const EvaluationError& error) {
      // what() must equal error() character for character, not merely contain the expected part.
      EXPECT_EQ(error.what(), e.error());
    }
  }
}

// Positions count from 0: in "2*X+1" the X is at position 2, and in "x*2,5" the comma is at
// position 3.
INSTANTIATE_TEST_SUITE_P(
    Errors, ExpressionErrorTest,
    ::testing::Values(
        ErrorCase{"X", "Unexpected token \"X\" found at position 0"},  // only lower-case x
        ErrorCase{"2*X+1", "\"X\" found at position 2: the variable is lower-case x"},
        ErrorCase{"x+X", "position 2"}, ErrorCase{"foo", "\"foo\" found at position 0"},
        ErrorCase{"xx", "position 0"}, ErrorCase{"pi", "position 0"},
        ErrorCase{"1+", "Unexpected end of expression at position"},
        ErrorCase{"2x", "position 1"}, ErrorCase{"x)", "position 1"},
        ErrorCase{"sin(x", "parenthesis"}, ErrorCase{"sin()", "position"},
        ErrorCase{"", "empty"}, ErrorCase{"   ", "empty"},
        // a decimal comma must not quietly become two results
        ErrorCase{"1,5", "\",\" found at position 1"},
        ErrorCase{"x*2,5", "position 3"}));

// Unlike SetText(""), a default-constructed Expression has compiled nothing, so compile_count is
// 0.
TEST(Expression, NeverCompiledIsNotOk) {
  Expression e;
  EXPECT_FALSE(e.ok());
  EXPECT_EQ(e.compile_count(), 0);
  try {
    e.Evaluate(1.0);
    ADD_FAILURE() << "no EvaluationError";
  } catch (const EvaluationError& error) {
    EXPECT_NE(std::string(error.what()).find("empty"), std::string::npos) << error.what();
  }
}

TEST(Expression, CompilesANewTextOnceAndReusesIt) {
  Expression e;
  e.SetText("x*2");
  EXPECT_EQ(e.compile_count(), 1);
  for (int i = 0; i < 1000; ++i) {
    e.SetText("x*2");
    // Each repeated SetText of the same text must skip compiling, and the result must still track
    // the new x, e.g. 2*999 = 1998.
    ASSERT_EQ(e.Evaluate(i), 2.0 * i);
  }
  EXPECT_EQ(e.compile_count(), 1);
  EXPECT_EQ(e.text(), "x*2");

  e.SetText("x*3");
  EXPECT_EQ(e.compile_count(), 2);
  EXPECT_EQ(e.Evaluate(2.0), 6.0);
  // Only the last text is remembered.
  e.SetText("x*2");
  // Only the last text is cached, so the count goes x*2 to 1, x*3 to 2, then x*2 again to 3.
  EXPECT_EQ(e.compile_count(), 3);
  EXPECT_EQ(e.Evaluate(2.0), 4.0);
}

TEST(Expression, ABadTextIsNotRecompiledEither) {
  Expression e;
  e.SetText("1+");
  e.SetText("1+");
  // A failed compile is cached like a good one, so repeating the bad text does not try again.
  EXPECT_EQ(e.compile_count(), 1);
  EXPECT_FALSE(e.ok());
}

TEST(Expression, EmptyTextIsAnErrorEvenAsTheFirstText) {
  Expression e;
  e.SetText("");
  // Even an empty first text counts as a compile, setting compile_count to 1 where the unset state
  // has 0.
  EXPECT_EQ(e.compile_count(), 1);
  EXPECT_FALSE(e.ok());
  EXPECT_FALSE(e.error().empty());
}

TEST(Expression, RecoversFromABadText) {
  Expression e;
  e.SetText("x+X");
  ASSERT_FALSE(e.ok());
  e.SetText("x+1");
  ASSERT_TRUE(e.ok()) << e.error();
  // A successful compile must clear the earlier message, not keep it beside ok().
  EXPECT_TRUE(e.error().empty());
  EXPECT_EQ(e.Evaluate(1.0), 2.0);
  e.SetText("1+");
  EXPECT_FALSE(e.ok());
  EXPECT_THROW(e.Evaluate(1.0), EvaluationError);
}

TEST(Expression, InstancesHaveTheirOwnVariable) {
  Expression a;
  Expression b;
  a.SetText("x+1");
  b.SetText("x*10");
  EXPECT_EQ(a.Evaluate(1.0), 2.0);
  EXPECT_EQ(b.Evaluate(2.0), 20.0);
  // Evaluating a after b must still bind a's own x: 5+1, not b's 2 or 5*10.
  EXPECT_EQ(a.Evaluate(5.0), 6.0);
}

TEST(Expression, EveryEvaluationSeesItsOwnX) {
  Expression e;
  e.SetText("-(x-12)*(x-12)*sin(x+2)-10");
  // About 55 points in steps of 0.37; reading a stale x would repeat an earlier value and fail the
  // exact match.
  for (double x = 10.0; x < 30.0; x += 0.37) {
    ASSERT_EQ(e.Evaluate(x), -(x - 12) * (x - 12) * std::sin(x + 2) - 10) << x;
  }
}

// A numpunct that writes ',' for the decimal point, as a German locale does.
struct CommaDecimal : std::numpunct<char> {
  // With '.' as the grouping separator and groups of three, a parser that followed this locale
  // would misread "1000.25".
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

TEST(Expression, DecimalPointIsAPointWhateverTheGlobalCppLocale) {
  const std::locale previous =
      std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  Expression e;
  e.SetText("1.5*x+1000.25");
  // Restored before any assertion, so a failing ASSERT cannot leave the comma locale set for later
  // tests.
  std::locale::global(previous);
  ASSERT_TRUE(e.ok()) << e.error();
  EXPECT_EQ(e.Evaluate(2.0), 1003.25);
}

TEST(Expression, DecimalPointIsAPointInAGermanProcessLocale) {
  // setlocale returns a pointer into storage that the next call overwrites, so the name is copied
  // into a std::string first.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  const char* german = nullptr;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
    if (std::setlocale(LC_ALL, name) != nullptr) {
      german = name;
      break;
    }
  }
  if (german == nullptr) GTEST_SKIP() << "no German locale installed";
  Expression e;
  e.SetText("1.5*x");
  const bool ok = e.ok();
  // Both ok() and the value are captured under the German locale, and only then is the previous
  // locale restored. The assertions run afterwards, so an early return cannot leak the locale.
  const double value = ok ? e.Evaluate(2.0) : 0.0;
  std::setlocale(LC_ALL, previous.c_str());
  ASSERT_TRUE(ok) << e.error();
  EXPECT_EQ(value, 3.0);
}

}  // namespace
}  // namespace allelon
