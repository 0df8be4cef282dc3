/*
 * Shows a list in a framed window over the screen and lets the user pick an entry with the
 * keyboard. PopupList fits the frame to the screen, then loops: scroll, draw the entries, read a
 * key, act on it. Window saves the cells and the cursor when it is made and puts them back when it
 * is destroyed, so the loop can simply return. DrawFrame must run before DrawEntries, which uses
 * the colour it stores and redraws only the inside and the scroll bar.
 */
#include "console/popup.h"

#include <algorithm>

#include "console/keys.h"
#include "console/screen.h"
#include "core/config.h"
#include "core/seams.h"
#include "core/shell.h"
#include "platform/codepage.h"
#include "platform/text.h"

namespace qora {

using platform::ScreenCell;

// Set only when an entry is chosen, to 13 or 10; a cancelled list leaves the old value.
int ListExitKey = 0;

namespace {

constexpr unsigned char BOX_TL = 218, BOX_TR = 191, BOX_BL = 192, BOX_BR = 217, BOX_H = 196, BOX_V = 179;
constexpr unsigned char BAR_UP = 24, BAR_DOWN = 25, BAR_TRACK = 176, BAR_THUMB = 219;
// Code-page bytes, one cell each, 16 in all: the inner width DrawFrame asks for before showing
// them.
constexpr char kHint[] = " \x18\x19, \x11\xC4\xD9 or Esc ";

// Swaps the two colours and drops bits 3 and 7: 0x1F becomes 0x71.
ColorAttr Highlight(ColorAttr attr) { return static_cast<ColorAttr>(((attr & 7) << 4) | ((attr >> 4) & 7)); }

ScreenCell Glyph(unsigned char c, ColorAttr attr) { return ScreenCell{platform::CodePageGlyph(c), attr}; }

// One open window: what it covers is put back when it goes, however the
// window is left (a break included).
class Window {
 public:
  Window(int top, int left, int bottom, int right, std::string_view title)
      : top_(top), left_(left), bottom_(bottom), right_(right), title_(title) {
    GetCursor(cursorRow_, cursorCol_);
    // One row and two columns more than the frame, for the shadow.
    saved_ = SaveRect(top, left, bottom + 1, right + 2);
  }
  ~Window() {
    if (!Open()) return;
    RestoreRect(saved_);
    SetCursor(cursorRow_, cursorCol_);
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  bool Open() const { return !saved_.cells.empty(); }
  int InnerRows() const { return bottom_ - top_ - 1; }
  int InnerWidth() const { return right_ - left_ - 1; }

  // The frame, the shadow, the title and the hint over the saved cells.
  void DrawFrame(ColorAttr attr) {
    attr_ = attr;
    const int width = SavedWidth();
    // Drawn on a copy: saved_ must keep the original cells for the destructor, and a repeated call
    // starts from them again.
    std::vector<ScreenCell> cells = saved_.cells;
    auto at = [&](int r, int c) -> ScreenCell& {
      return cells[static_cast<size_t>((r - saved_.top) * width + (c - saved_.left))];
    };
    // The loops also stop at the edges of the saved area, since cells holds nothing beyond them.
    for (int r = top_; r <= bottom_ && r <= saved_.bottom; ++r)
      for (int c = left_; c <= right_ && c <= saved_.right; ++c) {
        unsigned char g = ' ';
        bool edgeRow = r == top_ || r == bottom_, edgeCol = c == left_ || c == right_;
        if (edgeRow && edgeCol) g = r == top_ ? (c == left_ ? BOX_TL : BOX_TR) : (c == left_ ? BOX_BL : BOX_BR);
        else if (edgeRow) g = BOX_H;
        else if (edgeCol) g = BOX_V;
        at(r, c) = Glyph(g, attr);
      }
    // The shadow keeps the characters it falls on.
    for (int r = top_ + 1; r <= bottom_ + 1 && r <= saved_.bottom; ++r)
      for (int c = r > bottom_ ? left_ + 2 : right_ + 1; c <= right_ + 2 && c <= saved_.right; ++c) {
        at(r, c).attr = 0x07;
        at(r, c).defaults = 0;
      }
    auto centred = [&](int r, std::string_view text, bool codePage) {
      int w = static_cast<int>(codePage ? text.size() : platform::DisplayWidth(text));
      if (w > right_ - left_ - 1) return;
      // With left_ 10 and right_ 51, a text 10 wide starts at column 10 + 1 + (40 - 10) / 2 = 26.
      ScreenCell* row = &at(r, left_ + 1 + (right_ - left_ - 1 - w) / 2);
      if (codePage) for (size_t i = 0; i < text.size(); ++i) row[i] = Glyph(static_cast<unsigned char>(text[i]), attr);
      else PutTextCells(row, w, text, attr);
    };
    centred(top_, title_, false);
    if (InnerWidth() >= 16) centred(bottom_, kHint, true);
    for (int r = saved_.top; r <= saved_.bottom; ++r)
      platform::ConsoleWriteCells(r, saved_.left, &at(r, saved_.left), static_cast<size_t>(width));
  }

  // Entry rows first..first+rows-1, `current` highlighted, and the scroll bar.
  void DrawEntries(const std::vector<std::string>& entries, size_t first, size_t current) {
    const int inner = InnerWidth();
    std::vector<ScreenCell> row(static_cast<size_t>(std::max(inner, 0)));
    for (int r = 0; r < InnerRows(); ++r) {
      size_t index = first + static_cast<size_t>(r);
      ColorAttr attr = index == current ? Highlight(attr_) : attr_;
      std::fill(row.begin(), row.end(), ScreenCell{U' ', attr});
      if (index < entries.size()) PutTextCells(row.data(), inner, entries[index], attr);
      platform::ConsoleWriteCells(top_ + 1 + r, left_ + 1, row.data(), row.size());
    }
    // The bar takes the place of the right frame edge when the list does not fit. Two rows go to
    // the arrows, so a third is needed for the track.
    if (entries.size() > static_cast<size_t>(InnerRows()) && InnerRows() > 2) {
      ColorAttr bar = Highlight(attr_);
      std::vector<ScreenCell> column;
      column.push_back(Glyph(BAR_UP, bar));
      int track = InnerRows() - 2;
      // With a track of 8 and 50 entries, entry 25 gives 25 * 7 / 49 = 3 and entry 49 gives 7, the
      // last cell.
      int thumb = entries.size() > 1 ? static_cast<int>(current * static_cast<size_t>(track - 1) / (entries.size() - 1)) : 0;
      for (int i = 0; i < track; ++i) column.push_back(Glyph(i == thumb ? BAR_THUMB : BAR_TRACK, attr_));
      column.push_back(Glyph(BAR_DOWN, bar));
      for (size_t i = 0; i < column.size(); ++i)
        platform::ConsoleWriteCells(top_ + 1 + static_cast<int>(i), right_, &column[i], 1);
    }
    SetCursor(top_ + 1 + static_cast<int>(current - first), left_ + 1);
  }

 private:
  int SavedWidth() const { return saved_.right - saved_.left + 1; }

  int top_, left_, bottom_, right_;
  std::string title_;
  int cursorRow_ = 0, cursorCol_ = 0;
  ColorAttr attr_ = 0x70;
  SavedRect saved_;
};

}  // namespace

int PopupList(int top, int left, int bottom, int right, std::vector<std::string>& entries, int initial,
              std::string_view title, const std::function<void(size_t index)>& remove) {
  if (entries.empty()) return -1;
  // Fit the frame to the screen: up and left (two columns stay for the
  // shadow), then shrink it to the list.
  const int lastRow = ScreenLastRow(), cols = ScreenColumns();
  if (bottom > lastRow) {
    // With last row 24, a frame from 10 to 30 moves up to 4 to 24; one taller than the screen
    // stops at row 0 and loses rows.
    top = std::max(0, top - (bottom - lastRow));
    bottom = lastRow;
  }
  if (right > cols - 3) {
    left = std::max(0, left - (right - (cols - 3)));
    right = cols - 3;
  }
  // Three entries need three inner rows, so bottom becomes top + 4.
  if (static_cast<int>(entries.size()) < bottom - top - 1) bottom = top + static_cast<int>(entries.size()) + 1;
  if (bottom - top < 2 || right - left < 2) {
    ErrorBeep();
    return -1;
  }

  // A configured colour of 0 means none is set: the inverse of the colours at the cursor is used.
  ColorAttr attr = static_cast<ColorAttr>(Config().HistWinColor & 0xFF), under, inverse;
  if (attr == 0) {
    ReadCursorColors(under, inverse);
    attr = inverse;
  }
  // Made before the window and so released after it: a key typed while the screen is put back is
  // still not echoed.
  KeyboardHold hold(true);
  Window window(top, left, bottom, right, title);
  if (!window.Open()) {
    ErrorBeep();
    return -1;
  }
  window.DrawFrame(attr);

  const size_t rows = static_cast<size_t>(window.InnerRows());
  // initial counts from 1, current from 0; 0 or less gives the first entry, a number too large the
  // last.
  size_t current = static_cast<size_t>(std::clamp(initial, 1, static_cast<int>(entries.size())) - 1);
  size_t first = current >= rows ? current - rows + 1 : 0;
  for (;;) {
    // The movement keys change only current; these two lines then scroll just far enough to keep
    // it in view, as DrawEntries needs for the cursor.
    if (current < first) first = current;
    if (current >= first + rows) first = current - rows + 1;
    window.DrawEntries(entries, first, current);
    KeyCode key = ReadKey(KEY_NO_ECHO | KEY_FROM_KEYBOARD);
    if (key < 0) return -1;
    key = TranslateKey(key, KEYCTX_POPUP);
    const size_t last = entries.size() - 1;
    switch (key) {
      case KEY_UP:
        if (current == 0) ErrorBeep();
        else --current;
        break;
      case KEY_DOWN:
        if (current == last) ErrorBeep();
        else ++current;
        break;
      case KEY_PGUP: current = current > rows ? current - rows : 0; break;
      case KEY_PGDN: current = std::min(last, current + rows); break;
      case KEY_HOME:
      case KEY_CTRL_PGUP: current = 0; break;
      case KEY_END:
      case KEY_CTRL_PGDN: current = last; break;
      case 13:
      case 10:
        ListExitKey = key;
        return static_cast<int>(current);
      case 27: return -1;
      case KEY_F1:
        ShowHelpTopic("");
        window.DrawFrame(attr);
        break;
      case 4:
        if (!remove) {
          ErrorBeep();
          break;
        }
        // The callback comes first, while the index still matches the list; the entry then goes
        // from the caller's own vector too.
        remove(current);
        entries.erase(entries.begin() + static_cast<long>(current));
        if (entries.empty()) return -1;
        if (current == entries.size()) --current;
        // Keeps the window full: with 10 rows and first 15, going from 25 entries to 24 gives
        // first 14.
        if (first > 0 && first + rows > entries.size()) --first;
        break;
      default: ErrorBeep(); break;
    }
  }
}

bool PopupList(int top, int left, int bottom, int right, const std::vector<std::string>& entries, int initial,
               std::string_view title, std::string& chosen) {
  // Works on a copy and passes no remove function, so the caller's list stays as it is and key 4
  // only beeps. chosen changes only when an entry was picked.
  std::vector<std::string> list = entries;
  int index = PopupList(top, left, bottom, right, list, initial, title);
  if (index < 0) return false;
  chosen = list[static_cast<size_t>(index)];
  return true;
}

}  // namespace qora
