#include "console/editline.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <vector>

#include "console/keys.h"
#include "console/popup.h"
#include "console/screen.h"
#include "core/commands.h"
#include "core/config.h"
#include "core/seams.h"
#include "core/shell.h"
#include "core/syntax.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/io.h"
#include "platform/signals.h"
#include "platform/text.h"

namespace qora {

using platform::CharLength;
using platform::CharWidth;
using platform::PrevCharStart;

namespace {

// The action codes the editor acts on: TranslateKey gives each directive's
// action as its default key.
constexpr KeyCode K_BACKSPACE = 8, K_CTRL_ENTER = 10, K_ENTER = 13, K_ESC = 27;
constexpr KeyCode K_DEL_HISTORY = 4, K_END_HISTORY = 5, K_SAVE_HISTORY = 0x0B;
constexpr KeyCode K_DEL_WORD_LEFT = 0x0C, K_DEL_WORD_RIGHT = 0x12, K_COMMAND_ESCAPE = 0xFF;
constexpr KeyCode K_F3 = 0x13D, K_PREV_FILE = 0x142, K_NEXT_FILE = 0x143, K_ADD_FILE = 0x144;
constexpr KeyCode KEY_NORMAL_BIT = 0x8000;
constexpr size_t kMaxPattern = 262;
// More steps than the largest history list has entries.
constexpr int kMaxHistorySteps = 8192;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// The C locale's punctuation class; characters beyond ASCII are letters here.
bool IsPunct(char c) { return static_cast<unsigned char>(c) < 0x80 && std::ispunct(static_cast<unsigned char>(c)); }

// Where a character (or the end) of the line stands on the screen: rows
// counted from the row the editor started on.
struct Place {
  int row = 0, col = 0;
  bool operator==(const Place&) const = default;
  bool Before(const Place& o) const { return row < o.row || (row == o.row && col < o.col); }
};

// The line laid out on the screen: each character's place and cells, and
// the end. A wide character that does not fit the row goes to the next one
// (the terminal leaves the last cell empty: `filler`).
struct Layout {
  struct Char {
    size_t at, length;
    Place place;
    int width;
    bool filler;
    Place after;   // where the next character would go
    bool wrapDue;  // this character filled its row
  };
  std::vector<Char> chars;
  Place end;

  void Build(std::string_view text, int start, int cols) {
    chars.clear();
    Extend(text, start, cols);
  }
  // Lays out the text from the end of the characters already laid out.
  void Extend(std::string_view text, int start, int cols) {
    int row = start / cols, col = start % cols;
    // A filled row wraps only when something with a width follows: a
    // combining mark still joins the character before it.
    bool wrapDue = false;
    size_t i = 0;
    if (!chars.empty()) {
      const Char& last = chars.back();
      row = last.after.row;
      col = last.after.col;
      wrapDue = last.wrapDue;
      i = last.at + last.length;
    }
    for (; i < text.size();) {
      size_t n = CharLength(text, i);
      unsigned char b = static_cast<unsigned char>(text[i]);
      int w = b == '\t' ? 8 : b < 32 || b == 127 ? 1 : CharWidth(text, i);
      // A mark with no character before it gets a blank of its own to join.
      if (w == 0 && i == 0) w = 1;
      if (w == 0) {
        chars.push_back(Char{i, n, wrapDue ? Place{row + 1, 0} : Place{row, col}, 0, false, Place{row, col}, wrapDue});
        i += n;
        continue;
      }
      if (wrapDue) {
        ++row;
        col = 0;
        wrapDue = false;
      }
      if (b == '\t') w = std::min(8 - col % 8, cols - col);
      bool filler = false;
      if (w == 2 && col + 2 > cols && cols > 1) {
        ++row;
        col = 0;
        filler = true;
      }
      Place place{row, col};
      col += w;
      wrapDue = col >= cols;
      chars.push_back(Char{i, n, place, w, filler, Place{row, col}, wrapDue});
      i += n;
    }
    end = wrapDue ? Place{row + 1, 0} : Place{row, col};
  }
  // The place of the character at byte `at` (the end when at the end).
  Place PlaceOf(size_t at) const {
    auto it = std::lower_bound(chars.begin(), chars.end(), at, [](const Char& c, size_t v) { return c.at < v; });
    return it == chars.end() ? end : it->place;
  }
};

// What a character is drawn as: the shell's glyphs for control codes and
// bytes that are not UTF-8.
void Render(std::string& out, std::string_view text, const Layout::Char& c) {
  if (c.filler) out += ' ';
  if (c.at == 0 && c.width == 1 && CharWidth(text, 0) == 0) out += ' ';
  unsigned char b = static_cast<unsigned char>(text[c.at]);
  if (b == '\t') {
    out.append(static_cast<size_t>(c.width), ' ');
  } else if (b < 32 || b == 127 || (b >= 0x80 && c.length == 1)) {
    if (platform::TerminalIsUtf8()) platform::AppendUtf8(out, platform::CodePageGlyph(b));
    else out += b < 32 || b == 127 ? '?' : static_cast<char>(b);
  } else {
    out.append(text.substr(c.at, c.length));
  }
}

// The console as the editor's terminal.
class ConsoleTerminal : public EditTerminal {
 public:
  explicit ConsoleTerminal(uint32_t flags) : flags_(flags & EDIT_FROM_KEYBOARD) {}
  KeyCode ReadKey(std::string& text, bool& pasted) override {
    FlushStdout();
    return ReadEditKey(flags_, text, pasted);
  }
  void Write(std::string_view bytes) override { WriteText(bytes); }
  int Columns() override { return ScreenColumns(); }
  int StartColumn() override {
    int row = 0, col = 0;
    if (platform::ConsoleReadable()) GetCursor(row, col);
    else AskCursorPosition(row, col);
    return col;
  }
  void Beep() override { ErrorBeep(); }
  void SetCursorShape(int toggled) override { qora::SetCursorShape(toggled); }
  void Begin() override {
    hold_.emplace(flags_ != 0);
    watch_.emplace();
    BracketPaste(true);
  }
  void End() override {
    BracketPaste(false);
    watch_.reset();
    hold_.reset();
  }

 private:
  uint32_t flags_;
  std::optional<KeyboardHold> hold_;
  std::optional<platform::WindowSizeWatch> watch_;
};

// A line that ended with a pasted CR: a pasted LF right after it is the
// same line end.
bool g_pastedCR = false;

class LineEditor {
 public:
  LineEditor(EditTerminal& term, std::string& buffer, size_t capacity, uint32_t flags)
      : term_(term), buf_(buffer), capacity_(capacity), flags_(flags) {}

  long Run();

 private:
  bool CommandLine() const { return flags_ & EDIT_COMMAND_LINE; }
  // The next key: from a key alias being typed, or the keyboard; translated.
  KeyCode NextKey();
  // Acts on a key; true when the line is finished.
  bool Act(KeyCode key);
  void Beep() { term_.Beep(); }

  // Editing.
  bool Insert(std::string_view text);
  void Erase(size_t from, size_t to);
  void SetLine(std::string_view text);
  size_t Next(size_t pos) const { return std::min(buf_.size(), pos + CharLength(buf_, pos)); }
  size_t Prev(size_t pos) const { return PrevCharStart(buf_, pos); }
  size_t WordLeft(size_t pos) const;
  size_t WordRight(size_t pos) const;
  bool KeyAlias(KeyCode key);

  // Command-line actions; each returns the key that ended it (0: none).
  KeyCode Recall(KeyCode key);
  KeyCode Complete(KeyCode key);
  bool HistoryWindow();
  bool DirectoryWindow();
  void RecallNewestTail();

  // The screen.
  void Update();
  void MoveTo(Place p);
  void WriteRun(const Layout& layout, size_t from, size_t to);
  void Resize();
  void Flush() {
    if (!out_.empty()) term_.Write(out_);
    out_.clear();
  }

  EditTerminal& term_;
  std::string& buf_;
  size_t capacity_;
  uint32_t flags_;
  size_t cursor_ = 0;
  bool insert_ = true;
  int toggled_ = 0;
  std::string pending_;     // the rest of a key alias being typed
  bool fromPending_ = false;
  bool pasted_ = false;
  std::string text_;        // a KEY_TEXT key's bytes

  int cols_ = 80, start_ = 0;
  std::string shown_;
  Layout shownLayout_;
  int row_ = 0, col_ = 0;   // the terminal's cursor
  bool wrapPending_ = false;
  std::string out_;
};

KeyCode LineEditor::NextKey() {
  text_.clear();
  fromPending_ = false;
  if (!pending_.empty()) {
    fromPending_ = true;
    pasted_ = false;
    size_t n = CharLength(pending_, 0);
    if (n > 1) {
      text_ = pending_.substr(0, n);
      pending_.erase(0, n);
      return KEY_TEXT;
    }
    KeyCode key = TranslateKey(static_cast<unsigned char>(pending_[0]), KEYCTX_EDITOR);
    if (key == static_cast<unsigned char>(EscapeChar()) && pending_.size() > 1) {
      pending_[0] = EscapeChar();
      ProcessEscape(pending_, 0);
      key = static_cast<unsigned char>(pending_[0]);
    }
    pending_.erase(0, 1);
    return key;
  }
  Flush();
  KeyCode key = term_.ReadKey(text_, pasted_);
  if (key < 0 || key == KEY_TEXT || key == KEY_RESIZE || pasted_) return key;
  return TranslateKey(key, KEYCTX_EDITOR);
}

long LineEditor::Run() {
  insert_ = Config().EditMode == 1;
  if (!(flags_ & EDIT_KEEP_TEXT)) buf_.clear();
  if (buf_.size() > capacity_) buf_.resize(platform::CharStartAt(buf_, capacity_));
  cols_ = std::max(term_.Columns(), 1);
  start_ = std::clamp(term_.StartColumn(), 0, cols_ - 1);
  col_ = start_;
  shownLayout_.Build(shown_, start_, cols_);
  term_.Begin();
  term_.SetCursorShape(0);
  Update();
  bool first = true;
  long result = -1;
  while (!BreakFlag) {
    KeyCode key = NextKey();
    // The LF of a pasted CR LF that ended the line before.
    if (first && g_pastedCR && pasted_ && key == K_CTRL_ENTER) {
      first = false;
      continue;
    }
    first = false;
    if (key < 0) break;
    // A key that overtook the window-size change: the new width first.
    if (key != KEY_RESIZE && term_.Columns() != cols_) Resize();
    if (Act(key)) {
      result = static_cast<long>(buf_.size());
      break;
    }
  }
  Flush();
  term_.End();
  return result;
}

bool LineEditor::Act(KeyCode key) {
  while (key != 0) {
    if (pasted_ && key != KEY_TEXT) {
      // Pasted text is typed as it is: a tab is a tab, a line end ends the line.
      g_pastedCR = key == K_ENTER;
      if (key == K_ENTER || key == K_CTRL_ENTER) key = K_ENTER;
      else if (key == '\t' || (key >= 32 && key <= 0xFF && key != 127)) {
        std::string c(1, static_cast<char>(key));
        if (!Insert(c)) Beep();
        Update();
        return false;
      } else {
        return false;
      }
    }
    KeyCode next = 0;
    switch (key) {
      case K_ENTER:
      case K_CTRL_ENTER: {
        if (!pasted_) g_pastedCR = false;
        cursor_ = buf_.size();
        Update();
        term_.SetCursorShape(0);
        Place end = shownLayout_.end;
        // A line that filled its last row exactly already stands on a fresh one.
        if (!(end.col == 0 && !buf_.empty() && end.row > start_ / cols_)) out_ += "\n";
        Flush();
        if (CommandLine()) {
          HistoryRecall& rp = RecallPosition();
          if (rp.Set()) {
            if (platform::EqualNoCase(rp.entry, buf_)) rp.unchanged = true;
            else rp.Clear();
          }
        }
        return true;
      }
      case K_BACKSPACE:
        if (cursor_ > 0) {
          cursor_ = Prev(cursor_);
          Erase(cursor_, Next(cursor_));
        }
        break;
      case KEY_DEL:
        if (cursor_ < buf_.size()) Erase(cursor_, Next(cursor_));
        break;
      case KEY_LEFT:
        if (cursor_ > 0) cursor_ = Prev(cursor_);
        break;
      case KEY_RIGHT:
        if (cursor_ < buf_.size()) cursor_ = Next(cursor_);
        break;
      case KEY_HOME: cursor_ = 0; break;
      case KEY_END: cursor_ = buf_.size(); break;
      case KEY_CTRL_LEFT: cursor_ = WordLeft(cursor_); break;
      case KEY_CTRL_RIGHT: cursor_ = WordRight(cursor_); break;
      case K_DEL_WORD_LEFT: {
        size_t from = WordLeft(cursor_);
        Erase(from, cursor_);
        cursor_ = from;
        break;
      }
      case K_DEL_WORD_RIGHT: Erase(cursor_, WordRight(cursor_)); break;
      case KEY_CTRL_HOME:
        Erase(0, cursor_);
        cursor_ = 0;
        break;
      case KEY_CTRL_END: Erase(cursor_, buf_.size()); break;
      case K_ESC: SetLine(""); break;
      case KEY_INS:
        insert_ = !insert_;
        toggled_ ^= 1;
        term_.SetCursorShape(toggled_);
        break;
      case K_SAVE_HISTORY:
        if (!buf_.empty()) {
          RecallPosition().Clear();
          AddToHistory(buf_);
          SetLine("");
        }
        break;
      case KEY_UP:
      case KEY_DOWN:
      case K_DEL_HISTORY:
        if (CommandLine()) next = Recall(key);
        else Beep();
        break;
      case K_END_HISTORY:
        if (!CommandLine()) {
          Beep();
          break;
        }
        RecallPosition().Clear();
        SetLine("");
        next = Recall(KEY_UP);
        break;
      case K_F3:
        if (CommandLine()) RecallNewestTail();
        else Beep();
        break;
      case KEY_PGUP:
      case KEY_PGDN:
        if (!CommandLine()) Beep();
        else if (HistoryWindow()) return true;
        if (BreakFlag) return false;
        break;
      case KEY_CTRL_PGUP:
      case KEY_CTRL_PGDN:
        if (!CommandLine()) Beep();
        else if (DirectoryWindow()) return true;
        break;
      case K_NEXT_FILE:
      case K_PREV_FILE:
      case K_ADD_FILE:
        if (CommandLine()) next = Complete(key);
        else Beep();
        break;
      case KEY_F1: {
        size_t b = buf_.find_first_not_of(" \t"), e = b == std::string::npos ? b : buf_.find_first_of(" \t", b);
        Flush();
        // The viewer gets the terminal as the editor found it.
        term_.End();
        ShowHelpTopic(b == std::string::npos ? std::string_view() : std::string_view(buf_).substr(b, e - b));
        term_.Begin();
        break;
      }
      case KEY_RESIZE: Resize(); break;
      case K_COMMAND_ESCAPE: {
        // The next key as it is.
        KeyCode literal;
        if (!pending_.empty()) {
          literal = KEY_TEXT;
          size_t n = CharLength(pending_, 0);
          text_ = pending_.substr(0, n);
          pending_.erase(0, n);
          if (n == 1) literal = static_cast<unsigned char>(text_[0]);
        } else {
          Flush();
          literal = term_.ReadKey(text_, pasted_);
          if (literal < 0) return false;
        }
        if (literal == KEY_TEXT) {
          if (!Insert(text_)) Beep();
        } else if (literal > 0xFF || !Insert(std::string(1, static_cast<char>(literal)))) {
          Beep();
        }
        break;
      }
      case KEY_TEXT:
        if (!Insert(text_)) Beep();
        break;
      default: {
        key &= ~KEY_NORMAL_BIT;
        if (!fromPending_ && (key < 32 || key > 0xFF) && KeyAlias(key)) break;
        if (key > 0xFF || !Insert(std::string(1, static_cast<char>(key)))) Beep();
        break;
      }
    }
    Update();
    if (BreakFlag) return false;
    key = next;
  }
  return false;
}

bool LineEditor::Insert(std::string_view text) {
  if (cursor_ >= buf_.size() || insert_) {
    if (buf_.size() + text.size() > capacity_) return false;
    buf_.insert(cursor_, text);
  } else {
    size_t old = CharLength(buf_, cursor_);
    if (buf_.size() - old + text.size() > capacity_) return false;
    buf_.replace(cursor_, old, text);
  }
  cursor_ += text.size();
  return true;
}

void LineEditor::Erase(size_t from, size_t to) {
  if (to > from) buf_.erase(from, to - from);
}

void LineEditor::SetLine(std::string_view text) {
  // Never cut inside a character.
  if (text.size() > capacity_) text = text.substr(0, platform::CharStartAt(text, capacity_));
  buf_.assign(text);
  cursor_ = buf_.size();
}

size_t LineEditor::WordLeft(size_t pos) const {
  if (pos == 0) return 0;
  pos = Prev(pos);
  while (pos > 0) {
    size_t before = Prev(pos);
    char c = buf_[pos], p = buf_[before];
    if (IsBlank(p) && !IsBlank(c)) break;
    if (!IsBlank(c) && !IsPunct(c) && IsPunct(p)) break;
    pos = before;
  }
  return pos;
}

size_t LineEditor::WordRight(size_t pos) const {
  if (pos >= buf_.size()) return buf_.size();
  pos = Next(pos);
  while (pos < buf_.size()) {
    char c = buf_[pos], p = buf_[Prev(pos)];
    if (IsBlank(p) && !IsBlank(c)) break;
    if (!IsBlank(c) && !IsPunct(c) && IsPunct(p)) break;
    pos = Next(pos);
  }
  return pos;
}

bool LineEditor::KeyAlias(KeyCode key) {
  struct Ctx {
    KeyCode key;
    std::string value;
    bool found = false;
  } ctx{key, {}, false};
  ForEachAliasEntry(
      [](std::string_view entry, void* p) {
        auto* c = static_cast<Ctx*>(p);
        if (entry.size() < 2 || entry[0] != '@') return true;
        size_t eq = entry.find('=');
        if (eq == std::string_view::npos) return true;
        // "@@59": the second "@" begins the key name's scan-code form.
        std::string_view name = entry.substr(std::isdigit(static_cast<unsigned char>(entry[1])) ? 0 : 1);
        name = name.substr(0, eq - (entry.size() - name.size()));
        if (ParseKeyName(name) != c->key) return true;
        c->value = std::string(entry.substr(eq + 1));
        c->found = true;
        return false;
      },
      &ctx);
  if (!ctx.found || ctx.value.empty()) return false;
  pending_ = ctx.value;
  return true;
}

// History recall: PrevHistory, NextHistory and DelHistory with the prefix
// typed so far; further recall keys go on with the same prefix.
KeyCode LineEditor::Recall(KeyCode key) {
  size_t b = buf_.find_first_not_of(" \t");
  const std::string prefix = b == std::string::npos ? std::string() : buf_.substr(b);
  HistoryRecall& rp = RecallPosition();
  if (!prefix.empty()) {
    rp.Clear();
  } else if (key == K_DEL_HISTORY) {
    Beep();
    return 0;
  }
  for (;;) {
    bool backward = key != KEY_DOWN;
    const char* from = rp.entry;
    if (key == K_DEL_HISTORY && rp.Set()) {
      DeleteHistoryEntry(rp.entry);
      rp.unchanged = false;
    }
    // The first entry to look at. After a recalled line ran unchanged the
    // search starts at that entry itself.
    const char* candidate;
    if (from && rp.unchanged && backward) candidate = from;
    else candidate = backward ? PrevHistoryEntry(from) : NextHistoryEntry(from);
    const char* first = candidate;
    const char* match = nullptr;
    // Bounded: another shell may change the list under a stale position.
    for (int steps = 0; candidate && *candidate && steps < kMaxHistorySteps; ++steps) {
      if (platform::StartsWithNoCase(candidate, prefix)) {
        match = candidate;
        break;
      }
      candidate = backward ? PrevHistoryEntry(candidate) : NextHistoryEntry(candidate);
      if (candidate == first) break;
    }
    if (!match) {
      Beep();
      if (key == K_DEL_HISTORY) {
        rp.Clear();
        SetLine("");
      }
      return 0;
    }
    rp.entry = match;
    rp.unchanged = false;
    SetLine(match);
    Update();
    KeyCode k = NextKey();
    if (k != KEY_UP && k != KEY_DOWN && k != K_DEL_HISTORY) return k < 0 ? 0 : k;
    key = k;
  }
}

void LineEditor::RecallNewestTail() {
  const char* newest = PrevHistoryEntry(nullptr);
  size_t n = newest ? std::strlen(newest) : 0;
  size_t at = cursor_;
  while (at < n && (static_cast<unsigned char>(newest[at]) & 0xC0) == 0x80) ++at;
  if (n <= at) return;
  std::string line = buf_.substr(0, cursor_) + std::string(newest + at, n - at);
  SetLine(line);
}

// The word before the cursor that completion works on.
size_t CompletionWordStart(const std::string& line, size_t end) {
  // Quotes group: a word may begin with a quote and hold blanks.
  size_t start = 0;
  bool quoted = false;
  for (size_t i = 0; i < end; ++i) {
    char c = line[i];
    if (c == '"') {
      if (!quoted) start = i;
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    bool delimiter = static_cast<unsigned char>(c) < '!' || std::strchr("()|<>\t,`+=", c) != nullptr;
    // The switch character ends a word only where it begins a switch.
    if (c == SwitchChar() && (i == start || i == 0)) delimiter = true;
    if (delimiter) start = i + 1;
  }
  return start;
}

bool HasExtension(std::string_view name) {
  size_t sep = name.find_last_of("\\/:");
  size_t dot = name.rfind('.');
  return dot != std::string_view::npos && (sep == std::string_view::npos || dot > sep) &&
         dot + 1 < name.size() && name[dot + 1] != '.';
}

std::string DirectoryPart(std::string_view name) {
  size_t sep = name.find_last_of("\\/:");
  return sep == std::string_view::npos ? std::string() : std::string(name.substr(0, sep + 1));
}

// File-name completion: NextFile, PrevFile, AddFile.
KeyCode LineEditor::Complete(KeyCode key) {
  size_t end = cursor_;
  size_t start = CompletionWordStart(buf_, end);
  std::string word = buf_.substr(start, end - start);
  size_t partStart = start;
  std::string pattern = word;
  bool bareNames = false;
  if (size_t semi = word.find(';'); semi != std::string::npos) {
    std::string part = word.substr(semi + 1);
    partStart = start + semi + 1;
    bareNames = DirectoryPart(part).empty();
    pattern = bareNames ? DirectoryPart(word.substr(0, semi)) + part : part;
  }
  if (pattern.size() > kMaxPattern) pattern.resize(kMaxPattern);
  pattern += HasExtension(pattern) ? "*" : "*.*";
  if (pattern.find("...") != std::string::npos) pattern = platform::ExpandDots(pattern);
  else pattern.erase(std::remove(pattern.begin(), pattern.end(), '"'), pattern.end());
  size_t lineStart = buf_.find_first_not_of(" \t");
  const bool firstWord = lineStart == std::string::npos || start <= lineStart;

  struct Match {
    std::string name;
    bool directory;
  };
  std::vector<Match> found;
  ForEachFileMatch(pattern, [&](const std::string& name, bool directory) {
    found.push_back(Match{name, directory});
    return found.size() < 10000;
  });
  // Offered in name order (a directory's own order means nothing here).
  std::sort(found.begin(), found.end(), [](const Match& a, const Match& b) {
    return platform::CompareNoCase(a.name, b.name) < 0;
  });
  auto offered = [&](const Match& m, bool add) -> std::optional<std::string> {
    std::string name = bareNames ? m.name.substr(DirectoryPart(m.name).size()) : m.name;
    if (firstWord && !add && pattern.back() == '*') {
      if (m.directory) name += '\\';
      else if (!IsProgramName(m.name)) return std::nullopt;
    }
    if (name.find_first_of(" \t,") != std::string::npos) name = '"' + name + '"';
    return name;
  };

  int index = -1;
  bool first = true;  // an AddFile pressed first acts as NextFile
  size_t wordStart = partStart, wordEnd = end;
  for (;;) {
    bool add = !first && key == K_ADD_FILE;
    int step = key == K_PREV_FILE ? -1 : 1;
    std::optional<std::string> name;
    int at = index;
    for (;;) {
      at += step;
      if (at < 0 || at >= static_cast<int>(found.size())) break;
      if ((name = offered(found[static_cast<size_t>(at)], add))) break;
    }
    size_t length = name ? buf_.size() + name->size() - (add ? 0 : wordEnd - wordStart) + (add ? 2 : 0) : 0;
    if (!name || length >= capacity_) {
      Beep();
    } else {
      index = at;
      if (add) {
        buf_.insert(wordEnd, " " + *name);
        wordStart = wordEnd + 1;
      } else {
        buf_.replace(wordStart, wordEnd - wordStart, *name);
      }
      wordEnd = wordStart + name->size();
      cursor_ = wordEnd;
    }
    first = false;
    Update();
    KeyCode k = NextKey();
    if (k != K_NEXT_FILE && k != K_PREV_FILE && k != K_ADD_FILE) return k < 0 ? 0 : k;
    key = k;
  }
}

// PopupList at the place and size the HistWin settings give.
int HistWinPopup(std::vector<std::string>& entries, size_t initial, std::string_view title,
                 const std::function<void(size_t)>& remove) {
  const ConfigRecord& c = Config();
  int top = static_cast<int>(c.HistWinTop), left = static_cast<int>(c.HistWinLeft);
  return PopupList(top, left, top + static_cast<int>(c.HistWinHeight) - 1, left + static_cast<int>(c.HistWinWidth) - 1,
                   entries, static_cast<int>(initial), title, remove);
}

bool LineEditor::HistoryWindow() {
  std::vector<std::string> entries;
  std::vector<const char*> where;
  size_t b = buf_.find_first_not_of(" \t");
  std::string prefix = b == std::string::npos ? std::string() : buf_.substr(b);
  const char* oldest = NextHistoryEntry(nullptr);
  const char* e = oldest;
  for (int steps = 0; e && *e && steps < kMaxHistorySteps; ++steps) {
    if (platform::StartsWithNoCase(e, prefix)) {
      entries.emplace_back(e);
      where.push_back(e);
    }
    e = NextHistoryEntry(e);
    if (e == oldest) break;
  }
  if (entries.empty()) {
    Beep();
    return false;
  }
  HistoryRecall& rp = RecallPosition();
  size_t initial = entries.size();
  for (size_t i = 0; i < where.size(); ++i)
    if (where[i] == rp.entry) initial = rp.unchanged ? i + 2 : i + 1;
  if (initial > entries.size()) initial = entries.size();
  Flush();
  int chosen = HistWinPopup(entries, initial, " History ", [&](size_t index) {
    size_t gone = std::strlen(where[index]) + 1;
    if (rp.entry == where[index]) rp.Clear();
    DeleteHistoryEntry(where[index]);
    // The entries behind it moved down.
    for (size_t j = index + 1; j < where.size(); ++j) where[j] -= gone;
    if (rp.entry && rp.entry > where[index]) rp.entry -= gone;
    where.erase(where.begin() + static_cast<long>(index));
  });
  if (chosen < 0) return false;
  rp.entry = where[static_cast<size_t>(chosen)];
  rp.unchanged = false;
  SetLine(entries[static_cast<size_t>(chosen)]);
  if (ListExitKey != K_ENTER) return false;
  // Enter runs the line at once.
  Act(K_ENTER);
  return true;
}

bool LineEditor::DirectoryWindow() {
  std::vector<std::string> entries;
  std::string block = DirectoryHistoryBlock();
  for (const char* e = block.c_str(); *e; e += std::strlen(e) + 1) entries.emplace_back(e);
  if (entries.empty()) {
    Beep();
    return false;
  }
  Flush();
  int chosen = HistWinPopup(entries, entries.size(), " Directories ",
                            [](size_t index) { DeleteDirectoryHistoryEntry(index); });
  if (chosen < 0) return false;
  const std::string& dir = entries[static_cast<size_t>(chosen)];
  if (ListExitKey == K_CTRL_ENTER) {
    if (!Insert(dir)) Beep();
    return false;
  }
  // Enter changes to it as CDD does; on an empty line the prompt is shown anew.
  bool empty = buf_.empty();
  if (empty) {
    out_ += "\n";
    Flush();
  }
  ChangeDriveAndDirectory(dir);
  if (!empty) return false;
  cursor_ = 0;
  return true;
}

void LineEditor::MoveTo(Place p) {
  if (p == Place{row_, col_} && !wrapPending_) return;
  if (p.row > row_) out_ += p.row - row_ == 1 ? std::string("\033[B") : "\033[" + std::to_string(p.row - row_) + "B";
  else if (p.row < row_) out_ += p.row - row_ == -1 ? std::string("\033[A") : "\033[" + std::to_string(row_ - p.row) + "A";
  if (p.col != col_ || wrapPending_) {
    if (p.col == 0) out_ += '\r';
    else if (!wrapPending_ && p.col < col_ && col_ - p.col <= 4) out_.append(static_cast<size_t>(col_ - p.col), '\b');
    else if (!wrapPending_ && p.col == col_ + 1) out_ += "\033[C";
    else out_ += "\033[" + std::to_string(p.col + 1) + "G";
  }
  row_ = p.row;
  col_ = p.col;
  wrapPending_ = false;
}

// Writes characters from..to-1 of the new layout where they belong.
void LineEditor::WriteRun(const Layout& layout, size_t from, size_t to) {
  const Layout::Char& first = layout.chars[from];
  MoveTo(first.filler ? Place{first.place.row - 1, cols_ - 1} : first.place);
  for (size_t k = from; k < to; ++k) {
    const Layout::Char& c = layout.chars[k];
    Render(out_, buf_, c);
    if (c.width == 0) continue;
    int endCol = c.place.col + c.width;
    row_ = c.place.row;
    if (endCol >= cols_) {
      col_ = cols_ - 1;
      wrapPending_ = true;
    } else {
      col_ = endCol;
      wrapPending_ = false;
    }
  }
}

// Draws what changed since the last update and places the cursor.
void LineEditor::Update() {
  // The characters wholly before the first changed byte stay as they are:
  // typing at the end lays out one character, not the line.
  size_t d = 0, common = std::min(buf_.size(), shown_.size());
  while (d < common && buf_[d] == shown_[d]) ++d;
  Layout& layout = shownLayout_;
  size_t keep = static_cast<size_t>(
      std::partition_point(layout.chars.begin(), layout.chars.end(),
                           [d](const Layout::Char& c) { return c.at + c.length <= d; }) -
      layout.chars.begin());
  const std::vector<Layout::Char> oldTail(layout.chars.begin() + static_cast<long>(keep), layout.chars.end());
  const Place oldEnd = layout.end;
  const size_t oldCount = layout.chars.size();
  layout.chars.resize(keep);
  layout.Extend(buf_, start_, cols_);
  // The old line's character j: the same as the new one before `keep`.
  auto oldChar = [&](size_t j) -> const Layout::Char& { return j < keep ? layout.chars[j] : oldTail[j - keep]; };
  auto same = [&](const Layout::Char& a, const Layout::Char& b) {
    return a.length == b.length && a.place == b.place && a.filler == b.filler && a.width == b.width &&
           std::string_view(buf_).substr(a.at, a.length) == std::string_view(shown_).substr(b.at, b.length);
  };
  size_t k = keep;
  while (k < layout.chars.size() && k < oldCount && same(layout.chars[k], oldChar(k))) ++k;
  // A combining mark is drawn with its character: rewriting a cell drops
  // the marks it held.
  auto markNew = [&](size_t at) { return at < layout.chars.size() && layout.chars[at].width == 0; };
  auto markOld = [&](size_t at) { return at < oldCount && oldChar(at).width == 0; };
  while (k > 0 && (markNew(k) || markOld(k))) --k;
  size_t i = layout.chars.size(), j = oldCount;
  while (i > k && j > k && same(layout.chars[i - 1], oldChar(j - 1))) --i, --j;
  while (i < layout.chars.size() && layout.chars[i].width == 0) ++i;
  if (k < i) WriteRun(layout, k, i);
  if (i == layout.chars.size()) {
    // The end of the line is new: make its row exist, clear what is left of the old one.
    if (wrapPending_ && k < i) {
      out_ += " \r";
      row_ = layout.end.row;
      col_ = 0;
      wrapPending_ = false;
    }
    if (layout.end.Before(oldEnd)) {
      MoveTo(layout.end);
      out_ += "\033[K";
      for (int r = layout.end.row + 1; r <= oldEnd.row; ++r) {
        MoveTo(Place{r, 0});
        out_ += "\033[K";
      }
    }
  }
  shown_ = buf_;
  MoveTo(layout.PlaceOf(cursor_));
}

// A new window width: a terminal that re-wraps its lines (tmux does) moved
// the line with the cursor; the line is drawn again from its start.
void LineEditor::Resize() {
  int cols = std::max(term_.Columns(), 1);
  if (cols == cols_) return;
  long linear = static_cast<long>(row_) * cols_ + col_;
  cols_ = cols;
  row_ = static_cast<int>(linear / cols);
  col_ = static_cast<int>(linear % cols);
  wrapPending_ = false;
  shown_.clear();
  shownLayout_.Build(shown_, start_, cols_);
  MoveTo(shownLayout_.end);
  out_ += "\033[J";
  Update();
}

}  // namespace

long EditLine(EditTerminal& terminal, std::string& buffer, size_t capacity, uint32_t flags) {
  LineEditor editor(terminal, buffer, capacity, flags);
  return editor.Run();
}

long EditLine(std::string& buffer, size_t capacity, uint32_t flags) {
  // A detached process has no console to edit on.
  if (!platform::ConsolePresent() || (!platform::IsConsole(0) && !(flags & EDIT_FROM_KEYBOARD))) return -1;
  ConsoleTerminal terminal(flags);
  return EditLine(terminal, buffer, capacity, flags);
}

int EditConsoleLine(std::string& line, size_t capacity, bool commandLine) {
  if (!platform::ConsolePresent()) return -1;
  line.clear();
  return EditLine(line, capacity, commandLine ? EDIT_COMMAND_LINE : 0) < 0 ? 0 : 1;
}

bool EditAnswer(std::string& text, size_t capacity) {
  if (platform::IsConsole(0) && platform::ConsolePresent() && Config().LineIn == 0) {
    std::string line = text;
    if (EditLine(line, capacity, EDIT_KEEP_TEXT) < 0) return false;
    text = line;
    return true;
  }
  std::string line;
  if (!ReadInputLine(line, capacity)) return false;
  text = line;
  return true;
}

}  // namespace qora
