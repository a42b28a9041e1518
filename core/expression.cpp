#include "core/expression.h"

#include <muParser.h>

#include <cmath>
#include <mutex>
#include <numbers>

#include "core/errors.h"

namespace allelon {

namespace {

// The position of the first ',' outside any parentheses, or npos. muParser
// accepts "a,b" as two results and returns the last one, so "1,5" typed with a
// German decimal comma would silently mean 5.
std::string::size_type TopLevelComma(const std::string& text) {
  int depth = 0;
  for (std::string::size_type i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == ',' && depth <= 0) {
      return i;
    }
  }
  return std::string::npos;
}

double NaturalLog(double v) { return std::log(v); }

}  // namespace

struct Expression::Impl {
  Impl() {
    // Numbers are read with '.' whatever the locale of the process: muParser
    // reads them through a stream imbued with its own locale, which these
    // calls pin to the classic one with a '.' and no thousands separator.
    // That locale is a static shared by every parser, so it is set once,
    // never while another thread's parser may be reading it.
    static std::once_flag locale_pinned;
    std::call_once(locale_pinned, [this] {
      parser.SetDecSep('.');
      parser.SetThousandsSep(0);
    });
    parser.SetArgSep(',');
    // Only the lower-case x is a variable; no variable factory is installed,
    // so X or any other unknown name is a syntax error, never a new variable.
    parser.DefineVar("x", &x);
    // muParser's own _pi is cut to 13 digits; a user's sin(x*_pi) must see
    // the double nearest pi.
    parser.DefineConst("_pi", std::numbers::pi);
    parser.DefineConst("_e", std::numbers::e);
    // log is the natural logarithm (as ln). muParser 2.3.3 already means
    // that; defined here so that a library update cannot turn it into log10.
    parser.DefineFun("log", NaturalLog);
  }

  mu::Parser parser;
  double x = 0.0;  // the variable x the compiled bytecode reads
};

Expression::Expression() : impl_(std::make_unique<Impl>()) {}

Expression::~Expression() = default;

void Expression::SetText(const std::string& text) {
  if (compiled_once_ && text == text_) return;
  text_ = text;
  compiled_once_ = true;
  ++compile_count_;
  ok_ = false;
  error_.clear();
  try {
    impl_->parser.SetExpr(text);
    // muParser parses lazily at the first Eval, which then turns the text into
    // bytecode that every later Eval reuses: parse now, at x = 0, so that a
    // bad text is known before a run starts.
    impl_->x = 0.0;
    impl_->parser.Eval();
    if (impl_->parser.GetNumResults() != 1) {
      const auto comma = TopLevelComma(text);
      error_ = "Unexpected \",\" found at position " +
               std::to_string(comma == std::string::npos ? 0 : comma) +
               ": an expression has one value and '.' is the decimal point.";
      return;
    }
    ok_ = true;
  } catch (const mu::Parser::exception_type& e) {
    error_ = e.GetMsg();
    if (error_.empty()) error_ = "The expression cannot be evaluated.";
    // The variable is written lower-case; a capital X is the common slip.
    if (e.GetToken() == "X") {
      if (!error_.empty() && error_.back() == '.') error_.pop_back();
      error_ += ": the variable is lower-case x";
    }
  }
}

double Expression::Evaluate(double x) {
  if (!ok_) {
    // Nothing compiled yet is as good as an empty text.
    throw EvaluationError(compiled_once_ ? error_ : std::string("Expression is empty."));
  }
  impl_->x = x;
  try {
    return impl_->parser.Eval();
  } catch (const mu::Parser::exception_type& e) {
    throw EvaluationError(e.GetMsg());
  }
}

}  // namespace allelon
