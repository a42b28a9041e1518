// Errors raised by the search core. Every handler of the window and the batch
// runner catches SimulatorError; nothing here ever terminates the process.
#pragma once

#include <stdexcept>
#include <string>

namespace allelon {

class SimulatorError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A panel text that does not convert to the number its setting needs.
// `box` is the edit box number (1 ... 18) so that adapters can name the
// setting in their own terms (the batch runner names its option).
class ConversionError : public SimulatorError {
 public:
  ConversionError(int box, std::string text, const std::string& message)
      : SimulatorError(message), box_(box), text_(std::move(text)) {}
  int box() const { return box_; }
  const std::string& text() const { return text_; }

 private:
  int box_;
  std::string text_;
};

// A setting that converts but lies outside what a run can use
// (a population below 1, a chromosome longer than 31 bits, ...).
class SettingError : public SimulatorError {
 public:
  SettingError(int box, const std::string& message) : SimulatorError(message), box_(box) {}
  int box() const { return box_; }

 private:
  int box_;
};

// An expression that cannot be evaluated (empty, syntax error, unknown name).
class EvaluationError : public SimulatorError {
 public:
  using SimulatorError::SimulatorError;
};

// RandomBelow(0): a bound of zero has no result.
class DivisionByZeroError : public SimulatorError {
 public:
  DivisionByZeroError() : SimulatorError("Division by zero") {}
};

// The population store could not be allocated.
class AllocationError : public SimulatorError {
 public:
  using SimulatorError::SimulatorError;
};

// A bit-string file that cannot be written, opened or used.
class FileError : public SimulatorError {
 public:
  using SimulatorError::SimulatorError;
};

}  // namespace allelon
