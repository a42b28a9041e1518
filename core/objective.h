// The function a search maximises: the typed expression, or one of the two
// built-in multimodal functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/expression.h"
#include "core/settings.h"

namespace allelon {

float Multimodal1(float x);  // |sin x|
float Multimodal2(float x);  // x |sin x|

class Objective {
 public:
  // Takes the function choice and the expression text; compiles a new text
  // once and reuses it while the text stays the same.
  void Configure(FunctionChoice choice, const std::string& text);

  // f(x) rounded to single. With the typed expression, x stands for the
  // number its 15-digit general text denotes. Raises EvaluationError when
  // the expression cannot be evaluated.
  float Evaluate(float x);
  // As Evaluate, but reports a failure instead of raising it.
  bool TryEvaluate(float x, float& value);

  bool ok() const { return choice_ != FunctionChoice::Input || expression_.ok(); }
  // Changes whenever the function may give other values: another choice, or
  // a newly compiled text.
  uint64_t identity() const { return uint64_t{epoch_} << 8 | static_cast<uint64_t>(choice_); }
  const std::string& error() const { return expression_.error(); }
  const Expression& expression() const { return expression_; }

 private:
  float EvaluateExpression(float x);

  FunctionChoice choice_ = FunctionChoice::Input;
  Expression expression_;

  // f is a pure function of x, and a population holds many equal x values
  // (a converging GA, a climber's neighbours): recent values are kept in a
  // small direct-mapped table, dropped whenever a new text is compiled.
  struct CacheEntry {
    uint32_t key = 0;
    float value = 0;
    uint32_t epoch = 0;
  };
  static constexpr int kCacheBits = 12;
  std::vector<CacheEntry> cache_ = std::vector<CacheEntry>(1u << kCacheBits);
  uint32_t epoch_ = 1;
  long compiles_seen_ = 0;
};

}  // namespace allelon
