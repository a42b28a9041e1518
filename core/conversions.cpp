#include "core/conversions.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/errors.h"
#include "core/settings.h"

namespace allelon {

namespace {

std::string Quote(const std::string& text) {
  // Keep messages readable for any bytes a user or file may put in a box.
  std::string out = "'";
  for (unsigned char c : text.substr(0, 64)) out += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
  if (text.size() > 64) out += "...";
  return out + "'";
}

[[noreturn]] void Fail(Setting setting, const std::string& text, const char* what) {
  throw ConversionError(setting, text, Quote(text) + " is not a valid " + what + " for " + SettingName(setting));
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& text) {
  std::size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int32_t ConvertInteger(Setting setting, const std::string& text) {
  const std::string t = Trim(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  if (i == t.size()) Fail(setting, text, "integer");
  int64_t value = 0;
  for (; i < t.size(); ++i) {
    if (!IsDigit(t[i])) Fail(setting, text, "integer");
    value = value * 10 + (t[i] - '0');
    if (value > int64_t{1} << 31) Fail(setting, text, "integer");
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min())
    Fail(setting, text, "integer");
  return static_cast<int32_t>(value);
}

Extended ConvertReal(Setting setting, const std::string& text, char separator) {
  const std::string t = Trim(text);
  // Validate the grammar ourselves, then hand a '.'-form to strtold (as ExtendedFromDecimal), which
  // alone would also accept hex, "inf", "nan" and the C locale's separator.
  std::string normal;
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) normal += t[i++];
  std::size_t digits = 0;
  while (i < t.size() && IsDigit(t[i])) normal += t[i++], ++digits;
  if (i < t.size() && t[i] == separator) {
    normal += '.';
    ++i;
    while (i < t.size() && IsDigit(t[i])) normal += t[i++], ++digits;
  }
  if (digits == 0) Fail(setting, text, "number");
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    normal += 'e';
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) normal += t[i++];
    std::size_t exp_digits = 0;
    while (i < t.size() && IsDigit(t[i])) normal += t[i++], ++exp_digits;
    if (exp_digits == 0) Fail(setting, text, "number");
  }
  if (i != t.size()) Fail(setting, text, "number");
  errno = 0;
  const Extended value = ExtendedFromDecimal(normal);
  if (IsInf(value)) Fail(setting, text, "number (it is too large)");
  return value;
}

float ConvertSingle(Setting setting, const std::string& text, char separator) {
  const Extended value = ConvertReal(setting, text, separator);
  const float f = static_cast<float>(value);
  if (std::isinf(f)) Fail(setting, text, "number (it is too large)");
  return f;
}

int32_t ConvertTruncated(Setting setting, const std::string& text, char separator) {
  const Extended value = Trunc(ConvertReal(setting, text, separator));
  if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min())
    Fail(setting, text, "number (it is outside the 32-bit integer range)");
  return static_cast<int32_t>(value);
}

}  // namespace allelon
