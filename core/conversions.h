// The panel's number conversions. A text either gives a value or raises
// ConversionError with a message that names the setting and quotes the text.
#pragma once

#include <cstdint>
#include <string>

#include "core/settings.h"

namespace allelon {

// Optional blanks, an optional sign and decimal digits; 32-bit range.
int32_t ConvertInteger(Setting setting, const std::string& text);
// Optional blanks, an optional sign, digits with at most one decimal
// separator (at least one digit), an optional exponent (E or e, optional
// sign, digits). Read in extended precision; no hex, inf or nan.
Extended ConvertReal(Setting setting, const std::string& text, char separator);
// ConvertReal rounded to single; a value beyond single range is refused.
float ConvertSingle(Setting setting, const std::string& text, char separator);
// ConvertReal truncated toward zero to a 32-bit integer (the roulette offset).
int32_t ConvertTruncated(Setting setting, const std::string& text, char separator);

}  // namespace allelon
