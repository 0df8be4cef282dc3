/*
 * Counts the screen lines a listing writes and waits for a key when a page is full. StartPaging
 * sets the page length; PagedNewline and PagedWrite then advance one shared line counter and clear
 * it before each pause. Both globals outlive the command, so a listing that skips StartPaging goes
 * on with the previous one's settings.
 */
#include "core/paging.h"

#include "core/config.h"
#include "core/format.h"
#include "core/seams.h"
#include "core/shell.h"
#include "platform/io.h"
#include "platform/text.h"

namespace qora {

int PageLength = 0;
int PageLines = 0;

void StartPaging(bool paged) {
  PageLines = 0;
  PageLength = 0;
  if (paged) {
    int rows = Config().ScreenRows ? static_cast<int>(Config().ScreenRows) : ScreenRows();
    // One row stays free for the prompt: 25 rows give pages of 24 lines.
    PageLength = rows > 1 ? rows - 1 : 1;
  }
}

void PagedNewline() {
  WriteText("\n");
  ++PageLines;
  if (PageLength && PageLines >= PageLength) {
    PageLines = 0;
    PauseForKey();
  }
}

void PagedWrite(std::string_view text, int column) {
  if (!platform::IsConsole(1) || text.empty()) {
    FormatToStdout("%Fs", {text});
    PagedNewline();
    return;
  }
  const int width = ScreenColumns();
  size_t start = 0;
  int col = column;
  for (size_t i = 0; i < text.size(); i += platform::CharLength(text, i)) {
    char c = text[i];
    if (c == '\n') {
      FormatToStdout("%Fs", {text.substr(start, i + 1 - start)});
      start = i + 1;
      col = 0;
      ++PageLines;
      if (PageLength && PageLines >= PageLength) {
        PageLines = 0;
        PauseForKey();
      }
      continue;
    }
    const int cells = c == '\t' ? 8 - col % 8 : platform::CharWidth(text, i);
    int next = col + cells;
    if (next > width) {
      FormatToStdout("%Fs", {text.substr(start, i - start)});
      start = i;
      col = 0;
      ++PageLines;
      if (PageLength && PageLines >= PageLength) {
        PageLines = 0;
        PauseForKey();
      }
      next = c == '\t' ? 8 : cells;
    }
    col = next;
  }
  FormatToStdout("%Fs", {text.substr(start)});
  // A text that exactly fills its last row, such as 80 cells at width 80, counts that row but
  // writes no newline.
  if (col == width) {
    ++PageLines;
    if (PageLength && PageLines >= PageLength) {
      PageLines = 0;
      PauseForKey();
    }
  } else {
    PagedNewline();
  }
}

}  // namespace qora
