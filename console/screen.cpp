/*
 * Draws text, colours and blocks at fixed screen positions and reads the screen back, using the
 * platform console's cell calls. Text first becomes a list of glyphs with one entry per cell,
 * where 0 stands for the second half of a wide glyph; WriteGlyphs then wraps and clips that list.
 * Operations that keep what is on the screen read the cells, change or move them and write them
 * back, and they give up when the read fails. No state is kept here between calls: a SavedRect
 * belongs to its caller.
 */
#include "console/screen.h"

#include <algorithm>

#include "core/config.h"
#include "core/seams.h"
#include "platform/codepage.h"
#include "platform/io.h"
#include "platform/text.h"

namespace qora {

using platform::ScreenCell;

namespace {

// The shell's own glyphs read back as code-page bytes: the low glyphs, the
// house and the shading, box and block characters.
bool OwnGlyphByte(int b) { return (b >= 1 && b < 32) || b == 127 || (b >= 176 && b <= 223); }

}  // namespace

std::vector<char32_t> TextGlyphs(std::string_view text) {
  std::vector<char32_t> glyphs;
  glyphs.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    size_t n = static_cast<unsigned char>(text[i]) >= 0x80 ? platform::DecodeUtf8(text, i, cp) : 0;
    if (n) {
      int width = platform::CharWidth(text, i);
      if (width > 0) glyphs.push_back(cp);
      // The extra 0 keeps one entry per cell, so the size of the list is the width of the text;
      // FormatAtCursor counts on that.
      if (width > 1) glyphs.push_back(0);
      i += n;
    } else {
      glyphs.push_back(platform::CodePageGlyph(static_cast<unsigned char>(text[i])));
      ++i;
    }
  }
  return glyphs;
}

int PutTextCells(ScreenCell* row, int width, std::string_view text, ColorAttr attr) {
  int col = 0;
  for (size_t i = 0; i < text.size() && col < width; i += platform::CharLength(text, i)) {
    int w = platform::CharWidth(text, i);
    if (w == 0) continue;
    // A wide character is not halved: with width 5 and col 4 the text ends here and 4 is returned,
    // the last cell left as it was.
    if (col + w > width) break;
    char32_t cp;
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80 || platform::DecodeUtf8(text, i, cp) == 0) cp = platform::CodePageGlyph(b);
    row[col++] = ScreenCell{cp, attr};
    if (w == 2) row[col++] = ScreenCell{0, attr};
  }
  return col;
}

int ScreenRows() { return platform::ConsoleRows(); }
int ScreenColumns() { return platform::ConsoleColumns(); }

// The setting moves the limit that IsOnScreen checks, while the writers below clip at the
// console's own row count.
int ScreenLastRow() {
  if (Config().ScreenRows) return static_cast<int>(Config().ScreenRows) - 1;
  return platform::ConsoleRows() - 1;
}

void GetCursor(int& row, int& col) { platform::ConsoleGetCursor(row, col); }
void SetCursor(int row, int col) { platform::ConsoleSetCursor(row, col); }

void SetCursorShape(int toggled) {
  bool insertMode = Config().EditMode == 1;
  // The key's state reverses the default: with EditMode 1, toggled 0 selects CursorIns and 1
  // CursorOver; with another mode it is the other way round.
  uint32_t percent = (toggled != 0) != insertMode ? Config().CursorIns : Config().CursorOver;
  platform::ConsoleSetCursorShape(static_cast<int>(std::min<uint32_t>(percent, 100)));
}

bool IsOnScreen(int row, int col) {
  // As unsigned numbers, negative positions become huge, so one comparison checks both ends of the
  // range.
  return static_cast<unsigned>(row) <= static_cast<unsigned>(ScreenLastRow()) &&
         static_cast<unsigned>(col) <= static_cast<unsigned>(ScreenColumns() - 1);
}

void AdvanceColumn(char ch, int& col) {
  // Column 5 goes to 13 & ~7 = 8, and column 8, already on a stop, goes on to 16.
  if (ch == '\t') col = (col + 8) & ~7;
  else ++col;
}

void WriteCell(int row, int col, ColorAttr attr, unsigned char ch) {
  ScreenCell cell{platform::CodePageGlyph(ch), attr};
  platform::ConsoleWriteCells(row, col, &cell, 1);
}

namespace {
void WriteGlyphs(int row, int col, ColorAttr attr, const std::vector<char32_t>& glyphs, bool vertical) {
  int cols = ScreenColumns(), rows = platform::ConsoleRows();
  if (row < 0 || col < 0 || col >= cols) return;
  std::vector<ScreenCell> run;
  // False past the end of the list too, so the loops may ask about the entry after the last one.
  auto covered = [&](size_t i) { return i < glyphs.size() && glyphs[i] == 0; };
  if (vertical) {
    for (size_t i = 0; i < glyphs.size() && row < rows; ++i) {
      // A wide glyph keeps its second cell beside it.
      ScreenCell cells[2] = {{glyphs[i], attr}, {0, attr}};
      // In the last column there is no room for the second cell, so only the first is written; the
      // 0 entry is skipped either way.
      size_t n = covered(i + 1) && col + 1 < cols ? 2 : 1;
      if (covered(i + 1)) ++i;
      platform::ConsoleWriteCells(row++, col, cells, n);
    }
    return;
  }
  size_t i = 0;
  while (i < glyphs.size() && row < rows) {
    // The first row takes what is left of it and later rows the full width: 100 narrow glyphs from
    // column 70 of 80 go out as 10, 80 and 10.
    size_t n = std::min(glyphs.size() - i, static_cast<size_t>(cols - col));
    // A wide glyph that would be cut at the right edge goes to the next row.
    if (covered(i + n)) {
      // With more than one cell the run gives up its last glyph, which then starts the next row. A
      // single cell moves down whole, unless it is at column 0: then the screen is one column
      // wide, and writing it anyway keeps the loop moving.
      if (n > 1) {
        --n;
      } else if (col > 0) {
        ++row;
        col = 0;
        continue;
      }
    }
    run.clear();
    for (size_t k = 0; k < n; ++k) run.push_back(ScreenCell{glyphs[i + k], attr});
    platform::ConsoleWriteCells(row, col, run.data(), run.size());
    i += n;
    ++row;
    col = 0;
  }
}
}  // namespace

void WriteStringAt(int row, int col, ColorAttr attr, std::string_view text) {
  WriteGlyphs(row, col, attr, TextGlyphs(text), false);
}

void WriteCodePageAt(int row, int col, ColorAttr attr, std::string_view chars, bool vertical) {
  std::vector<char32_t> glyphs;
  glyphs.reserve(chars.size());
  for (char c : chars) glyphs.push_back(platform::CodePageGlyph(static_cast<unsigned char>(c)));
  WriteGlyphs(row, col, attr, glyphs, vertical);
}

void WriteVerticalAt(int row, int col, ColorAttr attr, std::string_view text) {
  WriteGlyphs(row, col, attr, TextGlyphs(text), true);
}

void WriteAttrRun(int row, int col, int count, ColorAttr attr) {
  int cols = ScreenColumns(), rows = platform::ConsoleRows();
  if (row < 0 || col < 0 || col >= cols) return;
  std::vector<ScreenCell> run;
  while (count > 0 && row < rows) {
    int n = std::min(count, cols - col);
    run.assign(static_cast<size_t>(n), ScreenCell{});
    // Without the characters read back, the write below would replace them with empty cells.
    if (!platform::ConsoleReadCells(row, col, run.data(), run.size())) return;
    for (auto& c : run) {
      c.attr = attr;
      c.defaults = 0;
    }
    platform::ConsoleWriteCells(row, col, run.data(), run.size());
    count -= n;
    ++row;
    col = 0;
  }
}

void ScrollRegion(int top, int left, int bottom, int right, int direction, ColorAttr attr) {
  int rows = platform::ConsoleRows(), cols = ScreenColumns();
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, rows - 1);
  right = std::min(right, cols - 1);
  if (top > bottom || left > right) return;
  size_t width = static_cast<size_t>(right - left + 1);
  std::vector<ScreenCell> blank(width, ScreenCell{U' ', attr});
  // Scrolling a single row by one line leaves nothing of it, so that is the same as clearing.
  if (direction == 0 || top == bottom) {
    for (int r = top; r <= bottom; ++r) platform::ConsoleWriteCells(r, left, blank.data(), width);
    return;
  }
  // The bounds are clipped already, so SaveRect keeps them and its rows are `width` cells long.
  // Rows are then written from this copy, never from the screen, so no row is overwritten before
  // it is used.
  SavedRect saved = SaveRect(top, left, bottom, right);
  if (saved.cells.empty()) return;
  auto rowCells = [&](int r) { return saved.cells.data() + static_cast<size_t>(r - top) * width; };
  if (direction > 0) {
    for (int r = top; r < bottom; ++r) platform::ConsoleWriteCells(r, left, rowCells(r + 1), width);
    platform::ConsoleWriteCells(bottom, left, blank.data(), width);
  } else {
    for (int r = bottom; r > top; --r) platform::ConsoleWriteCells(r, left, rowCells(r - 1), width);
    platform::ConsoleWriteCells(top, left, blank.data(), width);
  }
}

bool ReadCursorColors(ColorAttr& attr, ColorAttr& inverse) {
  int row, col;
  ScreenCell cell;
  bool read = platform::ConsoleReadCursorCell(row, col, cell);
  // Without a screen: the terminal's usual white on black.
  attr = read ? cell.attr : 0x07;
  // Swaps the two colours and drops bright and blink: 0x1E gives 0x61. Black on black would swap
  // to itself and stay invisible, hence 0x70.
  inverse = (attr & 0x77) == 0 ? 0x70 : static_cast<ColorAttr>(((attr & 7) << 4) | ((attr >> 4) & 7));
  return read;
}

int ScreenColorAtCursor(bool probe) {
  int row, col;
  // Output must go to the console, or the blank would end up in a redirected file; the cursor is
  // fetched last because it has to be put back.
  if (probe && platform::ConsoleReadable() && platform::IsConsole(1) && platform::ConsoleGetCursor(row, col)) {
    // A cell left by a line end may still hold older colours; a blank
    // written through the terminal takes the current ones.
    WriteText(" ");
    SetCursor(row, col);
  }
  ColorAttr attr, inverse;
  ReadCursorColors(attr, inverse);
  return attr;
}

int ReadBoxCharAt(int row, int col) {
  // Cells off the screen count as no box character, so a caller may ask about neighbours beyond an
  // edge.
  if (row < 0 || col < 0 || row >= platform::ConsoleRows() || col >= ScreenColumns()) return 0;
  ScreenCell cell;
  if (!platform::ConsoleReadCells(row, col, &cell, 1)) return 0;
  int b = platform::CodePageFromGlyph(cell.ch);
  return b >= 179 && b <= 218 ? b : 0;
}

std::string ReadScreenText(int row, int col, int count) {
  std::string text;
  int rows = platform::ConsoleRows(), cols = ScreenColumns();
  std::vector<ScreenCell> run;
  while (count > 0 && row < rows && col < cols) {
    // `count` is in cells: a wide glyph uses up two of them but adds one character to the text.
    int n = std::min(count, cols - col);
    run.assign(static_cast<size_t>(n), ScreenCell{});
    if (!platform::ConsoleReadCells(row, col, run.data(), run.size())) break;  // nothing to read
    for (const auto& c : run) {
      if (c.ch == 0) continue;  // the right half of a wide glyph
      int b = platform::CodePageFromGlyph(c.ch);
      if (c.ch < 128 && c.ch >= 32) text += static_cast<char>(c.ch);
      else if (b >= 0 && OwnGlyphByte(b)) text += static_cast<char>(b);
      else platform::AppendUtf8(text, c.ch);
    }
    count -= n;
    ++row;
    col = 0;
  }
  return text;
}

// Empty `cells` mean that nothing was saved, either because the clipped rectangle is empty or
// because the screen could not be read; RestoreRect and ScrollRegion test for that.
SavedRect SaveRect(int top, int left, int bottom, int right) {
  SavedRect s;
  int rows = platform::ConsoleRows(), cols = ScreenColumns();
  s.top = std::max(top, 0);
  s.left = std::max(left, 0);
  s.bottom = std::min(bottom, rows - 1);
  s.right = std::min(right, cols - 1);
  if (s.top > s.bottom || s.left > s.right) return s;
  size_t width = static_cast<size_t>(s.right - s.left + 1);
  s.cells.resize(width * static_cast<size_t>(s.bottom - s.top + 1));
  if (!platform::ConsoleReadRect(s.top, s.left, s.bottom, s.right, s.cells.data())) s.cells.clear();
  return s;
}

void RestoreRect(const SavedRect& saved) {
  if (saved.cells.empty()) return;
  size_t width = static_cast<size_t>(saved.right - saved.left + 1);
  for (int r = saved.top; r <= saved.bottom; ++r)
    platform::ConsoleWriteCells(r, saved.left, saved.cells.data() + static_cast<size_t>(r - saved.top) * width, width);
}

void ShowInfoBanner() {
  if (!platform::ConsolePresent()) return;
  // Every terminal mode here is colour-capable.
  WriteStringAt(0, 0, 0x1F, "  OS/2     Ctrl+Esc = Window List                             Type HELP = help  ");
  int row, col;
  GetCursor(row, col);
  // Moves off the banner's row, so that the text written next does not overwrite it.
  if (row == 0) SetCursor(1, col);
}

int FormatAtCursor(int attr, std::string_view format, FmtArgs args) {
  if (attr < 0 || !platform::ConsoleReadable() || !platform::IsConsole(1)) return FormatToStdout(format, args);
  std::string text = Format(format, args);
  int row, col;
  GetCursor(row, col);
  WriteStringAt(row, col, static_cast<ColorAttr>(attr), text);
  int cols = ScreenColumns(), rows = platform::ConsoleRows();
  // The writer leaves the cursor alone, so its new place is worked out as a cell number: 10 narrow
  // glyphs from row 3, column 75 of 80 end at 325, which is row 4, column 5.
  long end = static_cast<long>(row) * cols + col + static_cast<long>(TextGlyphs(text).size());
  long last = static_cast<long>(rows) * cols - 1;
  // Text that reaches the end of the screen leaves the cursor in the last cell instead of
  // scrolling.
  end = std::min(end, last);
  SetCursor(static_cast<int>(end / cols), static_cast<int>(end % cols));
  return static_cast<int>(text.size());
}

}  // namespace qora
