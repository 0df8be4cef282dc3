// The line editor against a terminal emulator (libvterm): after every key the
// screen must show exactly the prompt and the buffer, wrapped as a terminal
// wraps them, with the cursor on a character of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "console/editline.h"
#include "console/keys.h"
#include "core/config.h"
#include "core/seams.h"
#include "lists/history.h"
#include "platform/codepage.h"
#include "platform/text.h"

#ifdef QORA_HAVE_VTERM
#include <vterm.h>

namespace qora {
namespace {

struct Key {
  KeyCode code;
  std::string text;
};

// "abc" typed: ASCII as key codes, other characters as KEY_TEXT.
std::vector<Key> Typed(std::string_view s) {
  std::vector<Key> keys;
  for (size_t i = 0; i < s.size();) {
    size_t n = platform::CharLength(s, i);
    if (n == 1) keys.push_back(Key{static_cast<unsigned char>(s[i]), {}});
    else keys.push_back(Key{KEY_TEXT, std::string(s.substr(i, n))});
    i += n;
  }
  return keys;
}

class Screen {
 public:
  Screen(int rows, int cols) : rows_(rows), cols_(cols) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Screen() { vterm_free(vt_); }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  void Write(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  std::string Row(int r) const {
    std::string text;
    for (int c = 0; c < cols_; ++c) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
      if (cell.chars[0] == 0) text += ' ';
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) platform::AppendUtf8(text, cell.chars[i]);
      if (cell.width == 2) ++c;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  std::string All() const {
    std::string all;
    for (int r = 0; r < rows_; ++r) all += Row(r) + "\n";
    return all;
  }
  void Cursor(int& row, int& col) const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    row = pos.row;
    col = pos.col;
  }
  int Rows() const { return rows_; }
  int Cols() const { return cols_; }

 private:
  int rows_, cols_;
  VTerm* vt_;
  VTermScreen* screen_;
};

// The editor's terminal: keys from a list, output into the emulator. Before
// each key it checks the screen against the buffer being edited.
class TestTerminal : public EditTerminal {
 public:
  TestTerminal(Screen& screen, std::string_view prompt, const std::string& buffer)
      : screen_(screen), prompt_(prompt), buffer_(buffer) {
    screen_.Write(prompt);
    int r;
    screen_.Cursor(r, promptRow_);
    promptRow_ = r;
  }
  std::deque<Key> keys;
  std::string written;  // everything the editor wrote
  int beeps = 0;
  int shape = -1;
  bool check = true;

  KeyCode ReadKey(std::string& text, bool& pasted) override {
    pasted = false;
    if (check) Check();
    if (keys.empty()) return -1;
    Key k = keys.front();
    keys.pop_front();
    text = k.text;
    return k.code;
  }
  void Write(std::string_view bytes) override {
    written += bytes;
    // The terminal driver's output mode makes a line feed CR LF.
    std::string out;
    for (char c : bytes) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    screen_.Write(out);
  }
  int Columns() override { return screen_.Cols(); }
  int StartColumn() override {
    int r, c;
    screen_.Cursor(r, c);
    return c;
  }
  void Beep() override { ++beeps; }
  void SetCursorShape(int toggled) override { shape = toggled; }

  // The rows from the prompt's on show the prompt and the buffer as a
  // terminal shows them when they are simply written out.
  void Check() {
    Screen reference(screen_.Rows(), screen_.Cols());
    for (int r = 0; r < promptRow_; ++r) reference.Write("\r\n");
    reference.Write(prompt_);
    // A mark that begins the line is shown on a blank of its own.
    bool leadingMark = !buffer_.empty() && platform::CharWidth(buffer_, 0) == 0;
    if (leadingMark) reference.Write(" ");
    // Control characters are shown as the code page's glyphs.
    std::string shown;
    for (char ch : buffer_) {
      if (static_cast<unsigned char>(ch) < 32) platform::AppendUtf8(shown, platform::CodePageGlyph(static_cast<unsigned char>(ch)));
      else shown += ch;
    }
    reference.Write(shown);
    for (int r = promptRow_; r < screen_.Rows(); ++r)
      ASSERT_EQ(screen_.Row(r), reference.Row(r)) << "row " << r << " for [" << buffer_ << "]\n" << screen_.All();
    // The cursor stands where some character of the line begins, or at its end.
    int row, col;
    screen_.Cursor(row, col);
    bool found = false;
    int width = static_cast<int>(platform::DisplayWidth(prompt_));
    int r = promptRow_, c = width;
    for (size_t i = 0;; i += platform::CharLength(buffer_, i)) {
      int w = i < buffer_.size() ? platform::CharWidth(buffer_, i) : 0;
      if (i == 0 && leadingMark) w = 1;
      if (w == 2 && c + 2 > screen_.Cols()) ++r, c = 0;
      if (r == row && c == col) found = true;
      if (i >= buffer_.size()) break;
      c += w;
      if (c >= screen_.Cols()) ++r, c = 0;
    }
    ASSERT_TRUE(found) << "cursor at " << row << "," << col << " for [" << buffer_ << "]";
  }

 private:
  Screen& screen_;
  std::string prompt_;
  const std::string& buffer_;
  int promptRow_ = 0;
};

long Edit(TestTerminal& t, std::string& buffer, const std::vector<Key>& keys, size_t capacity = 511,
          uint32_t flags = 0) {
  t.keys.assign(keys.begin(), keys.end());
  return EditLine(t, buffer, capacity, flags);
}

// One edit on a fresh screen: the finished line (or "<none>").
struct Result {
  std::string line;
  long length;
  int beeps;
  int shape;
};
Result EditOnce(const std::vector<Key>& keys, size_t capacity = 511, uint32_t flags = 0, int cols = 80,
                std::string_view prompt = "> ") {
  Screen screen(25, cols);
  std::string buffer;
  TestTerminal t(screen, prompt, buffer);
  long n = Edit(t, buffer, keys, capacity, flags);
  return Result{n < 0 ? "<none>" : buffer, n, t.beeps, t.shape};
}

std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::vector<Key> K(std::initializer_list<KeyCode> codes) {
  std::vector<Key> keys;
  for (KeyCode c : codes) keys.push_back(Key{c, {}});
  return keys;
}

TEST(EditLine, RandomEditingKeepsTheScreenEqualToTheBuffer) {
  const KeyCode actions[] = {KEY_LEFT, KEY_RIGHT, KEY_HOME, KEY_END, 8, KEY_DEL, KEY_CTRL_LEFT, KEY_CTRL_RIGHT,
                             KEY_INS, 0x0C, 0x12, KEY_CTRL_HOME, KEY_CTRL_END};
  const char* texts[] = {"a", "b", " ", "-", "é", "日", "本", "x", "y", "z", "e\xcc\x81", "."};
  std::mt19937 rng(12345);
  for (int round = 0; round < 40; ++round) {
    Screen screen(30, 13 + round % 7);
    std::string buffer;
    TestTerminal t(screen, round % 3 ? "[c:\\]" : "", buffer);
    std::vector<Key> keys;
    for (int i = 0; i < 150; ++i) {
      if (rng() % 3) keys = keys + Typed(texts[rng() % std::size(texts)]);
      else keys.push_back(Key{actions[rng() % std::size(actions)], {}});
    }
    Edit(t, buffer, keys, 120);
    if (HasFatalFailure()) return;
  }
}

TEST(EditLine, LongLineWrapsAndMovesAcrossRows) {
  Screen screen(25, 80);
  std::string buffer;
  TestTerminal t(screen, "[c:\\]", buffer);
  std::string line;
  for (int i = 0; i < 60; ++i) line += "word ";
  EXPECT_EQ(Edit(t, buffer, Typed(line) + K({KEY_HOME, KEY_END, KEY_CTRL_LEFT, KEY_CTRL_LEFT, 8, KEY_HOME,
                                               KEY_CTRL_RIGHT, KEY_CTRL_RIGHT, 8, KEY_END, 13})),
            298);
  EXPECT_EQ(buffer.substr(0, 12), "word wordwor");
}

TEST(EditLine, TypingAtTheEndWritesOnlyTheCharacter) {
  Screen screen(25, 80);
  std::string buffer;
  TestTerminal t(screen, "[c:\\]", buffer);
  t.keys.assign({Key{'a', {}}});
  t.check = false;
  Edit(t, buffer, Typed("abc"));
  size_t before = t.written.size();
  Edit(t, buffer, Typed("x"), 511, EDIT_KEEP_TEXT);
  EXPECT_LE(t.written.size() - before, 16u);
}

TEST(EditLine, OverstrikeInsertAndCapacity) {
  uint8_t mode = Config().EditMode;
  Config().EditMode = 0;  // overstrike
  Result r = EditOnce(Typed("abcd") + K({KEY_HOME}) + Typed("XY") + K({KEY_INS}) + Typed("é") + K({13}));
  EXPECT_EQ(r.line, "XYécd");
  EXPECT_EQ(r.length, 6);  // bytes
  EXPECT_EQ(r.shape, 0);   // back to the shape of the next line's start
  Config().EditMode = 1;
  // The capacity counts bytes: é takes two of the four.
  r = EditOnce(Typed("abéc") + K({13}), 4);
  EXPECT_EQ(r.line, "abé");
  EXPECT_EQ(r.beeps, 1);
  EXPECT_EQ(EditOnce(Typed("ab") + K({KEY_HOME}) + Typed("é") + K({13}), 3).line, "ab");
  Config().EditMode = mode;
}

TEST(EditLine, UnicodeMovesByCharacter) {
  // Left over é and over 日 each move one character; Backspace takes the whole character.
  EXPECT_EQ(EditOnce(Typed("café日本x") + K({KEY_LEFT, KEY_LEFT, KEY_LEFT, 8, 13}), 511, 0, 20).line, "caf日本x");
  // A wide character that does not fit the row goes to the next one.
  Screen screen(25, 20);
  std::string buffer;
  TestTerminal t(screen, "", buffer);
  Edit(t, buffer, Typed("0123456789012345678日") + K({KEY_HOME, 13}));
  EXPECT_EQ(screen.Row(1), "日");
}

TEST(EditLine, WordRule) {
  // Ctrl+L from the end deletes "txt", then "." by the punctuation rule.
  EXPECT_EQ(EditOnce(Typed("copy a.txt  b") + K({KEY_CTRL_LEFT, KEY_CTRL_LEFT, 0x0C, 13})).line, "copy txt  b");
  EXPECT_EQ(EditOnce(Typed("one two three") + K({KEY_HOME, 0x12, 13})).line, "two three");
  EXPECT_EQ(EditOnce(Typed("a b") + K({KEY_HOME, 8, KEY_END, KEY_DEL, 10})).line, "a b");  // nothing at the ends
}

TEST(EditLine, UnboundKeysAndCommandEscape) {
  // No alias list here: an unbound Ctrl key is typed as a character.
  EXPECT_EQ(EditOnce(K({1, 13})).line, "\x01");
  // Command escape: the next key literally; an extended key is refused.
  EXPECT_EQ(EditOnce(K({0xFF, 8, 13})).line, "\x08");
  EXPECT_EQ(EditOnce(K({0xFF, KEY_UP, 13})).beeps, 1);
  // History keys outside a command line only beep.
  EXPECT_EQ(EditOnce(K({KEY_UP, KEY_PGUP, 0x143, 13})).beeps, 3);
}

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearHistory();
    RecallPosition().Clear();
    for (const char* l : {"dir one", "echo a", "DIR two", "type x", "dir three"}) AddHistory(l);
  }
  void TearDown() override {
    ClearHistory();
    RecallPosition().Clear();
  }
  std::string Line(std::vector<Key> keys) {
    Screen screen(25, 80);
    std::string buffer;
    TestTerminal t(screen, "", buffer);
    t.keys.assign(keys.begin(), keys.end());
    long n = EditLine(t, buffer, 511, EDIT_COMMAND_LINE);
    beeps = t.beeps;
    return n < 0 ? "<none>" : buffer;
  }
  int beeps = 0;
};

TEST_F(HistoryTest, PrefixRecallWrapsBothWays) {
  EXPECT_EQ(Line(Typed("di") + K({KEY_UP, 13})), "dir three");
  EXPECT_EQ(Line(Typed("di") + K({KEY_UP, KEY_UP, 13})), "DIR two");
  EXPECT_EQ(Line(Typed("di") + K({KEY_UP, KEY_UP, KEY_UP, KEY_UP, 13})), "dir three");  // wraps to the newest
  EXPECT_EQ(Line(Typed("di") + K({KEY_DOWN, 13})), "dir one");                            // from none: the oldest
  EXPECT_EQ(Line(Typed("di") + K({KEY_UP, KEY_DOWN, 13})), "dir one");                    // newest wraps to oldest
  EXPECT_EQ(Line(K({KEY_UP, 13})), "dir one");  // the line just run is where recall starts
  EXPECT_EQ(Line(Typed("zz") + K({KEY_UP, 13})), "zz");
  EXPECT_EQ(beeps, 1);
}

TEST_F(HistoryTest, RecalledLineRunUnchangedIsWhereTheNextRecallStarts) {
  EXPECT_EQ(Line(K({KEY_UP, KEY_UP, KEY_UP, 13})), "DIR two");
  EXPECT_TRUE(RecallPosition().unchanged);
  AddHistory("DIR two");  // skipped: it came from the history
  EXPECT_EQ(Line(K({KEY_UP, 13})), "DIR two");
  EXPECT_EQ(Line(K({KEY_UP, KEY_UP, 13})), "echo a");
  // An edited line clears the position and is stored.
  EXPECT_EQ(Line(K({KEY_UP}) + Typed("!") + K({13})), "echo a!");
  EXPECT_FALSE(RecallPosition().Set());
}

TEST_F(HistoryTest, DelHistoryDeletesTheRecalledEntry) {
  EXPECT_EQ(Line(K({4, 13})), "");  // an empty line only beeps
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(Line(Typed("dir") + K({KEY_UP, 4, 13})), "DIR two");
  EXPECT_EQ(Line(Typed("dir") + K({KEY_UP, KEY_UP, 13})), "dir one");  // only two left
  std::string all;
  for (const char* e = NextHistoryEntry(nullptr); *e;) {
    all += std::string(e) + ";";
    e = NextHistoryEntry(e);
    if (e == NextHistoryEntry(nullptr)) break;
  }
  EXPECT_EQ(all, "dir one;echo a;DIR two;type x;");
}

TEST_F(HistoryTest, SaveEndAndF3) {
  EXPECT_EQ(Line(Typed("saved") + K({0x0B, 13})), "");
  EXPECT_STREQ(PrevHistoryEntry(nullptr), "saved");
  EXPECT_EQ(Line(Typed("xx") + K({5, 13})), "saved");            // EndHistory: the newest
  EXPECT_EQ(Line(Typed("sa") + K({0x13D, 13})), "saved");         // F3: the rest of the newest
  EXPECT_EQ(Line(Typed("saved more") + K({0x13D, 13})), "saved more");
}

TEST(EditLine, Completion) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("qora-complete-" + std::to_string(::getpid()));
  fs::create_directories(dir / "utdir");
  for (const char* f : {"utb.txt", "uta.txt", "ut c.txt", "utrun.exe", "utz.qzx", "other"}) std::ofstream(dir / f) << "x";
  std::string base = "c:" + dir.string();
  for (char& c : base)
    if (c == '/') c = '\\';
  auto run = [&](std::string typed, std::vector<Key> keys) {
    return EditOnce(Typed(typed) + keys + K({13}), 511, EDIT_COMMAND_LINE, 120, "").line;
  };
  std::string ut = base + "\\ut";
  // Name order; a name with a blank is quoted; Shift+Tab goes back.
  EXPECT_EQ(run("dir " + ut, K({0x143})), "dir \"" + ut + " c.txt\"");
  EXPECT_EQ(run("dir " + ut, K({0x143, 0x143})), "dir " + ut + "a.txt");
  EXPECT_EQ(run("dir " + ut, K({0x143, 0x143, 0x143, 0x142})), "dir " + ut + "a.txt");
  // The first word: directories with a backslash, and programs only.
  EXPECT_EQ(run(ut, K({0x143})), ut + "dir\\");
  EXPECT_EQ(run(ut, K({0x143, 0x143})), ut + "run.exe");
  EXPECT_EQ(run(ut, K({0x143, 0x143, 0x143})), ut + "run.exe");
  // An extension with an executable-extension variable is a program too.
  SetEnvironmentValue(".qzx", "c:\\bin\\prog");
  EXPECT_EQ(run(ut, K({0x143, 0x143, 0x143})), ut + "z.qzx");
  RemoveEnvironmentValue(".qzx");
  // AddFile adds the next match after the word.
  EXPECT_EQ(run("copy " + ut, K({0x144, 0x144, 0x144})), "copy \"" + ut + " c.txt\" " + ut + "a.txt " + ut + "b.txt");
  // An include list completes its later part in the first part's directory.
  EXPECT_EQ(run("dir " + ut + "a.txt;utb", K({0x143})), "dir " + ut + "a.txt;utb.txt");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qora

#endif  // QORA_HAVE_VTERM
