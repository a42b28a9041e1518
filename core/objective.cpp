#include "core/objective.h"

#include <bit>
#include <cmath>

#include "core/errors.h"
#include "core/extended.h"
#include "core/format.h"

namespace allelon {

float Multimodal1(float x) {
  return static_cast<float>(std::fabs(std::sin(static_cast<double>(x))));
}

float Multimodal2(float x) {
  // The product is formed in 80-bit extended precision and only then rounded
  // to single, as the program always has: a product rounded to double (or to
  // float) first is rounded at another place and can differ in the last bit.
  const double s = std::fabs(std::sin(static_cast<double>(x)));
  const Extended product = static_cast<Extended>(x) * static_cast<Extended>(s);
  return static_cast<float>(product);
}

void Objective::Configure(FunctionChoice choice, const std::string& text) {
  choice_ = choice;
  // The built-in functions never read the text, so a text that does not
  // compile makes no difference to them.
  if (choice == FunctionChoice::Input) {
    expression_.SetText(text);
    if (expression_.compile_count() != compiles_seen_) {
      compiles_seen_ = expression_.compile_count();
      ++epoch_;
    }
  }
}

float Objective::EvaluateExpression(float x) {
  const uint32_t key = std::bit_cast<uint32_t>(x);
  CacheEntry& entry = cache_[(key * 2654435761u) >> (32 - kCacheBits)];
  if (entry.epoch == epoch_ && entry.key == key) return entry.value;
  // x stands for the number its 15-digit text denotes, as if that text had
  // been pasted into the expression in place of x.
  const float value = static_cast<float>(expression_.Evaluate(NearestG15(x)));
  entry = {key, value, epoch_};
  return value;
}

float Objective::Evaluate(float x) {
  switch (choice_) {
    case FunctionChoice::Multimodal1:
      return Multimodal1(x);
    case FunctionChoice::Multimodal2:
      return Multimodal2(x);
    case FunctionChoice::Input:
      break;
  }
  return EvaluateExpression(x);
}

bool Objective::TryEvaluate(float x, float& value) {
  if (!ok()) return false;
  try {
    value = Evaluate(x);
    return true;
  } catch (const EvaluationError&) {
    return false;
  }
}

}  // namespace allelon
