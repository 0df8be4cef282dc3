// The screen: a terminal with the session's logical video buffer behind it.
// Positional output is written as escape sequences that save the cursor,
// draw and restore it; reading goes to the buffer the session host keeps.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qora::platform {

// The terminal's own default colours, which the PC attribute cannot tell
// from white and black: kept so that a cell written back looks as it did.
constexpr uint8_t CELL_DEFAULT_FG = 0x01, CELL_DEFAULT_BG = 0x02;

// One cell: a glyph (Unicode; 0 is the right half of a wide character), its
// PC attribute and which of its colours are the terminal's defaults.
struct ScreenCell {
  char32_t ch = U' ';
  uint8_t attr = 7;
  uint8_t defaults = 0;
  bool operator==(const ScreenCell&) const = default;
};

// There is a terminal to draw on.
bool ConsolePresent();
// The screen can be read back (a session host keeps its buffer).
bool ConsoleReadable();
// The session number (shared object names, local lists): the host's. A
// shell without a host holds a free number itself, or shares the one its
// parent shell holds, handed on in HOSTLESS_SESSION_VARIABLE.
int SessionNumber();
inline constexpr const char* HOSTLESS_SESSION_VARIABLE = "QORASHELLSESSION";
// The shell holds its session number without a host (its children take it
// from HOSTLESS_SESSION_VARIABLE).
bool SessionWithoutHost();
// The session is one this shell took a free number for (no shell of it can
// have started before this one).
bool SessionClaimedNew();

// Size in rows and columns (25 x 80 without a terminal).
int ConsoleRows();
int ConsoleColumns();

// The cursor; false (and 0, 0) when it cannot be read.
bool ConsoleGetCursor(int& row, int& col);
void ConsoleSetCursor(int row, int col);
// 0 hides the cursor; below 50 percent an underline, else a block.
void ConsoleSetCursorShape(int percent);

// Writes cells at a position without moving the cursor. The run is cut at
// the right edge (callers wrap themselves).
void ConsoleWriteCells(int row, int col, const ScreenCell* cells, size_t count);
// Reads count cells from a position on one row; false without a buffer.
bool ConsoleReadCells(int row, int col, ScreenCell* cells, size_t count);
// The cursor and the cell under it, read together; false without a buffer.
bool ConsoleReadCursorCell(int& row, int& col, ScreenCell& cell);
// Reads a rectangle (rows top..bottom, columns left..right, row by row) in
// one go; false without a buffer. Cells outside the screen read as blanks.
bool ConsoleReadRect(int top, int left, int bottom, int right, ScreenCell* cells);
// While one lives, positional output is collected and written in one go
// when the last one ends (a reading of the screen writes it first).
class ConsoleWriteBatch {
 public:
  ConsoleWriteBatch();
  ~ConsoleWriteBatch();
  ConsoleWriteBatch(const ConsoleWriteBatch&) = delete;
  ConsoleWriteBatch& operator=(const ConsoleWriteBatch&) = delete;
};

// Streamed text to the terminal itself (escape sequences, clear screen).
void ConsoleWriteRaw(std::string_view bytes);

// The SGR sequence for a PC attribute ("\033[0;1;37;44m"), with the
// terminal's default colours (39, 49) where `defaults` says so.
std::string SgrForAttribute(uint8_t attr, uint8_t defaults = 0);

// Tests: an in-process screen of the given size stands in for the terminal
// (rows 0: back to the real one).
void UseMemoryConsole(int rows, int cols);

}  // namespace qora::platform
