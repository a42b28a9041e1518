// Any bytes as the expression a user types: compiling never throws, a text
// that does not compile says why, and a compiled one evaluates anywhere
// (a domain error is NaN or an infinity, never a crash), the same value
// every time, through the Expression and through the Objective a run uses,
// whose table of recent values must not outlive the text they came from.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "core/errors.h"
#include "core/expression.h"
#include "core/format.h"
#include "core/objective.h"
#include "fuzz_support.h"

namespace {

using allelon::EvaluationError;
using allelon::Expression;
using allelon::FunctionChoice;
using allelon::Objective;

bool SameValue(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Points a search really visits, its range ends and the awkward ones.
constexpr float kPoints[] = {0.0f,       -0.0f,       1.0f,  -1.0f,  10.01f, 20.0f,  -7.5f,
                             3.0517578e-5f, 1e30f, -2147483648.0f, 2147483520.0f,
                             std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::denorm_min()};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  Expression e;
  e.SetText(text);  // promised never to throw
  FUZZ_CHECK(e.text() == text);
  FUZZ_CHECK(e.compile_count() == 1);
  if (!e.ok()) {
    FUZZ_CHECK(!e.error().empty());  // the user is told why
    try {
      e.Evaluate(1.0);
      FUZZ_CHECK(false && "a text that does not compile evaluated");
    } catch (const EvaluationError&) {
    }
  } else {
    for (float p : kPoints) {
      const double x = allelon::NearestG15(p);
      double first = 0;
      try {
        first = e.Evaluate(x);
      } catch (const EvaluationError&) {
        // muParser may still refuse at evaluation time; that is a message, not a fault.
        continue;
      }
      FUZZ_CHECK(SameValue(e.Evaluate(x), first));  // bytecode reuse changes nothing
    }
  }
  // Setting the same text again does not compile it again.
  e.SetText(text);
  FUZZ_CHECK(e.compile_count() == 1);

  // The run's view of it, f rounded to single, through one Objective kept
  // for the whole process as the window keeps one while the user edits the
  // text: a value of the text before ("x", at the same points) must never
  // stand in for a value of this one.
  static Objective objective;
  objective.Configure(FunctionChoice::Input, "x");
  for (float p : kPoints) {
    float value = 0;
    FUZZ_CHECK(objective.TryEvaluate(p, value));
  }
  objective.Configure(FunctionChoice::Input, text);
  FUZZ_CHECK(objective.ok() == e.ok());
  for (float p : kPoints) {
    float value = 0;
    const bool ok = objective.TryEvaluate(p, value);
    if (!e.ok()) FUZZ_CHECK(!ok);
    if (!ok) continue;
    try {
      FUZZ_CHECK(SameValue(value, static_cast<float>(e.Evaluate(allelon::NearestG15(p)))));
      FUZZ_CHECK(SameValue(objective.Evaluate(p), value));
    } catch (const EvaluationError&) {
      FUZZ_CHECK(false && "Evaluate raised where TryEvaluate succeeded");
    }
  }
  // The built-in functions never read the text.
  objective.Configure(FunctionChoice::Multimodal2, text);
  FUZZ_CHECK(objective.ok());
  return 0;
}
