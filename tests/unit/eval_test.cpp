/*
 * Checks the expression evaluator against tables of known results, against its own decimal path,
 * and against exact integer arithmetic on random input. The evaluator works in place: it replaces
 * the expression with its result, or leaves the text alone and returns an error code, so the tests
 * look at both. For the exact check RandomOperand gives each operand as text and as a Big scaled
 * by 10^8. The expected value is computed on Bigs, rounded by RoundDrop where digits are dropped,
 * and written by Big::Text for comparison with the evaluator's text.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/decimal.h"
#include "core/eval.h"
#include "core/types.h"

namespace qora {
namespace {

struct Case {
  const char* expr;
  const char* result;  // null when an error is expected
  uint32_t error;
};

// Works on a copy, since the evaluator overwrites its argument; on failure the returned text is
// the expression itself.
std::string Eval(const char* expr, uint32_t& error, char dec = '.', char thou = ',') {
  std::string text = expr;
  error = EvaluateQuiet(text, dec, thou);
  return text;
}

TEST(Eval, Table) {
  // Some rows fix rules that are easy to break. Thousands separators are skipped, so "1,5" is 15.
  // Digits past the eighth decimal of a literal are cut, while products and quotients are rounded.
  // Each step is rounded by itself, so "1/3*3" gives 0.99999999. A missing operand counts as zero,
  // and a surplus closing parenthesis ends the expression.
  const Case cases[] = {
      {"1+2*3", "7", 0},
      {"(1+2)*3", "9", 0},
      {"10/4", "2.5", 0},
      {"2/3", "0.66666667", 0},
      {"7%3", "1", 0},
      {"1,5+1", "16", 0},
      {"1.123456789", "1.12345678", 0},
      {"1.5*2", "3", 0},
      {"0.5-1", "-0.5", 0},
      {"-(2)", "-2", 0},
      {"--2", "-2", 0},
      {"1/3*3", "0.99999999", 0},
      {"-7%3", "2", 0},
      {"7%-3", "-2", 0},
      {"-7%-3", "-1", 0},
      {"-6%3", "0", 0},
      {"7.9%3", "1", 0},
      {"0.00000001*0.5", "0.00000001", 0},
      {"0.00000001*0.49", "0", 0},
      {"1+2)", "3", 0},
      {"1+2)*5", "3", 0},
      {"1 2", "1", 0},
      {"  \t4 -  1 ", "3", 0},
      {"5-", "5", 0},
      {"*3", "0", 0},
      {"-0", "0", 0},
      {"0*-5", "0", 0},
      {"+(0-5)", "-5", 0},
      {"2*-3", "-6", 0},
      {"-2*-3", "6", 0},
      {"-8/2", "-4", 0},
      {".5+.25", "0.75", 0},
      {"5.", "5", 0},
      {"0000000000000001.5", "1.5", 0},
      {"9999999999999999.99999999", "9999999999999999.99999999", 0},
      {"9999999999999999+0.99999999", "9999999999999999.99999999", 0},
      {"1/7", "0.14285714", 0},
      {"2/7", "0.28571429", 0},
      {"100000000/0.00000001", nullptr, MSG_OVERFLOW},
      {"99999999/0.00000001", "9999999900000000", 0},
      {"12345678901234567890123456", nullptr, MSG_OVERFLOW},
      {"99999999999999999", nullptr, MSG_OVERFLOW},
      {"9999999999999999+1", nullptr, MSG_OVERFLOW},
      {"-9999999999999999-1", nullptr, MSG_OVERFLOW},
      {"99999999*99999999", "9999999800000001", 0},
      {"999999999*99999999", nullptr, MSG_OVERFLOW},
      {"1/0", nullptr, MSG_OVERFLOW},
      {"5%0", nullptr, MSG_OVERFLOW},
      {"5%0.5", nullptr, MSG_OVERFLOW},
      {"1+x", nullptr, MSG_SYNTAX_ERROR},
      {"1.2.3", nullptr, MSG_SYNTAX_ERROR},
      {"2 x", nullptr, MSG_SYNTAX_ERROR},
      {"", nullptr, MSG_NO_EXPRESSION},
      {"   ", nullptr, MSG_NO_EXPRESSION},
      {"x+1", nullptr, MSG_NO_EXPRESSION},
      {"(1+2", nullptr, MSG_UNBALANCED_PARENS},
      {"((1)", nullptr, MSG_UNBALANCED_PARENS},
      {"(1+2)*(3", nullptr, MSG_UNBALANCED_PARENS},
  };
  for (const auto& c : cases) {
    uint32_t error = 0;
    std::string out = Eval(c.expr, error);
    if (c.result && c.error == 0) {
      EXPECT_EQ(error, 0u) << c.expr;
      EXPECT_EQ(out, c.result) << c.expr;
    } else {
      EXPECT_EQ(error, c.error) << c.expr;
      EXPECT_EQ(out, c.expr) << "text left alone on failure: " << c.expr;
    }
  }
}

TEST(Eval, CountrySeparators) {
  uint32_t error = 0;
  EXPECT_EQ(Eval("1,5*2", error, ',', '.'), "3");
  EXPECT_EQ(error, 0u);
  // The thousands separator is read but not written back: the result is 1001,25. Further down, a
  // second decimal separator in one number is a syntax error.
  EXPECT_EQ(Eval("1.000,25+1", error, ',', '.'), "1001,25");
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(Eval("10/4", error, ',', '.'), "2,5");
  Eval("1,2,3", error, ',', '.');
  EXPECT_EQ(error, MSG_SYNTAX_ERROR);
}

TEST(Eval, LongNumberTokenSplits) {
  // A token holds at most 25 characters; the digits after it are the next
  // token, which ends the expression.
  uint32_t error = 0;
  // Sixteen digits, the point and eight decimals fill the 25 characters; "901" is left over as the
  // next token and does not change the result.
  EXPECT_EQ(Eval("1234567890123456.12345678901", error), "1234567890123456.12345678");
  EXPECT_EQ(error, 0u);
}

// Whole-number expressions take a shortcut past the decimal digits: both
// ways must give the same text and the same errors.
TEST(Eval, WholeNumbersAsTheDecimalDigitsGiveThem) {
  // Many cases sit where fifteen digits become sixteen, by a carry, a product or leading zeros;
  // others cover signs, remainders, zero divisors and deep nesting.
  const char* cases[] = {
      "999999999999999+0", "999999999999999+1", "-999999999999999-1", "999999999999999*1",
      "99999999*10000000", "999999999999999*999999999999999", "000000000000007", "0000000000000000007",
      "1234567890123456", "-0", "0*-5", "-0%3", "-7%3", "7%-3", "-7%-3", "-6%3", "5%0", "0%0",
      "--5", "-+5", "+-5", "+5", "- 5", "5 5", "1+2)", "(1+2", "((((3))))", "2*(3+4)%5", "5-", "*3",
      " \t4 -  1 ", "1 + (2 * (3 - (4 % 5)))", "7 * 3 % 5", "100000000 * 10000000", "",
      "(((((((((((((((((((((((((((((((((((1)))))))))))))))))))))))))))))))))))", "1 2", "5 5+1",
  };
  // A blank as a separator joins what the shortcut would read apart.
  const std::pair<char, char> separators[] = {{'.', ','}, {',', '.'}, {'.', ' '}, {' ', ','}};
  for (auto [dec, thou] : separators) {
    for (const char* c : cases) {
      // Each path gets its own copy because both overwrite their argument. The texts must agree
      // after an error too.
      std::string fast = c, slow = c;
      uint32_t fastError = EvaluateQuiet(fast, dec, thou);
      uint32_t slowError = EvaluateDecimal(slow, dec, thou);
      EXPECT_EQ(fastError, slowError) << c;
      EXPECT_EQ(fast, slow) << c;
    }
  }
  std::mt19937_64 rng(7);
  // Division is left out, as its result need not be a whole number.
  const char ops[] = "+-*%";
  std::uniform_int_distribution<int> count(1, 5), digits(1, 17), pick(0, 3), coin(0, 4);
  for (int iter = 0; iter < 20000; ++iter) {
    std::string expr;
    int opens = 0;
    for (int k = count(rng); k > 0; --k) {
      if (coin(rng) == 0) expr += '-';
      if (coin(rng) == 0) {
        expr += '(';
        ++opens;
      }
      // The loop runs down to zero, so it writes one digit more than the number drawn: usually 1
      // to 6 digits, and 2 to 18 when the draw is not divided by three.
      for (int d = digits(rng) / (coin(rng) ? 3 : 1); d >= 0; --d) expr += static_cast<char>('0' + rng() % 10);
      // Closes a parenthesis only when one is open; those still open at the end are closed after
      // the loop, so the parentheses balance.
      if (opens && coin(rng) == 0) {
        expr += ')';
        --opens;
      }
      if (k > 1) expr += ops[pick(rng)];
      if (coin(rng) == 0) expr += ' ';
    }
    expr.append(static_cast<size_t>(opens), ')');
    std::string fast = expr, slow = expr;
    uint32_t fastError = EvaluateQuiet(fast, '.', ',');
    uint32_t slowError = EvaluateDecimal(slow, '.', ',');
    ASSERT_EQ(fastError, slowError) << expr;
    ASSERT_EQ(fast, slow) << expr;
  }
}

TEST(Decimal, OperationsReportOverflow) {
  DecimalNumber a, b;
  a.sign = '+';
  b.sign = '+';
  a.digits.fill(9);
  // The digits run from the highest to the lowest, with index 15 the units and 23 the eighth
  // decimal. Adding one there to all nines carries out of the top, which is the overflow.
  b.digits[23] = 1;
  EXPECT_EQ(DecimalAddSub(a, b), -1);
  DecimalNumber zero;
  DecimalNumber one;
  one.digits[15] = 1;
  EXPECT_EQ(DecimalDivide(one, zero, DivideMode::Quotient), -1);
  EXPECT_EQ(DecimalDivide(one, zero, DivideMode::Remainder), -1);
}

// Exact arithmetic on scaled integers (value * 10^8) for the property test.
struct Big {
  // Zero has a single form, no digits and no minus sign; Trim restores this after each operation.
  bool neg = false;
  std::vector<int> d;  // little-endian decimal digits, no leading zeros

  // Takes an optional minus sign and digits, without a decimal point.
  static Big FromString(const std::string& s) {
    Big b;
    size_t i = 0;
    if (s[0] == '-') {
      b.neg = true;
      i = 1;
    }
    for (size_t k = s.size(); k > i; --k) b.d.push_back(s[k - 1] - '0');
    b.Trim();
    return b;
  }
  void Trim() {
    while (!d.empty() && d.back() == 0) d.pop_back();
    if (d.empty()) neg = false;
  }
  bool Zero() const { return d.empty(); }
  // Compares lengths first, which is right only while neither number has leading zeros.
  static int CmpMag(const Big& a, const Big& b) {
    if (a.d.size() != b.d.size()) return a.d.size() < b.d.size() ? -1 : 1;
    for (size_t k = a.d.size(); k-- > 0;)
      if (a.d[k] != b.d[k]) return a.d[k] < b.d[k] ? -1 : 1;
    return 0;
  }
  static Big AddMag(const Big& a, const Big& b) {
    Big r;
    int carry = 0;
    // The loop goes on while a carry is left, so 99 + 1 grows to three digits.
    for (size_t k = 0; k < std::max(a.d.size(), b.d.size()) || carry; ++k) {
      int s = carry + (k < a.d.size() ? a.d[k] : 0) + (k < b.d.size() ? b.d[k] : 0);
      r.d.push_back(s % 10);
      carry = s / 10;
    }
    r.Trim();
    return r;
  }
  // A borrow left after the top digit would be lost, hence the condition on the arguments. 100 - 1
  // gives the digits 0, 9, 9, and Trim drops the leading zero.
  static Big SubMag(const Big& a, const Big& b) {  // |a| >= |b|
    Big r;
    int borrow = 0;
    for (size_t k = 0; k < a.d.size(); ++k) {
      int s = a.d[k] - borrow - (k < b.d.size() ? b.d[k] : 0);
      borrow = s < 0;
      r.d.push_back(s < 0 ? s + 10 : s);
    }
    r.Trim();
    return r;
  }
  friend Big operator+(const Big& a, const Big& b) {
    if (a.neg == b.neg) {
      Big r = AddMag(a, b);
      r.neg = a.neg;
      r.Trim();
      return r;
    }
    // With different signs the smaller magnitude is taken from the larger, whose sign the result
    // keeps: 3 + -5 becomes -(5 - 3).
    if (CmpMag(a, b) >= 0) {
      Big r = SubMag(a, b);
      r.neg = a.neg;
      r.Trim();
      return r;
    }
    Big r = SubMag(b, a);
    r.neg = b.neg;
    r.Trim();
    return r;
  }
  friend Big operator-(const Big& a, Big b) {
    b.neg = !b.neg;
    b.Trim();
    return a + b;
  }
  friend Big operator*(const Big& a, const Big& b) {
    Big r;
    // Columns are summed first without carrying and put in order by the second loop; the extra
    // place takes the last carry.
    r.d.assign(a.d.size() + b.d.size() + 1, 0);
    for (size_t i = 0; i < a.d.size(); ++i)
      for (size_t j = 0; j < b.d.size(); ++j) r.d[i + j] += a.d[i] * b.d[j];
    for (size_t k = 0; k + 1 < r.d.size(); ++k) {
      r.d[k + 1] += r.d[k] / 10;
      r.d[k] %= 10;
    }
    r.neg = a.neg != b.neg;
    r.Trim();
    return r;
  }
  // Magnitudes: quotient and remainder of |a| / |b|.
  static void DivMod(const Big& a, const Big& b, Big& q, Big& rem) {
    // The results are cleared before the operands are read, so q and rem must be other objects
    // than a and b. The divisor must not be zero, or the subtraction loop below would never end.
    q = Big();
    rem = Big();
    q.d.assign(a.d.size(), 0);
    Big bm = b;
    bm.neg = false;
    for (size_t k = a.d.size(); k-- > 0;) {
      // Long division from the top digit: inserting at the low end multiplies the remainder by ten
      // and adds the next digit. For 17 / 5, the 1 gives 0, then 17 gives 3 with remainder 2.
      rem.d.insert(rem.d.begin(), a.d[k]);
      rem.Trim();
      int count = 0;
      while (CmpMag(rem, bm) >= 0) {
        rem = SubMag(rem, bm);
        ++count;
      }
      q.d[k] = count;
    }
    q.Trim();
  }
  static Big Pow10(int n) {
    Big b;
    b.d.assign(static_cast<size_t>(n), 0);
    b.d.push_back(1);
    return b;
  }
  // The value of a scaled number as the evaluator writes it.
  std::string Text() const {
    std::string digits;
    for (size_t k = d.size(); k-- > 0;) digits += static_cast<char>('0' + d[k]);
    while (digits.size() < 9) digits.insert(0, 1, '0');
    // Padding to nine digits leaves at least one before the point: 50000000 becomes "050000000"
    // and is written as 0.5.
    std::string ip = digits.substr(0, digits.size() - 8);
    std::string fp = digits.substr(digits.size() - 8);
    while (!fp.empty() && fp.back() == '0') fp.pop_back();
    return (neg ? "-" : "") + ip + (fp.empty() ? "" : "." + fp);
  }
};

// Random operand text within range: 0-16 integer digits, 0-8 decimals.
std::string RandomOperand(std::mt19937_64& rng, Big& scaled) {
  std::uniform_int_distribution<int> len(0, 16), flen(0, 8), digit(0, 9), coin(0, 3);
  int il = len(rng);
  // Favour short operands, so that products and quotients stay in range often.
  if (coin(rng)) il = std::min(il, 6);
  int fl = flen(rng);
  // At least one digit is needed for the text to be a number.
  if (il == 0 && fl == 0) il = 1;
  std::string ip, fp;
  for (int i = 0; i < il; ++i) ip += static_cast<char>('0' + digit(rng));
  for (int i = 0; i < fl; ++i) fp += static_cast<char>('0' + digit(rng));
  bool neg = coin(rng) == 0;
  // Decimals are filled up to eight, so 1.5 becomes 150000000. The sign goes only into the scaled
  // value; the caller writes it into the expression, and a zero loses it.
  std::string scaledText = (neg ? "-" : "") + (ip.empty() ? "0" : ip) + fp + std::string(8 - fl, '0');
  scaled = Big::FromString(scaledText);
  std::string text = ip;
  if (!fp.empty()) text += "." + fp;
  return text;
}

// Sixteen integer digits and eight decimals make 24 digits, so 10^24 is the first scaled value
// that does not fit.
bool InRange(const Big& b) { return Big::CmpMag(b, Big::Pow10(24)) < 0; }

// Round half up on the first dropped digit: floor(|n| / 10^k) + (next digit >= 5).
Big RoundDrop(const Big& n, int k) {
  Big q, r;
  Big::DivMod(n, Big::Pow10(k), q, r);
  // Needs k of at least 1. The remainder reaches this half exactly when the first dropped digit is
  // 5 or more, and as only magnitudes are compared, negative values round away from zero.
  Big half = Big::FromString("5") * Big::Pow10(k - 1);
  if (Big::CmpMag(r, half) >= 0) q = Big::AddMag(q, Big::FromString("1"));
  q.neg = n.neg;
  q.Trim();
  return q;
}

TEST(Eval, PropertyAgainstExactArithmetic) {
  std::mt19937_64 rng(20240519);
  const char ops[] = {'+', '-', '*', '/', '%'};
  int checked = 0, overflows = 0;
  for (int iter = 0; iter < 20000; ++iter) {
    Big a, b;
    std::string ta = RandomOperand(rng, a);
    std::string tb = RandomOperand(rng, b);
    char op = ops[iter % 5];
    // Unary minus binds tighter than every operator, so "-a%-b" is (-a)%(-b).
    std::string expr = (a.neg ? "-" : "") + ta + op + (b.neg ? "-" : "") + tb;
    Big expected;
    bool overflow = false;
    switch (op) {
      case '+': expected = a + b; break;
      case '-': expected = a - b; break;
      // The product of two scaled values is scaled by 10^16, so eight digits have to go.
      case '*': expected = RoundDrop(a * b, 8); break;
      case '/':
        if (b.Zero()) {
          overflow = true;
        } else {
          Big q, r;
          // Nine decimals are worked out, one more than is kept, and that one alone decides the
          // rounding: 2/3 gives 666666666, then 66666667.
          Big::DivMod(a * Big::Pow10(9), b, q, r);
          q.neg = a.neg != b.neg;
          expected = RoundDrop(q, 1);
        }
        break;
      case '%': {
        Big ia, ib, r;
        // Both operands lose their decimals before the division, so 7.9%3 is 7%3, and a divisor
        // such as 0.5 counts as zero.
        Big::DivMod(a, Big::Pow10(8), ia, r);
        Big::DivMod(b, Big::Pow10(8), ib, r);
        if (ib.Zero()) {
          overflow = true;
          break;
        }
        Big q, rem;
        Big::DivMod(ia, ib, q, rem);
        rem.neg = a.neg;
        rem.Trim();
        ib.neg = b.neg;
        // A remainder that is not zero takes the sign of the divisor: -7%3 starts as -1 and
        // becomes 2, 7%-3 starts as 1 and becomes -2, and -6%3 stays 0.
        if (!rem.Zero() && rem.neg != ib.neg) rem = rem + ib;
        expected = rem * Big::Pow10(8);
        break;
      }
    }
    if (!overflow && !InRange(expected)) overflow = true;
    uint32_t error = 0;
    std::string out = Eval(expr.c_str(), error);
    if (overflow) {
      ++overflows;
      EXPECT_EQ(error, MSG_OVERFLOW) << expr << " gave " << out;
    } else {
      ++checked;
      EXPECT_EQ(error, 0u) << expr;
      EXPECT_EQ(out, expected.Text()) << expr;
    }
    // The checks above do not stop the test themselves; this ends it at the first bad expression
    // instead of reporting thousands.
    if (HasFailure()) break;
  }
  // Both kinds of outcome were exercised.
  EXPECT_GT(checked, 10000);
  EXPECT_GT(overflows, 100);
}

}  // namespace
}  // namespace qora
