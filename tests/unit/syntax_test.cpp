/*
 * Checks the helpers that take a command line apart: finding where a command or word ends, picking
 * out the n-th argument, translating escapes, and turning switch letters into bits. Most tests run
 * a table of inputs, and each failure prints the input it belongs to. Messages go to stderr, so
 * tests that provoke one capture it first.
 */
#include <gtest/gtest.h>

#include "core/syntax.h"

using namespace qora;

namespace {

struct ScanCase {
  const char* text;
  const char* stops;  // null: end of a command
  const char* quotes;
  long expected;
};

TEST(ScanUnquoted, FindsStopsOutsideQuotesBracketsAndEscapes) {
  // The result is an offset, and the length of the text means that nothing stopped the scan: "echo
  // a ^& b" gives 11. `quotes` names the quote characters and also the opening brackets that form
  // a group, so "(a & b) & c" stops at 8 only because '(' is listed.
  const ScanCase cases[] = {
      {"echo a & echo b", nullptr, "`\"", 7},
      {"echo a ^& b", nullptr, "`\"", 11},
      {"echo \"a & b\" & x", nullptr, "`\"", 13},
      {"echo `a & b` & x", nullptr, "`\"", 13},
      {"dir | more", nullptr, "`\"", 4},
      {"dir >&nul", nullptr, "`\"", 9},        // '&' right after '>' is part of the operator
      {"dir |&more", nullptr, "`\"", 4},       // the pipe stops first
      {"a && b", nullptr, "`\"", 2},
      {"(a & b) & c", nullptr, "`\"(", 8},
      {"(a & (b)) & c", nullptr, "`\"(", 10},
      {"x(a ^) b) y", ")", "`\"(", 8},         // escape inside a group
      {"/a/b", "/ \t,", "`\"", 0},
      {"a/b", "/ \t,", "`\"", 1},
      {"a/ b", "/ \t,", "`\"", 2},             // a switch character before a blank does not stop
      {"[a b] c", " ", "`\"[", 5},
      {"(echo \")\" & b) & c", nullptr, "`\"(", 15},   // quotes inside a group hide ')'
      {"(echo `(` & b) & c", nullptr, "`\"(", 15},
      {"(echo 5\" wide) & c", nullptr, "`\"(", 15},     // an unclosed quote is an ordinary character
      {"sort <&3 & x", nullptr, "`\"", 9},             // "<&" is an operator, as ">&" is
  };
  for (const auto& c : cases) EXPECT_EQ(ScanUnquoted(c.text, c.stops, c.quotes), c.expected) << c.text;
}

TEST(ScanUnquoted, UnclosedQuote) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(ScanUnquoted("echo \"abc", nullptr, "`\""), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "No closing quote\n");
  // With the last argument true, an unclosed quote gives the length of the text (9) instead of -1.
  EXPECT_EQ(ScanUnquoted("echo \"abc", nullptr, "\"", true), 9);
}

TEST(NthArg, SplitsOnSeparatorsAndSwitches) {
  // Arguments count from 0. A negative n asks for position -n with a [ ] group kept whole: in "x
  // [a b] c", -1 gives "[a b]". Since -0 is plain 0, the first argument can't be asked for that
  // way, and "[a b] c" gives "[a".
  struct {
    const char* text;
    int n;
    const char* expected;  // null: none
  } cases[] = {
      {"  one two,three", 0, "one"},
      {"  one two,three", 2, "three"},
      {"  one two,three", 3, nullptr},
      {"/a/b", 0, "/a"},
      {"/a/b", 1, "/b"},
      {"//x", 0, "/"},
      {"//x", 1, "/x"},
      {"\"a b\" c", 0, "\"a b\""},
      {"`a b` c", 1, "c"},
      {"[a b] c", -0, "[a"},
      {"[a b] c", -1, "c"},
      {"x [a b] c", -1, "[a b]"},
      {"ab/c d", 0, "ab"},
      {"ab/ d", 0, "ab/"},
      {"a^ b c", 0, "a^ b"},
      {"a\"b c\" d", 0, "a\"b c\""},
      {"a`b c`,d", 0, "a`b c`"},
      {"abc", 0, "abc"},
      {" ,\t", 0, nullptr},
  };
  for (const auto& c : cases) {
    auto a = NthArg(c.text, c.n);
    if (!c.expected) {
      EXPECT_FALSE(a) << c.text << " " << c.n;
    } else {
      ASSERT_TRUE(a) << c.text << " " << c.n;
      EXPECT_EQ(a->text, c.expected) << c.text << " " << c.n;
    }
  }
  auto a = NthArg("ab  cd", 1);
  ASSERT_TRUE(a);
  // `start` is an offset into the original text, blanks included.
  EXPECT_EQ(a->start, 4u);
}

TEST(NthArg, CopyIsLimitedTo511) {
  std::string longArg(600, 'x');
  auto a = NthArg(longArg, 0);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->text.size(), 511u);
}

TEST(ProcessEscape, TranslatesLetters) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"^n", "\n"}, {"^T", "\t"}, {"^e", "\x1b"}, {"^b", "\b"}, {"^f", "\f"},
               {"^r", "\r"}, {"^^", "^"}, {"^&", "&"}, {"x", "x"}};
  for (const auto& c : cases) {
    std::string s = c.in;
    // The second parameter is the position of the '^'; the string is changed in place. A character
    // without a special meaning simply loses its '^'.
    ProcessEscape(s, 0);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

TEST(SwitchBits, LettersToBits) {
  EXPECT_EQ(SwitchBits("/", "ABC"), 0);
  EXPECT_EQ(SwitchBits("/a", "ABC"), 1);
  // Each letter's place in the list is its bit: C is 4 and B is 2, together 6. Case and order
  // don't matter.
  EXPECT_EQ(SwitchBits("/CB", "ABC"), 6);
  EXPECT_EQ(SwitchBits("/A:R", "ABC"), 1);  // ':' ends the switch
  testing::internal::CaptureStderr();
  EXPECT_EQ(SwitchBits("/XYZ", "ABC"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "SYS0087: The parameter is incorrect. \"/XYZ\"\n");
}

TEST(ParseSwitches, CollectsAndRemoves) {
  std::string text = "/a file1 /b/c file2";
  uint32_t mask = 0;
  EXPECT_EQ(ParseSwitches(text, "ABC", mask), 0);
  EXPECT_EQ(mask, 7u);
  // The switches go together with the blanks after them, so the file names end up one blank apart.
  EXPECT_EQ(text, "file1 file2");

  text = "x /q";
  testing::internal::CaptureStderr();
  // An unknown letter gives 2, not the -1 of SwitchBits. The message is captured only to keep it
  // out of the test output.
  EXPECT_EQ(ParseSwitches(text, "ABC", mask), 2);
  testing::internal::GetCapturedStderr();
}

}  // namespace
