// LIST's text machinery: the sliding buffer over files and pipes (a tiny
// buffer makes every walk slide), display lines, searching and the printer
// copy.
#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

#include "console/listview.h"
#include "platform/codepage.h"
#include "platform/io.h"
#include "tests/unit/temp_dir.h"

namespace qora {
namespace {

using platform::ScreenCell;

class ListView : public ::testing::Test {
 protected:
  // A buffer of `size` bytes over a file holding `bytes`.
  ListBuffer& OpenFile(std::string_view bytes, size_t size = 64) {
    uint32_t error = 0;
    file_ = platform::FileHandle(platform::OpenFile(dir_.Write("f.txt", bytes), platform::OPEN_READ, error));
    EXPECT_TRUE(file_.IsOpen());
    buf_ = std::make_unique<ListBuffer>(size);
    buf_->Open(file_.Get(), false);
    return *buf_;
  }
  // The same over a pipe fed by a thread.
  ListBuffer& OpenPipe(std::string bytes, size_t size = 64) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    file_ = platform::FileHandle(fds[0]);
    writer_ = std::thread([w = fds[1], bytes] {
      platform::WriteBytes(w, bytes);
      ::close(w);
    });
    buf_ = std::make_unique<ListBuffer>(size);
    buf_->Open(file_.Get(), true);
    return *buf_;
  }
  void TearDown() override {
    if (writer_.joinable()) writer_.join();
  }

  testing::TempDir dir_;
  platform::FileHandle file_;
  std::unique_ptr<ListBuffer> buf_;
  std::thread writer_;
};

std::string Numbered(int lines) {
  std::string s;
  for (int i = 1; i <= lines; ++i) s += "line " + std::to_string(i) + "\n";
  return s;
}

std::vector<uint64_t> StartsOf(std::string_view text) {
  std::vector<uint64_t> starts{0};
  for (size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '\n') starts.push_back(i + 1);
  return starts;
}

// The cells as text: glyphs in UTF-8, the right halves of wide ones left out.
std::string Shown(const std::vector<ScreenCell>& cells) {
  std::string s;
  for (const auto& c : cells)
    if (c.ch) platform::AppendUtf8(s, c.ch);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST_F(ListView, FileLinesForwardAndBackAcrossSlides) {
  const std::string text = Numbered(300);
  ListBuffer& buf = OpenFile(text);
  ListLayout layout;
  std::vector<uint64_t> forward;
  for (std::optional<uint64_t> p = 0; p && buf.At(*p) >= 0; p = ScanLine(buf, *p, layout)) forward.push_back(*p);
  EXPECT_EQ(forward, StartsOf(text));
  EXPECT_EQ(buf.ToEnd(), text.size());
  EXPECT_EQ(buf.Size(), text.size());
  std::vector<uint64_t> back{LineStartOf(buf, text.size() - 1, layout)};
  while (auto prev = PrevLine(buf, back.back(), layout)) back.push_back(*prev);
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(back, forward);
  // A far jump back and the shown text there.
  std::vector<ScreenCell> cells;
  EXPECT_EQ(ScanLine(buf, forward[9], layout, &cells), forward[10]);
  EXPECT_EQ(Shown(cells), "line 10");
}

TEST_F(ListView, PipeReachesBackOnlyAsFarAsTheBuffer) {
  const std::string text = Numbered(300);
  ListBuffer& buf = OpenPipe(text);
  ListLayout layout;
  uint64_t p = 0;
  int lines = 0;
  while (buf.At(p) >= 0) {
    p = *ScanLine(buf, p, layout);
    ++lines;
  }
  EXPECT_EQ(lines, 300);
  EXPECT_EQ(buf.ToEnd(), text.size());
  EXPECT_GT(buf.Start(), 0u);
  EXPECT_EQ(buf.At(0), -1);
  // Back from the end until the buffer's start, then nothing.
  uint64_t top = LineStartOf(buf, text.size() - 1, layout);
  int back = 0;
  while (auto prev = PrevLine(buf, top, layout)) {
    top = *prev;
    ++back;
  }
  EXPECT_GT(back, 2);
  EXPECT_LT(back, 20);
  EXPECT_GE(top, buf.Start());
}

TEST_F(ListView, PipeFillsTheWholeBufferOverShortReads) {
  // A pipe hands over at most its own buffer per read.
  const std::string text = Numbered(40000);
  ListBuffer& buf = OpenPipe(text, ListBuffer::kSize);
  EXPECT_EQ(buf.Size(), ListBuffer::kSize);
  EXPECT_EQ(buf.At(ListBuffer::kSize - 1), text[ListBuffer::kSize - 1]);
  EXPECT_EQ(buf.Start(), 0u);
  EXPECT_EQ(buf.ToEnd(), text.size());
}

TEST_F(ListView, DisplayLines) {
  struct Case {
    const char* text;
    int hOffset, lineWidth, cols;
    const char* shown;
    uint64_t next;
  } cases[] = {
      {"a\tb\n", 0, 512, 80, "a       b", 4},
      {"0123456789abcdef\n", 8, 512, 80, "89abcdef", 17},
      {"caf\xC3\xA9 ok\n", 0, 512, 80, "caf\xC3\xA9 ok", 9},
      // Wide characters are never cut: one that straddles an edge is blank.
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\n", 0, 512, 80, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 10},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\n", 1, 512, 80, " \xE6\x9C\xAC\xE8\xAA\x9E", 10},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\n", 0, 512, 5, "\xE6\x97\xA5\xE6\x9C\xAC", 10},
      // Wrapping: a line breaks at the width; a wide character moves whole.
      {"abcdefghij\n", 0, 4, 4, "abcd", 4},
      {"abcd\nxy", 0, 4, 4, "abcd", 5},
      {"abc\xE6\x97\xA5z", 0, 4, 4, "abc", 3},
      // Line ends: CR LF, a lone CR, the end of the data.
      {"ab\r\ncd", 0, 512, 80, "ab", 4},
      {"ab\rcd", 0, 512, 80, "ab", 3},
      {"ab", 0, 512, 80, "ab", 2},
      // Bytes that are not UTF-8 and control codes are code-page glyphs.
      {"\xB3\x01\n", 0, 512, 80, "\xE2\x94\x82\xE2\x98\xBA", 3},
  };
  for (const auto& c : cases) {
    ListBuffer& buf = OpenFile(c.text);
    ListLayout layout{c.hOffset, c.lineWidth, c.cols};
    std::vector<ScreenCell> cells;
    auto next = ScanLine(buf, 0, layout, &cells);
    ASSERT_TRUE(next) << c.text;
    EXPECT_EQ(*next, c.next) << c.text;
    EXPECT_EQ(cells.size(), static_cast<size_t>(c.cols)) << c.text;
    EXPECT_EQ(Shown(cells), c.shown) << c.text;
  }
}

TEST_F(ListView, HibitStripsBitSeven) {
  ListBuffer& buf = OpenFile("\xC1\xE2\x8A" "c");
  buf.SetHibit(true);
  std::vector<ScreenCell> cells;
  EXPECT_EQ(ScanLine(buf, 0, ListLayout{}, &cells), 3u);  // 0x8A becomes a line feed
  EXPECT_EQ(Shown(cells), "Ab");
}

TEST_F(ListView, WrappedLinesGoBackSegmentBySegment) {
  ListBuffer& buf = OpenFile("abcdefghij\nxy\n");
  ListLayout layout{0, 4, 4};
  EXPECT_EQ(PrevLine(buf, 11, layout), 8u);
  EXPECT_EQ(PrevLine(buf, 8, layout), 4u);
  EXPECT_EQ(PrevLine(buf, 4, layout), 0u);
  EXPECT_EQ(PrevLine(buf, 0, layout), std::nullopt);
  EXPECT_EQ(LineStartOf(buf, 6, layout), 4u);
}

TEST_F(ListView, SearchIgnoresCaseAndFindsTheNextOne) {
  const std::string text = Numbered(40) + "the CAF\xC3\x89 here\n" + Numbered(5) + "aacafé again\n";
  ListBuffer& buf = OpenFile(text);
  auto first = SearchText(buf, 0, "caf\xC3\xA9");
  ASSERT_TRUE(first);
  EXPECT_EQ(text.substr(*first - 4, 5), "CAF\xC3\x89");
  auto second = SearchText(buf, *first + 1, "CAFÉ");
  ASSERT_TRUE(second);
  EXPECT_EQ(text.substr(*second - 6, 7), "aacaf\xC3\xA9");
  // A partial match starts again one character later ("aacafé" holds "acafé").
  EXPECT_TRUE(SearchText(buf, *first + 1, "acaf\xC3\xA9"));
  EXPECT_FALSE(SearchText(buf, *second, "caf\xC3\xA9"));
  EXPECT_FALSE(SearchText(buf, 0, ""));
  EXPECT_FALSE(SearchText(buf, 0, "line 41"));
}

TEST_F(ListView, PrinterCopy) {
  auto copy = [&](std::string_view text, bool wrap, int width, int stopAfter = -1) {
    ListBuffer& buf = OpenFile(text, 8192);
    std::string out;
    int pieces = 0;
    CopyText(buf, 0, ListLayout{0, width, width}, wrap,
             [&](std::string_view p) {
               out += p;
               return true;
             },
             [&] { return ++pieces == stopAfter; });
    return out;
  };
  EXPECT_EQ(copy("a\nb\r\nc\rd", false, 512), "a\r\nb\r\nc\rd");
  EXPECT_EQ(copy("abcdefg\n", true, 4), "abcd\r\nefg\r\n");
  EXPECT_EQ(copy("abcdefg\n", false, 4), "abcdefg\r\n");
  // A key waiting stops the copy between pieces.
  EXPECT_EQ(copy(std::string(10000, 'x'), false, 512, 1).size(), 4096u);
}

}  // namespace
}  // namespace qora
