#include "core/paging.h"

#include "core/config.h"
#include "core/format.h"
#include "core/seams.h"
#include "core/shell.h"
#include "platform/io.h"

namespace qora {

int PageLength = 0;
int PageLines = 0;

void StartPaging(bool paged) {
  PageLines = 0;
  PageLength = 0;
  if (paged) {
    int rows = Config().ScreenRows ? static_cast<int>(Config().ScreenRows) : ScreenRows();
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
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') {
      FormatToStdout("%.*Fs", {static_cast<int>(i + 1 - start), text.substr(start)});
      start = i + 1;
      col = 0;
      ++PageLines;
      if (PageLength && PageLines >= PageLength) {
        PageLines = 0;
        PauseForKey();
      }
      continue;
    }
    int next = c == '\t' ? (col / 8 + 1) * 8 : col + 1;
    if (next > width) {
      FormatToStdout("%.*Fs", {static_cast<int>(i - start), text.substr(start)});
      start = i;
      col = 0;
      ++PageLines;
      if (PageLength && PageLines >= PageLength) {
        PageLines = 0;
        PauseForKey();
      }
      next = c == '\t' ? 8 : 1;
    }
    col = next;
  }
  FormatToStdout("%Fs", {text.substr(start)});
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
