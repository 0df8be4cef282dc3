// Text routines: characters, widths and case of UTF-8 and code-page text.
#include <gtest/gtest.h>

#include "platform/country.h"
#include "platform/text.h"

namespace qora::platform {
namespace {

struct TextCase {
  const char* what;
  std::string text;
  size_t chars;
  size_t width;
  std::string upper;
  std::string lower;
};

// Code page 437 is active in the tests unless one switches.
const TextCase kCases[] = {
    {"ascii", "Hello, World 1", 14, 14, "HELLO, WORLD 1", "hello, world 1"},
    {"latin-1", "äöüßÆé", 6, 6, "ÄÖÜßÆÉ", "äöüßæé"},
    {"greek", "Σίσυφος", 7, 7, "ΣΊΣΥΦΟΣ", "σίσυφοσ"},
    {"cyrillic", "Привет", 6, 6, "ПРИВЕТ", "привет"},
    {"cjk", "日本語ab", 5, 8, "日本語AB", "日本語ab"},
    {"combining", "e\xCC\x81x", 3, 2, "E\xCC\x81X", "e\xCC\x81x"},
    {"titlecase digraph", "ǅ", 1, 1, "Ǆ", "ǆ"},
    {"no ascii from others", "ıſ\u212A", 3, 3, "ıſ\u212A", "ıſ\u212A"},  // dotless i, long s, Kelvin sign
    {"lone continuation", "a\xA4" "b", 3, 3, "A\xA5" "B", "a\xA4" "b"},
    {"truncated sequence", "x\xE6\x97", 3, 3, "X\xE6\x97", "x\xE6\x97"},
    {"overlong", "\xC0\xAF" "a", 3, 3, "\xC0\xAF" "A", "\xC0\xAF" "a"},
    {"surrogate", "\xED\xA0\x80", 3, 3, "\xED\xA0\x80", "\xED\xA0\x87"},  // bytes of 437: the last is C-cedilla
    // 0x84 0x81 are a-umlaut and u-umlaut in the code page: its own case pairs.
    {"code page 437", "\x84\x81", 2, 2, "\x8E\x9A", "\x84\x81"},
    {"empty", "", 0, 0, "", ""},
};

TEST(Text, Table) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CharCount(c.text), c.chars);
    EXPECT_EQ(DisplayWidth(c.text), c.width);
    EXPECT_EQ(UpperText(c.text), c.upper);
    EXPECT_EQ(LowerText(c.upper), c.lower);
    EXPECT_TRUE(EqualNoCase(c.text, c.upper));
    EXPECT_EQ(CompareNoCase(c.lower, c.upper), 0);
    // Walking forward and backward meets the same character starts.
    std::vector<size_t> starts;
    for (size_t i = 0; i < c.text.size(); i += CharLength(c.text, i)) starts.push_back(i);
    EXPECT_EQ(starts.size(), c.chars);
    size_t pos = c.text.size();
    for (size_t k = starts.size(); k-- > 0;) {
      pos = PrevCharStart(c.text, pos);
      EXPECT_EQ(pos, starts[k]);
    }
  }
}

TEST(Text, CodePage850) {
  ASSERT_EQ(SetProcessCodePage(850), 0u);
  // o-circumflex, a-acute and the o with stroke, whose capitals 850 has.
  EXPECT_EQ(UpperText("\x93x\xA0\x9B"), "\xE2X\xB5\x9D");
  EXPECT_TRUE(EqualNoCase("\x9B", "\x9D"));
  // e-circumflex (0x88) upper-cases to 0xD2, which with a following a-acute
  // upper-cased (0xB5) would read as a UTF-8 letter: that byte stays.
  EXPECT_EQ(UpperText("\x88\xA0"), "\x88\xB5");
  EXPECT_TRUE(IsValidUtf8("\xD2\xB5"));
  EXPECT_EQ(LowerText("\xC3\xD2x"), "\xC3\xD2x");  // 0xD2 lowers to 0x88: C3 88 would be UTF-8
  ASSERT_EQ(SetProcessCodePage(437), 0u);
}

TEST(Text, NotTheCodePageBytesOfUtf8) {
  // The last bytes of a-umlaut (C3 A4) and a-ring (C3 A5) are a case pair in
  // code page 437; the characters are not.
  EXPECT_FALSE(EqualNoCase("ä.txt", "å.txt"));
  EXPECT_FALSE(EqualNoCase("\xC3\xA4", "\xA4"));  // the character and the code-page byte
  EXPECT_EQ(UpperText("ä ü é"), "Ä Ü É");
  EXPECT_TRUE(EqualNoCase("Año", "AÑO"));
  EXPECT_TRUE(EqualNoCase("ȿ", "Ȿ"));  // two bytes against three
}

TEST(Text, Ordering) {
  EXPECT_LT(CompareNoCase("apple", "Banana"), 0);
  EXPECT_GT(CompareNoCase("b", "A"), 0);
  EXPECT_LT(CompareNoCase("ab", "abc"), 0);
  EXPECT_LT(CompareNoCase("Zebra", "Äpfel"), 0);  // by code: ASCII first
  EXPECT_LT(CompareNoCase("äb", "ÄC"), 0);
  EXPECT_TRUE(StartsWithNoCase("Ärger", "äR"));
  EXPECT_FALSE(StartsWithNoCase("\xC3\xA4", "\xC3"));
  EXPECT_EQ(FindNoCase("Hello", "LL"), 2u);
  EXPECT_EQ(FindNoCase("日本語", "語"), 6u);
  EXPECT_EQ(FindNoCase("abc", ""), 0u);
  EXPECT_EQ(FindNoCase("abc", "d"), std::string_view::npos);
  // Sort keys order and equal as the comparison does.
  const std::string words[] = {"", "a", "AB", "ab", "b", "Äpfel", "äPFEL", "apfel", "\x8E", "\x84", "\xC3", "日本", "z", "Ȿ", "ȿx"};
  for (const auto& x : words)
    for (const auto& y : words) {
      int c = CompareNoCase(x, y);
      std::string kx = SortKeyNoCase(x), ky = SortKeyNoCase(y);
      EXPECT_EQ(c < 0, kx < ky) << x << " " << y;
      EXPECT_EQ(c == 0, kx == ky) << x << " " << y;
      EXPECT_EQ(StartsWithNoCase(x, y), kx.compare(0, ky.size(), ky) == 0) << x << " " << y;
    }
}

TEST(Text, WidthsAndCuts) {
  EXPECT_EQ(CharWidth("日", 0), 2);
  EXPECT_EQ(CharWidth("\xCC\x81", 0), 0);
  EXPECT_EQ(CharWidth("\xFF", 0), 1);
  EXPECT_EQ(CharWidth("😀", 0), 2);
  std::string s = "ab日本cd";
  EXPECT_EQ(CutToWidth(s, 3), 2u);  // 日 does not fit half
  EXPECT_EQ(CutToWidth(s, 4), 5u);
  EXPECT_EQ(CutToWidth(s, 100), s.size());
  EXPECT_EQ(CutToWidth("e\xCC\x81x", 1), 3u);  // the mark stays with its letter
  EXPECT_EQ(CharOffset(s, 3), 5u);
  EXPECT_EQ(CharOffset(s, 99), s.size());
  EXPECT_EQ(CharStartAt(s, 3), 2u);
  EXPECT_EQ(CharStartAt(s, 5), 5u);
  EXPECT_EQ(CharLength(s, s.size()), 0u);
  EXPECT_EQ(PrevCharStart(s, 0), 0u);
}

}  // namespace
}  // namespace qora::platform
