// The arithmetic evaluator behind @EVAL.
#pragma once
#include <cstdint>
#include <string>

#include "core/decimal.h"

namespace qora {

// Evaluates `text` and writes the result over it. Returns 0, or 2 after the
// error was reported with the expression in quotes.
int EvaluateExpression(std::string& text);

// The same without a report: 0 with the result written over `text`, or the
// error number (the text is then left alone). The separators are the
// country's decimal and thousands characters.
uint32_t EvaluateQuiet(std::string& text, char decimalChar, char thousandsChar);
// EvaluateQuiet always on the decimal digits, without the shortcut for small
// whole numbers (which must give the same result).
uint32_t EvaluateDecimal(std::string& text, char decimalChar, char thousandsChar);

// Number text (digits and at most one decimal character) to a number:
// 0 or the error number.
uint32_t DecimalFromText(std::string_view token, char decimalChar, DecimalNumber& out);
// The result text: no trailing fraction zeros, a '-' for negative non-zero
// values, at least one integer digit.
std::string DecimalToText(const DecimalNumber& n, char decimalChar);

}  // namespace qora
