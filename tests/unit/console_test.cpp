// The console layer on an in-process screen: colours, positional output,
// reading back, and line and box drawing with their joins.
#include <gtest/gtest.h>

#include <string>

#include "console/boxdraw.h"
#include "console/colors.h"
#include "core/config.h"
#include "console/screen.h"
#include "core/seams.h"
#include "platform/codepage.h"
#include "platform/console.h"

namespace qora {
namespace {

class Screen : public ::testing::Test {
 protected:
  void SetUp() override { platform::UseMemoryConsole(25, 80); }
  void TearDown() override { platform::UseMemoryConsole(0, 0); }
  static int Char(int row, int col) {
    platform::ScreenCell c;
    platform::ConsoleReadCells(row, col, &c, 1);
    return platform::CodePageFromGlyph(c.ch);
  }
  static int Attr(int row, int col) {
    platform::ScreenCell c;
    platform::ConsoleReadCells(row, col, &c, 1);
    return c.attr;
  }
};

TEST(Colors, Words) {
  struct Case {
    const char* text;
    int attr;  // -1: fails
  } cases[] = {
      {"bright white on blue", 0x1F}, {"bli red on black", 0x84}, {"white on", -1},
      {"purple on black", -1},        {"BRI YEL ON BLU", 0x1E},   {"bri bli cyan on red", 0xCB},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(ParseColorArgs(text), c.attr) << c.text;
  }
}

TEST(Colors, ArgsConsumeTheColourAndBorder) {
  std::string text = "bri yellow on blue border red  rest of  it";
  EXPECT_EQ(ParseColorArgs(text), 0x1E);
  EXPECT_EQ(text, "rest of  it");
  text = "white on black bor purple x";  // no colour after BORder: only the word goes
  EXPECT_EQ(ParseColorArgs(text), 0x07);
  EXPECT_EQ(text, "purple x");
  text = "red on";
  EXPECT_EQ(ParseColorArgs(text), -1);
  EXPECT_EQ(text, "red on");
}

TEST(Colors, AnsiForm) {
  testing::internal::CaptureStdout();
  EmitAnsiColor(0x1F);
  EmitAnsiColor(0x84);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\033[0;1;37;44m\033[0;5;31;40m");
}

TEST(CodePage, StreamedTextToTheConsole) {
  // Valid UTF-8 passes; a lone code-page byte and the marker become glyphs;
  // BEL, BS, TAB, LF, CR and ESC stay control codes.
  EXPECT_EQ(platform::ConsoleText("caf\xC3\xA9 \xB3\x10\a\b\t\n\r\033"), "café │►\a\b\t\n\r\033");
  // A sequence cut between two writes is not taken for code-page bytes.
  int pending = 0;
  EXPECT_EQ(platform::ConsoleText("a\xE2\x94", pending), "a\xE2\x94");
  EXPECT_EQ(pending, 1);
  EXPECT_EQ(platform::ConsoleText("\x82" "b\x82", pending), "\x82" "b\xC3\xA9");
  EXPECT_EQ(pending, 0);
  EXPECT_EQ(platform::CodePageGlyph(218), U'┌');
  EXPECT_EQ(platform::CodePageFromGlyph(U'╬'), 206);
}

TEST(BoxChars, DescriptorsAndReverse) {
  struct {
    int ch;
    uint8_t arms;
  } known[] = {{179, 0x03}, {196, 0x0C}, {186, 0x23}, {205, 0x1C}, {218, 0x06}, {191, 0x0A},
               {192, 0x05}, {217, 0x09}, {197, 0x0F}, {206, 0x3F}, {216, 0x1F}, {215, 0x2F}};
  for (auto k : known) EXPECT_EQ(BoxArms(k.ch), k.arms) << k.ch;
  // Every character is the reverse of its own descriptor.
  for (int ch = 179; ch <= 218; ++ch) EXPECT_EQ(BoxCharFor(BoxArms(ch)), ch) << ch;
  EXPECT_EQ(BoxCharFor(0), ' ');
  EXPECT_EQ(BoxCharFor(ARM_UP | ARMS_V_DOUBLE), 186);
  EXPECT_EQ(BoxCharFor(ARM_LEFT), 196);
  EXPECT_EQ(BoxCharFor(ARM_RIGHT | ARMS_H_DOUBLE | ARMS_V_DOUBLE), 205);
}

TEST_F(Screen, LineAcrossABoxGivesTees) {
  DrawBox(5, 10, 15, 50, 1, 0x1F, -1, false, true);
  DrawLine(10, 10, 41, 1, false, 0x1F, true);
  EXPECT_EQ(Char(5, 10), 218);
  EXPECT_EQ(Char(15, 50), 217);
  EXPECT_EQ(Char(10, 10), 195);
  EXPECT_EQ(Char(10, 50), 180);
  for (int c = 11; c < 50; ++c) ASSERT_EQ(Char(10, c), 196) << c;
  EXPECT_EQ(Char(6, 30), ' ');
}

TEST_F(Screen, CrossingLines) {
  DrawLine(8, 0, 40, 2, false, 0x07, true);
  DrawLine(2, 20, 12, 1, true, 0x07, true);
  EXPECT_EQ(Char(8, 20), 216);  // single vertical over double horizontal
  EXPECT_EQ(Char(2, 20), 179);
  EXPECT_EQ(Char(13, 20), 179);
  // Without joining everywhere the inner cells are plain lines.
  DrawLine(3, 0, 40, 1, false, 0x07, false);
  EXPECT_EQ(Char(3, 20), 196);
}

TEST_F(Screen, LinesStopAtTheEdge) {
  DrawLine(0, 70, 20, 2, false, 0x04, true);
  for (int c = 70; c < 80; ++c) EXPECT_EQ(Char(0, c), 205) << c;
  EXPECT_EQ(Char(1, 0), ' ');  // nothing wrapped
  DrawLine(20, 5, 10, 0, true, 0x04, true);
  EXPECT_EQ(Char(24, 5), 219);
  EXPECT_EQ(Attr(24, 5), 0x04);
}

TEST_F(Screen, BoxWithFillAndShadow) {
  ScrollRegion(0, 0, 24, 79, 0, 0x17);
  DrawBox(2, 2, 10, 40, 3, 0x0E, 0x10, true, true);
  EXPECT_EQ(Char(2, 2), 214);   // single top, double side
  EXPECT_EQ(Char(2, 20), 196);
  EXPECT_EQ(Char(6, 2), 186);
  EXPECT_EQ(Attr(5, 20), 0x10);  // the interior
  EXPECT_EQ(Attr(2, 20), 0x0E);
  EXPECT_EQ(Attr(11, 4), 0x07);  // the shadow below, from left + 2
  EXPECT_EQ(Attr(11, 3), 0x17);
  EXPECT_EQ(Attr(3, 41), 0x07);  // and right, from top + 1
  EXPECT_EQ(Attr(11, 42), 0x07);
  EXPECT_EQ(Attr(2, 41), 0x17);
  EXPECT_EQ(Attr(3, 43), 0x17);
}

TEST_F(Screen, PositionalOutput) {
  WriteStringAt(3, 76, 0x1E, "abcdef");  // wraps at the right edge
  EXPECT_EQ(ReadScreenText(3, 76, 6), "abcdef");
  EXPECT_EQ(Char(4, 1), 'f');
  WriteVerticalAt(23, 0, 0x07, "xyz");  // stops at the bottom
  EXPECT_EQ(Char(24, 0), 'y');
  WriteAttrRun(3, 77, 2, 0x40);
  EXPECT_EQ(Attr(3, 77), 0x40);
  EXPECT_EQ(Char(3, 77), 'b');
  EXPECT_EQ(Attr(3, 79), 0x1E);
  WriteCell(0, 0, 0x07, 179);
  EXPECT_EQ(ReadBoxCharAt(0, 0), 179);
  EXPECT_EQ(ReadBoxCharAt(3, 76), 0);
  EXPECT_EQ(ReadBoxCharAt(-1, 0), 0);
  // The shell's own glyphs read back as code-page bytes, other text as UTF-8.
  WriteStringAt(5, 0, 0x07, "\xB3 caf\xC3\xA9");
  EXPECT_EQ(ReadScreenText(5, 0, 6), "\xB3 caf\xC3\xA9");
  // A wide glyph takes two cells and is not cut at the right edge; a mark of
  // no width takes none.
  WriteStringAt(6, 76, 0x07, "ab日本cd");
  EXPECT_EQ(ReadScreenText(6, 76, 4), "ab日");
  EXPECT_EQ(ReadScreenText(7, 0, 4), "本cd");
  WriteStringAt(8, 79, 0x07, "日x");
  EXPECT_EQ(ReadScreenText(9, 0, 3), "日x");
  WriteStringAt(10, 0, 0x07, "e\xCC\x81z");
  EXPECT_EQ(Char(10, 1), 'z');
  int row = -1, col = -1;
  GetCursor(row, col);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(col, 0);
}

TEST_F(Screen, ScrollAndSavedRectangles) {
  for (int r = 0; r < 5; ++r) WriteStringAt(r, 0, static_cast<ColorAttr>(r + 1), std::string(1, static_cast<char>('a' + r)));
  SavedRect saved = SaveRect(0, 0, 4, 3);
  ScrollRegion(0, 0, 4, 3, 1, 0x70);
  EXPECT_EQ(ReadScreenText(0, 0, 1), "b");
  EXPECT_EQ(Attr(4, 0), 0x70);
  ScrollRegion(0, 0, 4, 3, -1, 0x07);
  EXPECT_EQ(ReadScreenText(1, 0, 1), "b");
  ScrollRegion(0, 0, 4, 3, 0, 0x07);
  EXPECT_EQ(ReadScreenText(2, 0, 1), " ");
  RestoreRect(saved);
  for (int r = 0; r < 5; ++r) {
    EXPECT_EQ(ReadScreenText(r, 0, 1), std::string(1, static_cast<char>('a' + r)));
    EXPECT_EQ(Attr(r, 0), r + 1);
  }
}

TEST_F(Screen, CursorColoursAndGeometry) {
  WriteCell(0, 0, 0x00, ' ');
  ColorAttr attr, inverse;
  ReadCursorColors(attr, inverse);
  EXPECT_EQ(inverse, 0x70);  // black on black
  WriteCell(0, 0, 0x9E, 'x');
  ReadCursorColors(attr, inverse);
  EXPECT_EQ(attr, 0x9E);
  EXPECT_EQ(inverse, 0x61);
  EXPECT_EQ(ScreenColumns(), 80);
  EXPECT_EQ(ScreenLastRow(), 24);
  Config().ScreenRows = 20;
  EXPECT_EQ(ScreenLastRow(), 19);
  EXPECT_FALSE(IsOnScreen(20, 0));
  EXPECT_FALSE(IsOnScreen(-1, 0));
  EXPECT_FALSE(IsOnScreen(0, 80));
  Config().ScreenRows = 0;
  int col = 5;
  AdvanceColumn('\t', col);
  EXPECT_EQ(col, 8);
  AdvanceColumn('a', col);
  EXPECT_EQ(col, 9);
}

}  // namespace
}  // namespace qora
