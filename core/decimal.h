// The evaluator's fixed-point number: 16 integer and 8 fraction digits, one
// unpacked decimal digit per byte, and the digit-level operations on it.
// Values never pass through machine integers or floating point.
#pragma once
#include <array>
#include <cstdint>

namespace qora {

constexpr int DECIMAL_DIGITS = 24;
constexpr int DECIMAL_INT_DIGITS = 16;
constexpr int DECIMAL_FRAC_DIGITS = 8;

struct DecimalNumber {
  // '+' or '-'; a cleared number has 0 here, which counts as '+'.
  char sign = 0;
  // digits[0] is digit 1 (the 10^15 place); digits[15] the units;
  // digits[16..23] the eight decimal places.
  std::array<uint8_t, DECIMAL_DIGITS> digits{};

  void Clear() { *this = DecimalNumber{}; }
  bool Negative() const { return sign == '-'; }
  bool IsZero() const;
};

// Left operand and result in `l`. Each returns 0, or -1 for overflow (and for
// division by zero).
int DecimalAddSub(DecimalNumber& l, const DecimalNumber& r);
int DecimalMultiply(DecimalNumber& l, const DecimalNumber& r);
// Quotient mode: the rounded quotient replaces `l`. Remainder mode: `r`
// receives the remainder of the integer division, signed like `l`; `l` stays.
enum class DivideMode { Quotient, Remainder };
int DecimalDivide(DecimalNumber& l, DecimalNumber& r, DivideMode mode);

}  // namespace qora
