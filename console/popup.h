// The pop-up list window of the history and directory windows and of
// @SELECT: a framed list over the screen, put back exactly as it was when
// the window closes.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qora {

// How the last choice was made: 13 with Enter (HistWinExec), 10 with
// Ctrl+Enter (HistWinEdit).
extern int ListExitKey;

// The window with frame rows top..bottom and columns left..right (moved and
// shrunk to fit the screen and the list), `initial` (1-based) highlighted
// first and `title` centred in the top line. Returns the chosen entry's
// index, or -1: Esc, Ctrl+C or Ctrl+Break (BreakFlag stays set), a list
// emptied by deletion, or a screen that cannot be read back. `remove`, when
// given, deletes an entry from the list it came from (HistWinDel); the
// window drops it from `entries` too.
int PopupList(int top, int left, int bottom, int right, std::vector<std::string>& entries, int initial,
              std::string_view title, const std::function<void(size_t index)>& remove = {});

}  // namespace qora
