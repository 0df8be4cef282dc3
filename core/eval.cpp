// Recursive-descent evaluator over DecimalNumber. Every level leaves the
// first unconsumed token current; an error travels back up as its number.
#include "core/eval.h"

#include <charconv>
#include <cstdint>
#include <string_view>

#include "core/errors.h"
#include "core/types.h"
#include "platform/country.h"

namespace qora {

namespace {

constexpr std::string_view kOperators = "+-*/%()";
constexpr size_t MAX_TOKEN = 25;

enum TokenKind { TOKEN_NONE = 0, TOKEN_OPERATOR = 1, TOKEN_NUMBER = 2 };
enum OperatorIndex { OP_PLUS = 0, OP_MINUS, OP_TIMES, OP_DIVIDE, OP_REMAINDER, OP_OPEN, OP_CLOSE };

class Evaluator {
 public:
  Evaluator(std::string_view text, char dec, char thou) : text_(text), dec_(dec), thou_(thou) {}

  uint32_t Run(DecimalNumber& result) {
    result.Clear();
    NextToken();
    if (token_.empty()) return MSG_NO_EXPRESSION;
    return Expression(result);
  }

 private:
  bool IsOp(int op) const { return kind_ == TOKEN_OPERATOR && op_ == op; }

  void NextToken() {
    kind_ = TOKEN_NONE;
    token_.clear();
    while (cursor_ < text_.size() && (text_[cursor_] == ' ' || text_[cursor_] == '\t')) ++cursor_;
    bool sawDecimal = false;
    while (token_.size() < MAX_TOKEN && cursor_ < text_.size()) {
      char c = text_[cursor_];
      if (c >= '0' && c <= '9') {
        token_ += c;
        kind_ = TOKEN_NUMBER;
      } else if (c == dec_) {
        if (sawDecimal) {
          // A second decimal character: no token, the cursor stays on it.
          kind_ = TOKEN_NONE;
          return;
        }
        sawDecimal = true;
        token_ += c;
      } else if (c == thou_) {
        // Grouping characters are skipped and not counted.
      } else {
        break;
      }
      ++cursor_;
    }
    if (kind_ == TOKEN_NONE && cursor_ < text_.size()) {
      size_t op = kOperators.find(text_[cursor_]);
      if (op != std::string_view::npos) {
        token_ += text_[cursor_];
        kind_ = TOKEN_OPERATOR;
        op_ = static_cast<int>(op);
        ++cursor_;
      }
    }
  }

  uint32_t Apply(int op, DecimalNumber& l, DecimalNumber r) {
    int rc = 0;
    switch (op) {
      case OP_PLUS:
      case OP_MINUS:
        rc = AddSub(op, l, r);
        break;
      case OP_TIMES:
        rc = DecimalMultiply(l, r);
        break;
      case OP_DIVIDE:
        rc = DecimalDivide(l, r, DivideMode::Quotient);
        break;
      case OP_REMAINDER: {
        for (int k = DECIMAL_INT_DIGITS; k < DECIMAL_DIGITS; ++k) l.digits[k] = r.digits[k] = 0;
        DecimalNumber divisor = r;
        rc = DecimalDivide(l, r, DivideMode::Remainder);
        if (rc) break;
        l = r;
        if (l.IsZero()) {
          l.Clear();
          l.sign = '+';
        } else if (l.Negative() != divisor.Negative()) {
          // Floored remainder: it takes the divisor's sign.
          rc = AddSub(OP_PLUS, l, divisor);
        }
        break;
      }
    }
    return rc ? static_cast<uint32_t>(MSG_OVERFLOW) : 0u;
  }

  static int AddSub(int op, DecimalNumber& l, DecimalNumber r) {
    if (op == OP_MINUS) r.sign = r.sign == '-' ? '+' : '-';
    if (l.Negative() != r.Negative() && l.Negative()) std::swap(l, r);
    return DecimalAddSub(l, r);
  }

  uint32_t Expression(DecimalNumber& value) { return Chain(value, &Evaluator::Term, OP_PLUS, OP_MINUS); }
  uint32_t Term(DecimalNumber& value) { return Chain(value, &Evaluator::Unary, OP_TIMES, OP_REMAINDER); }

  // The operands of one level joined by its operators (indexes first..last).
  uint32_t Chain(DecimalNumber& value, uint32_t (Evaluator::*operand)(DecimalNumber&), int first, int last) {
    if (uint32_t e = (this->*operand)(value)) return e;
    while (kind_ == TOKEN_OPERATOR && op_ >= first && op_ <= last) {
      int op = op_;
      NextToken();
      DecimalNumber next;
      if (uint32_t e = (this->*operand)(next)) return e;
      if (uint32_t e = Apply(op, value, next)) return e;
    }
    return 0;
  }

  uint32_t Unary(DecimalNumber& value) {
    int sign = -1;
    if (IsOp(OP_PLUS) || IsOp(OP_MINUS)) {
      sign = op_;
      NextToken();
    }
    if (uint32_t e = Primary(value)) return e;
    // A unary plus is the identity: it leaves the operand's sign alone.
    if (sign == OP_MINUS) value.sign = value.sign == '-' ? '+' : '-';
    return 0;
  }

  uint32_t Primary(DecimalNumber& value) {
    if (IsOp(OP_OPEN)) {
      NextToken();
      if (uint32_t e = Expression(value)) return e;
      if (!IsOp(OP_CLOSE)) return MSG_UNBALANCED_PARENS;
      NextToken();
    } else if (kind_ == TOKEN_NUMBER) {
      if (uint32_t e = DecimalFromText(token_, dec_, value)) return e;
      NextToken();
    }
    // A missing operand stays zero.
    if (kind_ != TOKEN_NONE) return 0;
    if (cursor_ < text_.size()) return MSG_SYNTAX_ERROR;
    return 0;
  }

  std::string_view text_;
  char dec_, thou_;
  size_t cursor_ = 0;
  int kind_ = TOKEN_NONE;
  int op_ = 0;
  std::string token_;
};

// Whole numbers joined by + - * % and parentheses, while every value stays
// below 10^15, come out of machine integers as the decimal evaluator would
// write them; anything else (another character, a separator, a missing
// operand, a larger value) is left to the decimal evaluator.
class SmallIntegers {
 public:
  explicit SmallIntegers(std::string_view text) : t_(text) {}

  bool Run(int64_t& value) {
    if (!Expression(value, 0)) return false;
    Peek();
    return i_ == t_.size();
  }

 private:
  static constexpr int64_t kLimit = 1000000000000000;  // 10^15
  static constexpr int kMaxDepth = 32;

  static bool InRange(int64_t v) { return v < kLimit && v > -kLimit; }
  // The next character after blanks, 0 at the end.
  char Peek() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t')) ++i_;
    return i_ < t_.size() ? t_[i_] : '\0';
  }

  bool Expression(int64_t& value, int depth) {
    if (!Term(value, depth)) return false;
    for (;;) {
      const char op = Peek();
      if (op != '+' && op != '-') return true;
      ++i_;
      int64_t next;
      if (!Term(next, depth)) return false;
      value = op == '+' ? value + next : value - next;
      if (!InRange(value)) return false;
    }
  }

  bool Term(int64_t& value, int depth) {
    if (!Unary(value, depth)) return false;
    for (;;) {
      const char op = Peek();
      if (op != '*' && op != '%') return true;
      ++i_;
      int64_t next;
      if (!Unary(next, depth)) return false;
      if (op == '*') {
        int64_t magnitude = next < 0 ? -next : next;
        if (magnitude != 0 && (value < 0 ? -value : value) > (kLimit - 1) / magnitude) return false;
        value *= next;
      } else {
        if (next == 0) return false;
        // Floored: a remainder takes the divisor's sign.
        int64_t r = value % next;
        if (r != 0 && (r < 0) != (next < 0)) r += next;
        value = r;
      }
    }
  }

  bool Unary(int64_t& value, int depth) {
    const char sign = Peek();
    if (sign == '-' || sign == '+') ++i_;
    if (!Primary(value, depth)) return false;
    if (sign == '-') value = -value;
    return true;
  }

  bool Primary(int64_t& value, int depth) {
    if (Peek() == '(') {
      ++i_;
      if (depth >= kMaxDepth || !Expression(value, depth + 1) || Peek() != ')') return false;
      ++i_;
      return true;
    }
    size_t start = i_;
    value = 0;
    while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9' && i_ - start < 15) value = value * 10 + (t_[i_++] - '0');
    return i_ > start && !(i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9');
  }

  std::string_view t_;
  size_t i_ = 0;
};

// The separators must not be characters the integer path reads itself.
bool SeparatorsAllowSmallIntegers(char dec, char thou) {
  auto own = [](char c) {
    return (c >= '0' && c <= '9') || c == ' ' || c == '\t' || c == '+' || c == '-' || c == '*' || c == '%' ||
           c == '(' || c == ')' || c == '\0';
  };
  return !own(dec) && !own(thou);
}

}  // namespace

uint32_t DecimalFromText(std::string_view token, char decimalChar, DecimalNumber& out) {
  out.Clear();
  out.sign = '+';
  std::string digits;
  size_t intCount = token.size();
  for (size_t i = 0; i < token.size(); ++i) {
    if (token[i] == decimalChar) intCount = digits.size();
    else digits += token[i];
  }
  if (intCount > static_cast<size_t>(DECIMAL_INT_DIGITS)) return MSG_OVERFLOW;
  if (intCount > digits.size()) intCount = digits.size();
  // The first digit goes to position 16 - count + 1 (1-based).
  size_t pos = DECIMAL_INT_DIGITS - intCount;
  for (size_t i = 0; i < digits.size() && pos < static_cast<size_t>(DECIMAL_DIGITS); ++i, ++pos)
    out.digits[pos] = static_cast<uint8_t>(digits[i] - '0');
  return 0;
}

std::string DecimalToText(const DecimalNumber& n, char decimalChar) {
  // Leading zeros of the integer part go (one digit stays), and trailing
  // zeros of the fraction, with its separator when nothing is left of it.
  int first = 0;
  while (first < DECIMAL_INT_DIGITS - 1 && n.digits[first] == 0) ++first;
  int end = DECIMAL_DIGITS;
  while (end > DECIMAL_INT_DIGITS && n.digits[end - 1] == 0) --end;
  std::string text;
  text.reserve(static_cast<size_t>(end - first + 2));
  // Zero is shown without a sign, whatever sign the arithmetic left on it.
  if (n.Negative() && !n.IsZero()) text += '-';
  for (int k = first; k < DECIMAL_INT_DIGITS; ++k) text += static_cast<char>('0' + n.digits[k]);
  if (end > DECIMAL_INT_DIGITS) {
    text += decimalChar;
    for (int k = DECIMAL_INT_DIGITS; k < end; ++k) text += static_cast<char>('0' + n.digits[k]);
  }
  return text;
}

uint32_t EvaluateQuiet(std::string& text, char decimalChar, char thousandsChar) {
  if (SeparatorsAllowSmallIntegers(decimalChar, thousandsChar)) {
    int64_t value = 0;
    if (SmallIntegers(text).Run(value)) {
      char digits[24];
      auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
      text.assign(digits, end);
      return 0;
    }
  }
  return EvaluateDecimal(text, decimalChar, thousandsChar);
}

uint32_t EvaluateDecimal(std::string& text, char decimalChar, char thousandsChar) {
  DecimalNumber result;
  Evaluator ev(text, decimalChar, thousandsChar);
  if (uint32_t e = ev.Run(result)) return e;
  text = DecimalToText(result, decimalChar);
  return 0;
}

int EvaluateExpression(std::string& text) {
  const auto& country = platform::GetCountryInfo();
  uint32_t e = EvaluateQuiet(text, country.decimalSep, country.thousandsSep);
  return e ? ReportError(e, text) : 0;
}

}  // namespace qora
