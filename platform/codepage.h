// Code pages: the shell's own glyphs are code-page characters; the terminal
// speaks Unicode (UTF-8).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qora::platform {

// The active code page (437 at start-up; 850 is prepared too). Returns false
// for a code page that is not prepared.
int ActiveCodePage();
bool SetActiveCodePage(int codePage);

// The glyph of a code-page character in the active code page (control codes
// included: 16 is the marker, 0 a blank).
char32_t CodePageGlyph(unsigned char c);
// The code-page character showing a glyph, or -1 when the page has none.
int CodePageFromGlyph(char32_t glyph);

// The terminal expects UTF-8 (from the locale: LC_ALL, LC_CTYPE, LANG).
bool TerminalIsUtf8();

void AppendUtf8(std::string& out, char32_t cp);
// Decodes one UTF-8 sequence at `pos`; its length, or 0 when the bytes there
// are not valid UTF-8.
size_t DecodeUtf8(std::string_view text, size_t pos, char32_t& cp);
// Streamed console text: valid UTF-8 passes, every other byte and every
// control code but BEL, BS, TAB, LF, CR and ESC becomes its glyph.
// `pending` carries a UTF-8 sequence cut between two writes: its missing
// continuation bytes pass at the start of the next one.
std::string ConsoleText(std::string_view bytes);
// Where the text from `from` on stops being plain ASCII that a terminal
// shows as it is (the end when all of it is).
size_t PlainTextEnd(std::string_view bytes, size_t from);
std::string ConsoleText(std::string_view bytes, int& pending);

// Legacy text: a file whose first block is not valid UTF-8 (a sequence cut
// by the block's end aside) is code-page text, every byte above 127 one
// code-page character.
bool IsCodePageText(std::string_view firstBlock);
// Code-page text in UTF-8: each byte above 127 becomes its glyph.
std::string CodePageToUtf8(std::string_view bytes);

}  // namespace qora::platform
