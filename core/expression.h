// A compiled objective expression in the variable x. This is the only part of
// the program that knows the expression parser in use.
#pragma once

#include <memory>
#include <string>

namespace allelon {

class Expression {
 public:
  Expression();
  ~Expression();
  Expression(const Expression&) = delete;
  Expression& operator=(const Expression&) = delete;

  // Compiles `text` unless it is the text compiled last. Never throws: a text
  // that does not compile (empty, syntax error, unknown name such as X) is
  // remembered, and every Evaluate then raises EvaluationError with its message.
  void SetText(const std::string& text);
  const std::string& text() const { return text_; }
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

  // The value at x, exactly as given (the caller decides what x stands for).
  // Domain errors are not errors: they give NaN or an infinity.
  double Evaluate(double x);

  // How many times a text was compiled (a run must not compile per generation).
  long compile_count() const { return compile_count_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string text_;
  bool compiled_once_ = false;
  bool ok_ = false;
  std::string error_;
  long compile_count_ = 0;
};

}  // namespace allelon
