// LIST [/H /S /W] file...: the full-screen viewer. Row 0 is the status line,
// the rows below show the text; files of any size are read through a
// sliding buffer (console/listview.h).
#include <algorithm>

#include "console/editline.h"
#include "console/keys.h"
#include "console/listview.h"
#include "console/screen.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/handlers.h"
#include "core/seams.h"
#include "core/shell.h"
#include "core/syntax.h"
#include "filecmds/find.h"
#include "platform/devices.h"
#include "platform/io.h"
#include "platform/signals.h"
#include "platform/oserrors.h"
#include "platform/text.h"

namespace qora {

namespace {

constexpr const char* kUsage = "[/HSW] ?...";
// The bits follow the order of the letters in "HSW" as given to ParseSwitches; the two must change
// together.
constexpr uint32_t LIST_HIBIT = 0x01, LIST_STDIN = 0x02, LIST_WRAP = 0x04;
constexpr size_t kSearchMax = 64;
// Stands in for the screen's width as the layout's line width while wrapping is off.
constexpr int kNoLineWrap = 512;
constexpr int kCtrlC = 3;

// What lasts from file to file within one LIST command.
struct ListSession {
  // The viewer writes its H and W toggles, the horizontal shift and the search text back here, so
  // the next file opens with them and N can repeat a search begun in an earlier file.
  uint32_t modes = 0;
  int hOffset = 0;
  std::string search;
  uint64_t start = 0;  // the offset of the first line shown
};

// "*" and "?" are wildcards anywhere, a set's "[" only outside quotes.
bool IsWild(std::string_view word) {
  // So "a[1].txt" in quotes is one plain file name, while a[1].txt without them is a search.
  bool quoted = false;
  for (char c : word) {
    if (c == '"') quoted = !quoted;
    else if (c == '*' || c == '?' || (c == '[' && !quoted)) return true;
  }
  return false;
}

// Shows one open buffer. top_ is the offset of the first line shown and Draw sets after_ from it,
// so a change of top_ needs a Draw before after_ is used again. Whatever writes over row 0 sets
// statusDirty_, and Run then restores the row before the next key. The buffer and the session are
// held by reference and must outlive the viewer.
class Viewer {
 public:
  Viewer(ListBuffer& buf, ListSession& session, std::string_view name)
      : buf_(buf), s_(session), name_(Format("%-12.12s", {name})) {}

  // Until Esc (0), Ctrl+C (kCtrlC) or the end of keyboard input (-1); a
  // break throws BreakException.
  int Run() {
    ColorAttr attr, inverse;
    ReadCursorColors(attr, inverse);
    text_ = attr;
    status_ = inverse;
    Geometry();
    ScrollRegion(0, 0, 0, cols_ - 1, 0, status_);
    // The buffer may no longer begin at offset 0, so top_ is never set before its start.
    top_ = std::max(buf_.Start(), s_.start);
    Draw();
    for (;;) {
      if (statusDirty_) DrawStatus();
      // Written on each pass, as top_ may have moved without the rest of the row changing. The
      // four characters begin where DrawStatus stops.
      WriteStringAt(0, cols_ - 5, status_, Format("%3d%%", {Percent()}));
      KeyCode key = ReadViewerKey();
      // Every measure may have changed, so the layout is built anew and the whole screen cleared
      // before the text is drawn from the same top_.
      if (key == KEY_RESIZE) {
        Geometry();
        ScrollRegion(0, 0, platform::ConsoleRows() - 1, cols_ - 1, 0, text_);
        statusDirty_ = true;
        Draw();
        continue;
      }
      // No key came: a break unwinds to the caller's handler, while the end of input is an
      // ordinary result.
      if (key < 0) {
        if (BreakFlag) throw BreakException{};
        return -1;
      }
      key = TranslateKey(key, KEYCTX_LIST);
      switch (key) {
        case 27: return 0;
        case kCtrlC: return kCtrlC;
        case KEY_F1:
          ShowHelpTopic("LIST");
          ScrollRegion(0, 0, lastRow_, cols_ - 1, 0, text_);
          statusDirty_ = true;
          Draw();
          break;
        case KEY_HOME: Move(top_ = buf_.Start()); break;
        case KEY_END: End(); break;
        case KEY_UP: {
          auto prev = PrevLine(buf_, top_, layout_);
          if (!prev) ErrorBeep();
          else Move(*prev);
          break;
        }
        case KEY_DOWN:
          // Without a byte below the last row the end is already on the screen. With one, every
          // row was filled, so the line at top_ exists and its scan can be dereferenced.
          if (buf_.At(after_) < 0) ErrorBeep();
          else Move(*ScanLine(buf_, top_, layout_));
          break;
        case KEY_PGUP: {
          // Beeps only at the very start; with less than a page above, Back goes as far as it can.
          if (!PrevLine(buf_, top_, layout_)) {
            ErrorBeep();
            break;
          }
          Move(Back(top_, Page()));
          break;
        }
        case KEY_PGDN: {
          // Moves a full page or not at all: p advances only while the next line has data, and one
          // failure leaves top_ alone.
          uint64_t p = top_;
          bool enough = true;
          for (int i = 0; i < Page() && enough; ++i) {
            auto next = ScanLine(buf_, p, layout_);
            enough = next && buf_.At(*next) >= 0;
            if (enough) p = *next;
          }
          if (!enough) ErrorBeep();
          else Move(p);
          break;
        }
        case KEY_LEFT: Shift(-8); break;
        case KEY_CTRL_LEFT: Shift(-40); break;
        case KEY_RIGHT: Shift(8); break;
        case KEY_CTRL_RIGHT: Shift(40); break;
        case 'F': Find(true); break;
        case 'N': Find(false); break;
        case 'H':
          // Kept in the session and passed to the buffer, which does not see the session itself.
          s_.modes ^= LIST_HIBIT;
          buf_.SetHibit(s_.modes & LIST_HIBIT);
          Draw();
          break;
        case 'W':
          s_.modes ^= LIST_WRAP;
          // Wrapping changes the layout's line width, so it must be rebuilt before the redraw;
          // top_ keeps its offset.
          Geometry();
          Draw();
          break;
        case 'P': Print(); break;
        default: ErrorBeep(); break;
      }
    }
  }

  int LastRow() const { return lastRow_; }

 private:
  // A key from the keyboard, upper-cased; KEY_RESIZE after a window-size
  // change.
  static KeyCode ReadViewerKey() {
    std::string text;
    bool pasted;
    KeyCode key = ReadEditKey(KEY_FROM_KEYBOARD, text, pasted);
    // Letters arrive in upper case, so the switch in Run needs only capital labels.
    return key >= 'a' && key <= 'z' ? key - 32 : key;
  }

  // layout_ holds copies of the screen width, the wrap mode and the shift; call this after
  // changing any of them and before drawing. The lower limits leave at least one text row and one
  // column.
  void Geometry() {
    lastRow_ = std::max(1, ScreenLastRow());
    cols_ = std::max(1, ScreenColumns());
    layout_.screenCols = cols_;
    layout_.lineWidth = (s_.modes & LIST_WRAP) ? cols_ : kNoLineWrap;
    layout_.hOffset = s_.hOffset;
  }
  // One less than the text rows, so a page keeps one line in view: with lastRow_ 24, rows 1 to 24
  // show text and a page is 23 lines.
  int Page() const { return std::max(1, lastRow_ - 1); }

  int Percent() {
    uint64_t size = buf_.Size();
    if (size == 0) return 100;
    // Measures the top line, not the bottom one: offset 500 of 2000 gives 25, and the last page of
    // a file stays below 100.
    return static_cast<int>(std::min<uint64_t>(100, top_ * 100 / size));
  }

  void DrawStatus() {
    ScrollRegion(0, 0, 0, cols_ - 1, 0, status_);
    std::string line = " " + name_ + " \xB3 \x1B\x18\x1A\x19 PgUp PgDn Home End \xB3 Find Next Print Hibit Wrap Esc \xB3";
    // A narrow screen cuts it short of the percentage instead of wrapping it.
    size_t room = static_cast<size_t>(std::max(0, cols_ - 5));
    WriteStringAt(0, 0, status_, std::string_view(line).substr(0, platform::CutToWidth(line, room)));
    statusDirty_ = false;
  }

  // The text area from top_; after_ becomes the start of the line below it.
  void Draw() {
    platform::ConsoleWriteBatch batch;
    std::vector<platform::ScreenCell> cells;
    uint64_t pos = top_;
    bool data = true;
    // Once a scan finds no line, the remaining rows are blanked and pos stays at the end of the
    // data, which is what Down tests through after_.
    for (int row = 1; row <= lastRow_; ++row) {
      std::optional<uint64_t> next;
      if (data) next = ScanLine(buf_, pos, layout_, &cells, text_);
      if (!next) {
        data = false;
        cells.assign(static_cast<size_t>(cols_), platform::ScreenCell{U' ', text_});
      } else {
        pos = *next;
      }
      platform::ConsoleWriteCells(row, 0, cells.data(), cells.size());
    }
    after_ = pos;
  }

  // Up to n lines back from a line's start.
  uint64_t Back(uint64_t p, int n) {
    for (; n > 0; --n) {
      auto prev = PrevLine(buf_, p, layout_);
      if (!prev) break;
      p = *prev;
    }
    return p;
  }

  void Move(uint64_t top) {
    top_ = top;
    Draw();
  }

  void Shift(int columns) {
    // The session keeps the shift, and Geometry carries it into the layout before the redraw.
    s_.hOffset = std::max(0, s_.hOffset + columns);
    Geometry();
    Draw();
  }

  void ShowWait() {
    WriteStringAt(0, cols_ / 2 - 2, static_cast<ColorAttr>(status_ | 0x80), "WAIT");
    statusDirty_ = true;
  }

  // The beep and a key to go on.
  void AwaitKey() {
    ErrorBeep();
    // Only a break throws here; if the keyboard has ended, the next read in Run reports it.
    if (ReadKey(KEY_NO_ECHO | KEY_FROM_KEYBOARD) < 0 && BreakFlag) throw BreakException{};
    statusDirty_ = true;
  }

  void Notice(std::string_view text) {
    ScrollRegion(0, 0, 0, cols_ - 1, 0, status_);
    WriteStringAt(0, 1, status_, text);
    AwaitKey();
  }

  void End() {
    ShowWait();
    // The end lies past the last byte, so end - 1 finds the last line. Going back a page of 23
    // from there puts it on row 24; an empty buffer just shows its start.
    uint64_t end = buf_.ToEnd();
    // The last line at the bottom row.
    Move(Back(end > buf_.Start() ? LineStartOf(buf_, end - 1, layout_) : buf_.Start(), Page()));
  }

  void Find(bool ask) {
    if (ask) {
      ScrollRegion(0, 0, 0, cols_ - 1, 0, status_);
      WriteStringAt(0, 1, status_, "Find: ");
      SetCursor(0, 7);
      std::string text;
      long got = EditLine(text, kSearchMax, EDIT_FROM_KEYBOARD);
      SetCursor(0, 0);
      statusDirty_ = true;
      if (BreakFlag) throw BreakException{};
      // An empty or abandoned entry keeps the earlier search text.
      if (got <= 0) return;
      s_.search = text;
    }
    ShowWait();
    const uint64_t saved = top_;
    std::optional<uint64_t> hit;
    // Starts at the line after the top one. A hit becomes the top line, so N would otherwise find
    // the same line again.
    if (auto from = ScanLine(buf_, top_, layout_)) hit = SearchText(buf_, *from, s_.search);
    if (hit) {
      Move(LineStartOf(buf_, *hit, layout_));
      return;
    }
    // A stream may have been read past what the screen showed.
    top_ = std::max(saved, buf_.Start());
    if (top_ != saved) Draw();
    Notice("Not found--press a key to continue ");
  }

  void Print() {
    ShowWait();
    ScrollRegion(0, 0, 0, cols_ - 1, 0, status_);
    WriteStringAt(0, 1, status_, "Printing--press a key to quit ");
    uint32_t error = 0;
    platform::FileHandle printer(platform::OpenDevice("LPT1", true, error));
    if (!printer.IsOpen()) {
      SetCursor(0, 1);
      ReportError(error, "LPT1");
      SetCursor(0, 0);
      AwaitKey();
      Draw();
      return;
    }
    // Prints from the start of the buffer, not from the line shown. A failed write ends the copy
    // through the first callback, a break or a waiting key through the second.
    CopyText(
        buf_, buf_.Start(), layout_, (s_.modes & LIST_WRAP) != 0,
        [&](std::string_view piece) { return platform::WriteBytes(printer.Get(), piece) >= 0; },
        [] { return BreakFlag || KeyWaiting(); });
    // Checked before the form feed, so a break skips it; a copy stopped by a key still ejects the
    // page.
    if (BreakFlag) throw BreakException{};
    platform::WriteBytes(printer.Get(), "\f");
    printer.Close();
    statusDirty_ = true;
    // Reading for the printer may have moved the buffer's start past the old top line.
    top_ = std::max(top_, buf_.Start());
    Draw();
  }

  ListBuffer& buf_;
  ListSession& s_;
  std::string name_;
  ListLayout layout_;
  int lastRow_ = 24, cols_ = 80;
  ColorAttr text_ = 7, status_ = 0x70;
  bool statusDirty_ = true;
  uint64_t top_ = 0, after_ = 0;
};

// Shows one open handle; 0, kCtrlC, or -1 when the keyboard is gone.
int ListHandle(ListBuffer& buf, ListSession& session, int handle, bool stream, std::string_view name) {
  ClearScreenAsCls();
  // The fill comes before Run, which reads the cursor's colours and uses them for the text and the
  // status line.
  if (ColorSetting colors = Config().ListColors)
    ScrollRegion(0, 0, platform::ConsoleRows() - 1, ScreenColumns() - 1, 0, static_cast<ColorAttr>(colors & 0xFF));
  buf.SetHibit(session.modes & LIST_HIBIT);
  buf.Open(handle, stream);
  Viewer viewer(buf, session, name);
  int r = viewer.Run();
  // After Esc the cursor goes below the text for whatever is written next; for Ctrl+C the callers
  // clear the screen instead.
  if (r == 0) {
    SetCursor(viewer.LastRow(), 0);
    WriteNewline();
  }
  return r;
}

// Opens and shows one file; 0, 2 after the message, kCtrlC, or -1.
int ListFile(ListBuffer& buf, ListSession& session, const std::string& full) {
  uint32_t error = 0;
  platform::FileHandle file;
  // A directory is refused here without trying to open it.
  if (IsDirectory(full)) error = ERROR_ACCESS_DENIED;
  else file = platform::FileHandle(platform::OpenFile(full, platform::OPEN_READ, error));
  if (!file.IsOpen()) {
    ClearScreenAsCls();
    return ReportError(error ? error : ERROR_OPEN_FAILED, full);
  }
  return ListHandle(buf, session, file.Get(), false, NamePart(full));
}

}  // namespace

int CmdList(int argc, char** argv) {
  std::string text = argc > 1 && argv[1] ? argv[1] : "";
  ListSession session;
  if (ParseSwitches(text, "HSW", session.modes) != 0) return ShowUsage(kUsage);
  if (!(session.modes & LIST_STDIN) && !NthArg(text, 0)) return ShowUsage(kUsage);
  // One buffer serves standard input and all the files; ListHandle opens it anew for each.
  ListBuffer buf;
  if (!buf.Allocated()) return ReportError(ERROR_NOT_ENOUGH_MEMORY);
  platform::WindowSizeWatch resizes;
  int result = RESULT_OK;
  try {
    // Ctrl+C clears the screen and ends LIST with 3; a keyboard that is
    // gone ends it too.
    auto stop = [&](int r) {
      if (r == kCtrlC) ClearScreenAsCls();
      return r == kCtrlC || r < 0;
    };
    if (session.modes & LIST_STDIN) {
      // Standard input is shown first, then any files named beside /S. If the keyboard is gone,
      // the result so far is returned, not a break.
      int r = ListHandle(buf, session, 0, true, "STDIN");
      if (stop(r)) return r < 0 ? result : RESULT_BREAK;
    }
    for (int n = 0;; ++n) {
      auto word = NthArg(text, n);
      if (!word) break;
      std::string spec = word->text;
      // A name that cannot be completed only marks the result; the words after it are still shown.
      // A file that cannot be opened, below, ends the command.
      if (!MakeFullName(spec)) {
        result = RESULT_ERROR;
        continue;
      }
      // Tests the word as typed, since the quotes decide about "[" and spec has been rewritten by
      // now.
      if (!IsWild(word->text)) {
        int r = ListFile(buf, session, spec);
        if (r == RESULT_ERROR) return r;
        if (stop(r)) return r < 0 ? result : RESULT_BREAK;
        continue;
      }
      FindRecord rec;
      std::string full;
      bool any = false;
      for (bool ok = FindFile(FindMode::First, spec, 0, rec, &full); ok; ok = FindFile(FindMode::Next, spec, 0, rec, &full)) {
        any = true;
        int r = ListFile(buf, session, full);
        if (r == RESULT_ERROR) return r;
        if (stop(r)) return r < 0 ? result : RESULT_BREAK;
      }
      // A break may also be what ended the search, so it is checked before the lack of a match
      // counts as an error.
      if (BreakFlag) throw BreakException{};
      if (!any) result = RESULT_ERROR;
    }
  } catch (const BreakException&) {
    ClearScreenAsCls();
    return RESULT_BREAK;
  }
  return result;
}

// Shows one file from a given offset. Esc, Ctrl+C and a lost keyboard all return RESULT_OK; only a
// file that cannot be opened, a missing buffer or a thrown break gives something else.
int ListFileAt(const std::string& fullName, uint64_t offset) {
  ListSession session;
  session.start = offset;
  ListBuffer buf;
  if (!buf.Allocated()) return ReportError(ERROR_NOT_ENOUGH_MEMORY);
  platform::WindowSizeWatch resizes;
  try {
    int r = ListFile(buf, session, fullName);
    if (r == kCtrlC) ClearScreenAsCls();
    return r == RESULT_ERROR ? r : RESULT_OK;
  } catch (const BreakException&) {
    ClearScreenAsCls();
    return RESULT_BREAK;
  }
}

}  // namespace qora
