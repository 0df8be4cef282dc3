// The console layer's screen operations: geometry, the cursor, output at
// fixed positions (none of it moves the cursor) and reading the screen back.
// Coordinates are 0-based (row, column); characters are code-page bytes, and
// text given to the writers may also hold UTF-8 (system text).
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "console/colors.h"
#include "core/seams.h"
#include "platform/console.h"

namespace qora {

// ScreenRows - 1 when that setting is non-zero, else the screen's rows - 1.
int ScreenLastRow();
// Defined here, declared in core/seams.h: ScreenColumns(), ScreenRows().

void GetCursor(int& row, int& col);   // 0, 0 when there is no screen
void SetCursor(int row, int col);
// toggled: the Ins key's state in the line editor (0 or 1).
void SetCursorShape(int toggled);
bool IsOnScreen(int row, int col);
// A tab moves to the next multiple of 8; anything else one column.
void AdvanceColumn(char ch, int& col);

void WriteCell(int row, int col, ColorAttr attr, unsigned char ch);
// Wraps at the right edge and stops at the end of the screen.
void WriteStringAt(int row, int col, ColorAttr attr, std::string_view text);
// One character per row, downwards.
void WriteVerticalAt(int row, int col, ColorAttr attr, std::string_view text);
// Code-page characters only (the shell's own glyphs, never read as UTF-8).
void WriteCodePageAt(int row, int col, ColorAttr attr, std::string_view chars, bool vertical);
// New attribute for count cells, keeping their characters.
void WriteAttrRun(int row, int col, int count, ColorAttr attr);
// direction > 0 scrolls up one line, < 0 down one line, 0 clears; uncovered
// cells become blanks with attr.
void ScrollRegion(int top, int left, int bottom, int right, int direction, ColorAttr attr);

// The attribute under the cursor and its inverse (0x70 for black on black);
// false (white on black) when the screen cannot be read.
bool ReadCursorColors(ColorAttr& attr, ColorAttr& inverse);
// The character at a cell when it is a box-drawing character (179-218), else 0.
int ReadBoxCharAt(int row, int col);
// count characters from a position, wrapping at the right edge: the shell's
// own glyphs as code-page bytes, other text as UTF-8.
std::string ReadScreenText(int row, int col, int count);

// A rectangle saved and written back unchanged (pop-up windows).
struct SavedRect {
  int top = 0, left = 0, bottom = -1, right = -1;
  std::vector<platform::ScreenCell> cells;
};
SavedRect SaveRect(int top, int left, int bottom, int right);
void RestoreRect(const SavedRect& saved);

// Clears the screen as CLS without arguments does (StdColors first).
void ClearScreenAsCls();

// Also defined here, declared in core/seams.h: ShowInfoBanner() (the
// prompt's $I) and FormatAtCursor() (coloured listings).

// Text laid into at most `width` cells from `row`: wide characters take two
// (the second holds 0), marks of no width (which a cell cannot hold) are
// left out, bytes that are not UTF-8 are code-page glyphs. Returns the cells
// used.
int PutTextCells(platform::ScreenCell* row, int width, std::string_view text, ColorAttr attr);

// Cells of positional text: valid UTF-8 sequences are one glyph each, any
// other byte is a code-page character. A wide glyph takes two cells (the
// second 0, covered); marks of no width take none.
std::vector<char32_t> TextGlyphs(std::string_view text);

}  // namespace qora
