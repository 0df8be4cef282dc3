// The output format engine and the input-pattern engine.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/format.h"
#include "platform/country.h"
#include "platform/io.h"
#include "tests/unit/temp_dir.h"

namespace qora {
namespace {

struct FormatCase {
  const char* format;
  std::string expected;
  FmtArgs args;
};

TEST(FormatText, Conversions) {
  ASSERT_EQ(platform::GetCountryInfo().thousandsSep, ',');  // the C locale of the tests
  const FormatCase cases[] = {
      {"plain text", "plain text", {}},
      // Texts: width, left-justification, precision, '0' padding, '*'.
      {"[%5s]", "[   ab]", {"ab"}},
      {"[%-5s]", "[ab   ]", {"ab"}},
      {"[%.3s]", "[abc]", {"abcdef"}},
      {"[%5.3s]", "[  abc]", {"abcdef"}},
      {"[%.s]", "[]", {"abc"}},
      {"[%05s]", "[000ab]", {"ab"}},
      {"[%0-5s]", "[ab   ]", {"ab"}},
      {"[%2s]", "[abcd]", {"abcd"}},
      {"[%-*s]", "[dir         ]", {12, "dir"}},
      {"[%*s]", "[  ab]", {4, "ab"}},
      {"[%*s]", "[ab  ]", {-4, "ab"}},
      {"[%.*s]", "[ab]", {2, "abcdef"}},
      {"[%.*Fs]", "[abc]", {3, "abcdef"}},
      {"[%Fs]", "[far]", {"far"}},
      // Characters: the low byte; width and precision do not apply.
      {"[%c]", "[A]", {'A'}},
      {"[%5c]", "[A]", {'A'}},
      {"[%c]", "[A]", {0x141}},
      {"[%*c]", "[B]", {7, 'B'}},
      // Signed, unsigned and hexadecimal numbers.
      {"%d", "0", {0}},
      {"%d", "-42", {-42}},
      {"%d", "-1", {0xFFFFFFFFu}},
      {"%d", "-2147483648", {INT32_MIN}},
      {"%u", "4294967295", {-1}},
      {"%ld %lu", "7 8", {7, 8}},
      {"%x", "FF", {255}},
      {"%x", "FFFFFFFF", {-1}},
      {"%04x", "00FF", {255}},
      {"[%6d]", "[   -42]", {-42}},
      {"[%-6d]", "[-42   ]", {-42}},
      {"[%06d]", "[000-42]", {-42}},
      {"[%0-6d]", "[42    ]", {42}},
      {"[%.2d]", "[12345]", {12345}},
      {"[%1d]", "[12345]", {12345}},
      // Grouping: after every third digit from the right, never in front.
      {"[%12Lu]", "[   1,234,567]", {1234567}},
      {"%Lu", "123", {123}},
      {"%Lu", "123,456", {123456}},
      {"%Lu", "4,294,967,295", {0xFFFFFFFFu}},
      {"%Ld", "-1,000", {-1000}},
      {"%Ld", "-2,147,483,648", {INT32_MIN}},
      {"%lLFu", "1,000", {1000}},
      {"%012Ld", "00-1,234,567", {-1234567}},
      // Anything else is written as itself, the conversion dropped.
      {"100%%", "100%", {}},
      {"%3d%%", " 50%", {50}},
      {"%5%", "%", {}},
      {"%q", "q", {}},
      {"%-08.3q", "q", {}},
      {"ab%", "ab", {}},
      // Missing values give empty texts and zeros.
      {"[%s|%d]", "[|0]", {}},
  };
  for (const auto& c : cases) {
    std::string out;
    int n = FormatText(out, c.format, c.args);
    EXPECT_EQ(out, c.expected) << "format " << c.format;
    EXPECT_EQ(n, static_cast<int>(c.expected.size())) << "format " << c.format;
  }
}

TEST(FormatText, StarWidthsHaveTheWrittenWidthsCeiling) {
  // Found by fuzzing: a width from an argument was used whole (4 GB of
  // padding), and the lowest number overflowed when made positive.
  EXPECT_EQ(Format("%99999s", {"x"}).size(), 32767u);
  EXPECT_EQ(Format("%*s", {int64_t{4294967295}, "x"}).size(), 32767u);
  EXPECT_EQ(Format("%*s", {INT64_MIN, "x"}).size(), 32767u);
  EXPECT_EQ(Format("%*s", {int64_t{-40000}, "x"}), "x" + std::string(32766, ' '));
}

TEST(FormatText, TextArgumentsAreTakenWhole) {
  std::string big(600, 'x');
  EXPECT_EQ(Format("%s", {big}).size(), 600u);
  EXPECT_EQ(Format("%s=%s", {std::string_view("a\0b", 3), "c"}), std::string("a\0b=c", 5));
}

TEST(FormatToHandle, WritesInBlocksAndCountsBytes) {
  testing::TempDir dir;
  uint32_t error = 0;
  int fd = platform::OpenFile(dir.ShellName("out.txt"), platform::OPEN_WRITE | platform::OPEN_CREATE, error);
  ASSERT_GE(fd, 0);
  std::string big(1000, 'y');
  EXPECT_EQ(FormatToHandle(fd, "%s|%5d", {big, 42}), 1006);
  platform::CloseHandle(fd);
  EXPECT_EQ(dir.Read("out.txt"), big + "|   42");
}

TEST(ScanText, Numbers) {
  uint32_t a = 0, b = 0;
  EXPECT_EQ(ScanText("12:34", "%u%*1s%u", {&a, &b}), 2);
  EXPECT_EQ(a, 12u);
  EXPECT_EQ(b, 34u);

  int32_t d = 0;
  EXPECT_EQ(ScanText("  -17x", "%d", {&d}), 1);
  EXPECT_EQ(d, -17);
  EXPECT_EQ(ScanText("+8", "%ld", {&d}), 1);
  EXPECT_EQ(d, 8);
  // Width counts digits.
  EXPECT_EQ(ScanText("123456", "%3u%u", {&a, &b}), 2);
  EXPECT_EQ(a, 123u);
  EXPECT_EQ(b, 456u);
  // No digits: not counted, and scanning stops there.
  a = b = 99;
  EXPECT_EQ(ScanText("x5", "%u%u", {&a, &b}), 0);
  EXPECT_EQ(a, 99u);
  EXPECT_EQ(b, 99u);
  // A suppressed number is read but neither stored nor counted.
  EXPECT_EQ(ScanText("1 2", "%*u %u", {&a}), 1);
  EXPECT_EQ(a, 2u);
}

TEST(ScanText, Texts) {
  std::string s, t;
  // 's' skips blanks and stops at the next one; at the end it is empty but counts.
  EXPECT_EQ(ScanText("   word rest", "%s%s", {&s, &t}), 2);
  EXPECT_EQ(s, "word");
  EXPECT_EQ(t, "rest");
  EXPECT_EQ(ScanText("word", "%s%s", {&s, &t}), 2);
  EXPECT_EQ(t, "");
  EXPECT_EQ(ScanText("abcdef", "%3s%s", {&s, &t}), 2);
  EXPECT_EQ(s, "abc");
  EXPECT_EQ(t, "def");
  EXPECT_EQ(ScanText("", "%Fs", {&s}), 1);
  EXPECT_EQ(s, "");

  // 'c' takes exactly width characters, blanks included; default one.
  EXPECT_EQ(ScanText(" ab", "%c%2c", {&s, &t}), 2);
  EXPECT_EQ(s, " ");
  EXPECT_EQ(t, "ab");
  EXPECT_EQ(ScanText("xy", "%5c", {&s}), 1);
  EXPECT_EQ(s, "xy");
  EXPECT_EQ(ScanText("a b c", "%0c", {&s}), 1);  // width 0 is unlimited
  EXPECT_EQ(s, "a b c");
}

TEST(ScanText, Sets) {
  std::string s, t;
  EXPECT_EQ(ScanText("a-cb", "%[a-c]%s", {&s, &t}), 2);
  EXPECT_EQ(s, "a-c");  // no ranges: 'b' is not in the set
  EXPECT_EQ(t, "b");
  EXPECT_EQ(ScanText("name=value", "%13[^=]=%s", {&s, &t}), 2);
  EXPECT_EQ(s, "name");
  EXPECT_EQ(t, "value");
  EXPECT_EQ(ScanText("averylongname=1", "%5[^=]", {&s}), 1);
  EXPECT_EQ(s, "avery");
  // A set that takes nothing still counts.
  EXPECT_EQ(ScanText("xyz", "%[abc]", {&s}), 1);
  EXPECT_EQ(s, "");
  // ']' right after '[' ends the (empty) set.
  EXPECT_EQ(ScanText("]]", "%[]%s", {&s, &t}), 2);
  EXPECT_EQ(s, "");
  EXPECT_EQ(t, "]]");
  // A set runs to the end of the pattern when ']' is missing.
  EXPECT_EQ(ScanText("aab", "%[a", {&s}), 1);
  EXPECT_EQ(s, "aa");

  EXPECT_EQ(ScanText("0000042 x", "%*15[0]%s", {&s}), 1);
  EXPECT_EQ(s, "42");

  uint32_t n = 0;
  EXPECT_EQ(ScanText(" ;, word=rest", "%*[ \t;,=]%255[^; \t=,]%n", {&s, &n}), 1);
  EXPECT_EQ(s, "word");
  EXPECT_EQ(n, 8u);
}

TEST(ScanText, LiteralsBlanksAndMismatch) {
  uint32_t a = 0, b = 0, n = 0;
  // A blank in the pattern matches any run of blank characters, or none.
  EXPECT_EQ(ScanText("1 \t\r\n 2", "%u %u", {&a, &b}), 2);
  EXPECT_EQ(b, 2u);
  EXPECT_EQ(ScanText("1,2", "%u \t %*1s%u", {&a, &b}), 2);
  // Literals and '%%' must match; a mismatch ends the scan.
  EXPECT_EQ(ScanText("5%6", "%u%%%u", {&a, &b}), 2);
  EXPECT_EQ(b, 6u);
  b = 0;
  EXPECT_EQ(ScanText("5/6", "%u-%u", {&a, &b}), 1);
  EXPECT_EQ(b, 0u);
  // 'L' is no modifier here: it must match the input (and 'u' is a literal).
  EXPECT_EQ(ScanText("Lu7", "%Lu%u", {&a}), 1);
  EXPECT_EQ(a, 7u);
  // 'n' counts what was consumed and is not counted itself.
  EXPECT_EQ(ScanText("ab cd", "ab%n", {&n}), 0);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(ScanText("ab", "abc%n", {&n}), 0);
  EXPECT_EQ(n, 2u);  // not reached
}

}  // namespace
}  // namespace qora
