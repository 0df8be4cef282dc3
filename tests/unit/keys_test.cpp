#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "console/keys.h"
#include "platform/codepage.h"
#include "platform/keyboard.h"

namespace qora {
namespace {

// Bytes as a terminal delivers them; a '|' is a pause longer than the wait
// for the rest of a sequence.
class FakeTerminal {
 public:
  explicit FakeTerminal(std::string_view bytes) {
    for (char c : bytes) items_.push_back(c == '|' ? platform::KB_TIMEOUT : static_cast<unsigned char>(c));
  }
  int operator()(int timeoutMs) {
    if (items_.empty()) return platform::KB_END;
    int v = items_.front();
    if (v == platform::KB_TIMEOUT && timeoutMs < 0) {
      items_.pop_front();  // an unlimited wait outlasts the pause
      return (*this)(timeoutMs);
    }
    items_.pop_front();
    return v;
  }

 private:
  std::deque<int> items_;
};

std::vector<KeyCode> Decode(std::string_view bytes, int erase = 0x7F) {
  KeyDecoder d(erase, true);
  FakeTerminal term(bytes);
  KeyDecoder::Source src = [&term](int t) { return term(t); };
  std::vector<KeyCode> keys;
  for (KeyCode k; (k = d.Next(src)) != -1;) keys.push_back(k);
  return keys;
}

TEST(KeyDecoder, SequencesBecomePcCodes) {
  struct Case {
    const char* bytes;
    std::vector<KeyCode> keys;
  } cases[] = {
      {"\x1b[A\x1bOA\x1b[1;5D\x1b[5C", {0x148, 0x148, 0x173, 0x174}},  // cursor and Ctrl+arrows
      {"\x1bOP\x1b[11~\x1b[24~\x1b[1;2P\x1b[15;5~\x1b[21;3~", {0x13B, 0x13B, 0x186, 0x154, 0x162, 0x171}},
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[H\x1b[4~\x1b[1;5H", {0x152, 0x153, 0x149, 0x151, 0x147, 0x14F, 0x177}},
      {"\x1bx\x1bX\x1b" "1\x1b" "0\x1b\x7f", {0x12D, 0x12D, 0x178, 0x181, 0x10E}},  // Alt combinations
      {"\x1b[Z\x1b[27;5;13~\x1b[13;5u\r\n\t", {0x10F, 10, 10, 13, 10, 9}},
      {"\x1b[[B", {0x13C}},                  // the Linux console's F2
      {"\x1b[<0;3;4M\x1b[200~a", {'a'}},     // mouse reports and unknown keys are dropped
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.bytes), c.keys) << c.bytes + 1;
}

TEST(KeyDecoder, LoneEscAfterAPause) {
  EXPECT_EQ(Decode("\x1b|x"), (std::vector<KeyCode>{27, 'x'}));
  EXPECT_EQ(Decode("\x1b"), (std::vector<KeyCode>{27}));
  // Esc Esc: the first alone, the second starts the next key.
  EXPECT_EQ(Decode("\x1b\x1b[A"), (std::vector<KeyCode>{27, 0x148}));
  // A sequence cut by a pause is dropped; Esc [ alone is Alt+[.
  EXPECT_EQ(Decode("\x1b[1;|z\x1b[|"), (std::vector<KeyCode>{'z', 0x11A}));
}

TEST(KeyDecoder, EraseCharacterIsBackspace) {
  EXPECT_EQ(Decode("\x7f\x08"), (std::vector<KeyCode>{8, 127}));
  EXPECT_EQ(Decode("\x7f\x08", 0x08), (std::vector<KeyCode>{127, 8}));
}

TEST(KeyDecoder, Utf8CharactersBecomeCodePageCharacters) {
  ASSERT_TRUE(platform::SetActiveCodePage(437));
  // e acute is 0x82 in code page 437; a character it lacks is no key.
  EXPECT_EQ(Decode("\xc3\xa9" "\xe2\x82\xac" "a"), (std::vector<KeyCode>{0x82, 'a'}));
}

}  // namespace
}  // namespace qora

namespace qora {
namespace {
TEST(KeyDecoder, CursorReportKeepsTheKeysAroundIt) {
  KeyDecoder d(0x7F, true);
  FakeTerminal term("ab\x1b[5;12R");
  KeyDecoder::Source src = [&term](int t) { return term(t); };
  int row = -1, col = -1;
  EXPECT_TRUE(d.CursorReport(src, 100, row, col));
  EXPECT_EQ(row, 4);
  EXPECT_EQ(col, 11);
  EXPECT_EQ(d.Next(src), 'a');
  EXPECT_EQ(d.Next(src), 'b');
  FakeTerminal none("x");
  KeyDecoder::Source src2 = [&none](int t) { return none(t); };
  EXPECT_FALSE(d.CursorReport(src2, 10, row, col));  // no answer: the key stays
  EXPECT_EQ(d.Next(src2), 'x');
}
TEST(KeyDecoder, PasteMarksAndUtf8Text) {
  KeyDecoder d(0x7F, true);
  FakeTerminal term("\x1b[200~\xc3\xa9\x1b[201~");
  KeyDecoder::Source src = [&term](int t) { return term(t); };
  std::string text;
  EXPECT_EQ(d.Next(src, &text), KEY_TEXT);
  EXPECT_EQ(text, "\xc3\xa9");
  EXPECT_TRUE(d.InPaste());
  EXPECT_EQ(d.Next(src, &text), -1);
  EXPECT_FALSE(d.InPaste());
}
}  // namespace
}  // namespace qora
