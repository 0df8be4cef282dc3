#include "core/decimal.h"

namespace qora {

namespace {

// Every operation reads a sign byte other than '-' as '+'.
char SignOf(const DecimalNumber& n) { return n.sign == '-' ? '-' : '+'; }

constexpr int PRODUCT_DIGITS = 48;
constexpr int QUOTIENT_DIGITS = 33;
constexpr int DIVIDEND_DIGITS = 34;  // a guard digit, 24 digits, 9 zeros

}  // namespace

bool DecimalNumber::IsZero() const {
  for (uint8_t d : digits)
    if (d) return false;
  return true;
}

int DecimalAddSub(DecimalNumber& l, const DecimalNumber& r) {
  if (SignOf(l) == SignOf(r)) {
    int carry = 0;
    for (int i = DECIMAL_DIGITS - 1; i >= 0; --i) {
      int s = l.digits[i] + r.digits[i] + carry;
      carry = s >= 10;
      l.digits[i] = static_cast<uint8_t>(carry ? s - 10 : s);
    }
    return carry ? -1 : 0;
  }
  int borrow = 0;
  for (int i = DECIMAL_DIGITS - 1; i >= 0; --i) {
    int d = l.digits[i] - r.digits[i] - borrow;
    borrow = d < 0;
    l.digits[i] = static_cast<uint8_t>(borrow ? d + 10 : d);
  }
  if (borrow) {
    // The right operand was the larger: take the ten's complement.
    borrow = 0;
    for (int i = DECIMAL_DIGITS - 1; i >= 0; --i) {
      int d = 0 - l.digits[i] - borrow;
      borrow = d < 0;
      l.digits[i] = static_cast<uint8_t>(borrow ? d + 10 : d);
    }
    l.sign = '-';
  } else {
    l.sign = '+';
  }
  return 0;
}

int DecimalMultiply(DecimalNumber& l, const DecimalNumber& r) {
  char sign = SignOf(l) == SignOf(r) ? '+' : '-';
  uint8_t area[PRODUCT_DIGITS] = {};
  // Digit i of l (1-based) times digit j of r lands in position i + j - 1.
  for (int i = DECIMAL_DIGITS; i >= 1; --i) {
    int ld = l.digits[i - 1];
    if (!ld) continue;
    int carry = 0;
    for (int j = DECIMAL_DIGITS; j >= 1; --j) {
      int pos = i + j - 1;
      int v = area[pos] + ld * r.digits[j - 1] + carry;
      area[pos] = static_cast<uint8_t>(v % 10);
      carry = v / 10;
    }
    // The row's final carry goes in front of its highest digit (position i - 1),
    // and may ripple further up.
    for (int pos = i - 1; carry && pos >= 0; --pos) {
      int v = area[pos] + carry;
      area[pos] = static_cast<uint8_t>(v % 10);
      carry = v / 10;
    }
  }
  // Position 31 is the units digit; round half up on position 40.
  if (area[40] >= 5) {
    int carry = 1;
    for (int pos = 39; carry && pos >= 0; --pos) {
      int v = area[pos] + carry;
      area[pos] = static_cast<uint8_t>(v % 10);
      carry = v / 10;
    }
  }
  for (int pos = 0; pos < 16; ++pos)
    if (area[pos]) return -1;
  for (int k = 0; k < DECIMAL_DIGITS; ++k) l.digits[k] = area[16 + k];
  l.sign = sign;
  return 0;
}

int DecimalDivide(DecimalNumber& l, DecimalNumber& r, DivideMode mode) {
  char sign;
  if (mode == DivideMode::Quotient) sign = SignOf(l) == SignOf(r) ? '+' : '-';
  else sign = SignOf(l) == '-' ? '-' : '+';

  // area[0] is the guard digit; dividend digit k (0-32) is area[k + 1].
  uint8_t area[DIVIDEND_DIGITS] = {};
  for (int k = 0; k < DECIMAL_DIGITS; ++k) area[k + 1] = l.digits[k];
  uint8_t quotient[QUOTIENT_DIGITS] = {};

  int first = 0;
  while (first < DECIMAL_DIGITS && r.digits[first] == 0) ++first;
  if (first == DECIMAL_DIGITS) return -1;
  const uint8_t* divisor = &r.digits[first];
  const int n = DECIMAL_DIGITS - first;

  const int lastWindow = mode == DivideMode::Remainder ? 23 : 32;
  for (int e = n - 1; e <= lastWindow; ++e) {
    // The window is dividend digits e-n+1 .. e; the digit in front of it
    // (area index e-n+1) takes the borrow.
    uint8_t* lead = &area[e - n + 1];
    uint8_t* window = lead + 1;
    int count = 0;
    for (;;) {
      // Does (lead, window) hold at least the divisor?
      bool fits = *lead != 0;
      if (!fits) {
        fits = true;
        for (int k = 0; k < n; ++k) {
          if (window[k] != divisor[k]) {
            fits = window[k] > divisor[k];
            break;
          }
        }
      }
      if (!fits) break;
      int borrow = 0;
      for (int k = n - 1; k >= 0; --k) {
        int d = window[k] - divisor[k] - borrow;
        borrow = d < 0;
        window[k] = static_cast<uint8_t>(borrow ? d + 10 : d);
      }
      *lead = static_cast<uint8_t>(*lead - borrow);
      ++count;
    }
    quotient[e] = static_cast<uint8_t>(count);
  }

  if (mode == DivideMode::Remainder) {
    for (int k = 0; k < DECIMAL_DIGITS; ++k) r.digits[k] = area[k + 1];
    r.sign = sign;
    return 0;
  }

  if (quotient[32] >= 5) {
    int carry = 1;
    for (int pos = 31; carry && pos >= 0; --pos) {
      int v = quotient[pos] + carry;
      quotient[pos] = static_cast<uint8_t>(v % 10);
      carry = v / 10;
    }
    if (carry) return -1;
  }
  for (int pos = 0; pos < 8; ++pos)
    if (quotient[pos]) return -1;
  for (int k = 0; k < DECIMAL_DIGITS; ++k) l.digits[k] = quotient[8 + k];
  l.sign = sign;
  return 0;
}

}  // namespace qora
