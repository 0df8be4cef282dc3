// Page pauses of long listings (the /P switches).
#pragma once
#include <string_view>

namespace qora {

// Lines per page (0: no pausing) and lines written on this page.
extern int PageLength;
extern int PageLines;

// Resets the counters; with `paged` the page length becomes the screen height
// minus 1. Every command offering /P calls this when it starts.
void StartPaging(bool paged);
// Writes a newline to standard output and counts the line, pausing with the
// PAUSE prompt when the page is full.
void PagedNewline();
// Writes a text that may span several screen lines (starting at `column`),
// counting every screen line, and ends it with PagedNewline.
void PagedWrite(std::string_view text, int column = 0);
// The PAUSE prompt: writes the text (default "Press any key when ready...")
// and waits for a key. Returns false at end of input or on a break.
bool PauseForKey(std::string_view text = {});

}  // namespace qora
