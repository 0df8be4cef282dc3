// Scanning helpers of the command-line syntax: quotes, escapes, arguments and
// switches, and the per-line pipeline ExecuteLine.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/config.h"

namespace qora {

// Asked for every character of every scan: no call.
inline char SwitchChar() { return static_cast<char>(Config().switchChar ? Config().switchChar : '/'); }
inline char EscapeChar() { return static_cast<char>(Config().EscapeChar); }
inline char CommandSep() { return static_cast<char>(Config().CommandSep); }
// A table of the bytes of `chars`, for scans that pass over the others.
constexpr std::array<bool, 256> ByteSet(std::string_view chars) {
  std::array<bool, 256> t{};
  for (char c : chars) t[static_cast<unsigned char>(c)] = true;
  return t;
}
// NUL, blank, tab or comma.
inline bool IsDelimiter(char c) { return c == '\0' || c == ' ' || c == '\t' || c == ','; }
inline bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }
// A file name as it is looked up: its double quotes only group ("my dir"\x).
std::string RemoveDoubleQuotes(std::string_view text);

// Position of the first character of `stops` outside quotes, brackets and
// escapes, or the end of the text. `stops` null: find the end of a command
// ('|', " && ", CommandSep). Returns -1 after reporting "No closing quote"
// (unless `quietUnclosed`, which returns the end instead).
long ScanUnquoted(std::string_view text, const char* stops, std::string_view quotes,
                  bool quietUnclosed = false);

struct ArgRef {
  std::string text;   // at most 511 characters
  size_t start = 0;   // where it starts in the text
  size_t end = 0;     // one past its end
};
// The n-th argument (0 = first); a negative n asks for argument -n with
// square brackets also grouping.
std::optional<ArgRef> NthArg(std::string_view text, int n);
// Where the n-th argument lies, without copying it.
struct ArgSpan {
  size_t start = 0;
  size_t end = 0;
};
std::optional<ArgSpan> NthArgSpan(std::string_view text, int n);
// The first word when it holds no quote, escape or switch character (most
// do): 1 with `span` set, 0 when there is no word, -1 when NthArgSpan has
// to look.
inline int PlainFirstWord(std::string_view text, ArgSpan& span) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == ',')) ++i;
  if (i >= text.size() || text[i] == '\0') return 0;
  const char sw = SwitchChar(), esc = EscapeChar();
  if (text[i] == sw) return -1;
  for (size_t j = i; j < text.size(); ++j) {
    const char c = text[j];
    if (c == '"' || c == '`' || c == esc || c == '\0' || c == sw) return -1;
    if (c == ' ' || c == '\t' || c == ',') {
      span = {i, j};
      return 1;
    }
  }
  span = {i, text.size()};
  return 1;
}

// If the character at `p` is the escape character, removes it and translates
// the character that follows. Returns true when an escape was processed.
bool ProcessEscape(char* p);
bool ProcessEscape(std::string& s, size_t pos);

// The bits of one switch argument, or -1 after reporting error 87.
int64_t SwitchBits(std::string_view arg, std::string_view letters);
// Collects all switch arguments of `text` into `mask` and removes them
// (with the blanks after them). Returns 0, or 2 after an error was reported.
int ParseSwitches(char* text, std::string_view letters, uint32_t& mask);
int ParseSwitches(std::string& text, std::string_view letters, uint32_t& mask);

// Runs all commands of a line; returns the result of the last command run.
// `lineBufferEcho`: the line comes from the main loop or a batch file, so
// commands are echoed by the echo state.
int ExecuteLine(std::string_view line, bool interactive, bool lineBufferEcho = false);
// Reads further lines until the group opened by the '(' at `open` is closed.
int CollectGroup(std::string& text, bool strip, size_t open = 0);
// Joins lines while the text ends with the escape character.
int JoinContinuedLines(std::string& text);

}  // namespace qora
