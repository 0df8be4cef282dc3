/*
 * Splits command text into commands, arguments and switches. ScanUnquoted walks to the next stop
 * character outside quotes and escapes, guided by a 256-entry class table; NthArgSpan repeats that
 * scan to find word limits, NthArg copies the word, and ParseSwitches cuts switch words out of a
 * text while SwitchBits turns their letters into a mask. The tables persist between calls and are
 * matched on the current escape and separator characters, so a changed setting takes effect at the
 * next scan.
 */
#include "core/syntax.h"

#include <algorithm>
#include <cstring>

#include "core/config.h"
#include "core/errors.h"
#include "core/types.h"
#include "platform/country.h"
#include "platform/layout.h"

namespace qora {

std::string RemoveDoubleQuotes(std::string_view text) {
  if (text.find('"') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '"') out += c;
  return out;
}

namespace {

enum : uint8_t { kQuote = 1, kStop = 2, kOther = 4 };

// The character classes of one kind of scan. Every character that does
// more than move on has a class, so the scan skips the rest quickly; the
// tables are kept, as the same few kinds are asked for every command.
struct ScanClasses {
  // The packed sets serve as the lookup key; quotes == 0 marks a slot not yet filled.
  uint64_t quotes, stops;
  char esc, sep;
  uint8_t cls[256];
};

// Up to 7 characters in one number (never 0); 0 when longer.
uint64_t PackSet(std::string_view set) {
  if (set.size() > 7) return 0;
  // The leading length keeps sets of different sizes apart: a back-quote and a double quote pack
  // to 0x036022, the empty set to 1. Seven characters just fill the 64 bits.
  uint64_t v = set.size() + 1;
  for (char c : set) v = (v << 8) | static_cast<unsigned char>(c);
  return v;
}

void FillClasses(ScanClasses& c, std::string_view quotes, const char* stops, char esc, char sep) {
  std::fill(std::begin(c.cls), std::end(c.cls), uint8_t{0});
  for (char q : quotes) c.cls[static_cast<unsigned char>(q)] |= kQuote;
  if (stops)
    for (const char* st = stops; *st; ++st) c.cls[static_cast<unsigned char>(*st)] |= kStop;
  // NUL has a class so that the quick skip halts there and the scan can end.
  c.cls[0] |= kOther;
  c.cls[static_cast<unsigned char>(esc)] |= kOther;
  // These characters matter only when looking for the end of a command; with a stop set they are
  // ordinary unless listed in it.
  if (!stops) {
    c.cls[static_cast<unsigned char>('|')] |= kOther;
    c.cls[static_cast<unsigned char>('&')] |= kOther;
    c.cls[static_cast<unsigned char>(sep)] |= kOther;
  }
}

const uint8_t* ClassesFor(std::string_view quotes, const char* stops, char esc, char sep, ScanClasses& scratch) {
  // The end of a command outside back-quotes and double quotes is asked for
  // most: its table is found without packing the sets.
  if (!stops && quotes.size() == 2 && quotes[0] == '`' && quotes[1] == '"') {
    static ScanClasses commandEnd{};
    if (commandEnd.quotes == 0 || commandEnd.esc != esc || commandEnd.sep != sep) {
      FillClasses(commandEnd, quotes, nullptr, esc, sep);
      // Only marks the table as filled; this one is never compared by its packed set.
      commandEnd.quotes = 1;
      commandEnd.esc = esc;
      commandEnd.sep = sep;
    }
    return commandEnd.cls;
  }
  const uint64_t q = PackSet(quotes);
  // No packed set can equal this value, as its top byte is at most 8.
  const uint64_t st = stops ? PackSet(stops) : ~uint64_t{0};  // the end of a command
  // A set too long to pack has no key, so its table is built afresh in the caller's scratch space.
  if (q == 0 || st == 0) {
    FillClasses(scratch, quotes, stops, esc, sep);
    return scratch.cls;
  }
  QORA_LARGE_BUFFER static ScanClasses cache[8];
  static unsigned next = 0, last = 0;
  auto same = [&](const ScanClasses& c) { return c.quotes == q && c.stops == st && c.esc == esc && c.sep == sep; };
  if (same(cache[last])) return cache[last].cls;
  for (unsigned k = 0; k < 8; ++k)
    if (same(cache[k])) {
      last = k;
      return cache[k].cls;
    }
  last = next;
  ScanClasses& c = cache[next];
  // Slots are replaced in turn, so a ninth kind of scan overwrites the oldest table.
  next = (next + 1) % 8;
  c.quotes = q;
  c.stops = st;
  c.esc = esc;
  c.sep = sep;
  FillClasses(c, quotes, stops, esc, sep);
  return c.cls;
}

}  // namespace

// Returns the offset of the stop, or the text's length when there is none. Null `stops` asks for
// the end of a command. An unclosed quote gives the end of the text when `quietUnclosed` is set,
// otherwise a report and -1.
long ScanUnquoted(std::string_view t, const char* stops, std::string_view quotes, bool quietUnclosed) {
  const char esc = EscapeChar();
  const char sw = SwitchChar();
  const char sep = CommandSep();
  std::string_view stopSet = stops ? std::string_view(stops) : std::string_view();
  ScanClasses scratch;
  const uint8_t* cls = ClassesFor(quotes, stops, esc, sep, scratch);
  size_t i = 0;
  const size_t n = t.size();
  for (;;) {
    auto plain = [&](size_t k) { return cls[static_cast<unsigned char>(t[k])] == 0; };
    while (i + 4 <= n && plain(i) && plain(i + 1) && plain(i + 2) && plain(i + 3)) i += 4;
    while (i < n && plain(i)) ++i;
    if (i >= n || t[i] == '\0') break;
    char c = t[i];
    uint8_t k = cls[static_cast<unsigned char>(c)] & (kQuote | kStop);
    // A character that is both quote and stop has both bits, fails this test and is handled as a
    // stop.
    if (k == kQuote) {
      if (c == '(' || c == '[') {
        char close = c == '(' ? ')' : ']';
        int depth = 1;
        size_t j = i + 1;
        while (j < n && t[j] != '\0') {
          if (t[j] == esc) {
            // This may step past the end, hence the clamp on return.
            j += 2;
            continue;
          }
          // Quoted text hides parentheses; a quote that is never closed
          // is an ordinary character.
          if (c == '(' && (t[j] == '"' || t[j] == '`') && (cls[static_cast<unsigned char>(t[j])] & kQuote)) {
            size_t q = j + 1;
            while (q < n && t[q] != '\0' && t[q] != t[j]) q += t[q] == esc && q + 1 < n ? 2 : 1;
            if (q < n && t[q] == t[j]) {
              j = q + 1;
              continue;
            }
          }
          if (t[j] == c) ++depth;
          else if (t[j] == close && --depth == 0) break;
          ++j;
        }
        // An unclosed bracket runs to the end of the text without a report, whatever
        // `quietUnclosed` says.
        if (j >= n || t[j] == '\0') return static_cast<long>(j > n ? n : j);
        // A caller whose first stop is the closing bracket wants the matching one: "(a(b)c)" with
        // stop ")" gives 6, not 4.
        if (!stopSet.empty() && stopSet[0] == close) return static_cast<long>(j);
        i = j + 1;
        continue;
      }
      size_t j = i + 1;
      while (j < n && t[j] != '\0' && t[j] != c) {
        if (t[j] == esc && j + 1 < n) ++j;
        ++j;
      }
      if (j >= n || t[j] == '\0') {
        if (quietUnclosed) return static_cast<long>(j > n ? n : j);
        ReportError(MSG_NO_CLOSING_QUOTE);
        return -1;
      }
      i = j + 1;
      continue;
    }
    if (c == esc) {
      i += 2;
      continue;
    }
    if (!stops) {
      if (c == '|') return static_cast<long>(i);
      // "&&" needs a blank on both sides: "a && b" ends at 2.
      if (c == '&' && i > 0 && t[i - 1] == ' ' && i + 2 < n && t[i + 1] == '&' && t[i + 2] == ' ')
        return static_cast<long>(i);
      // "<&" duplicates a handle as ">&" does.
      if (c == sep && !(i > 0 && (t[i - 1] == '|' || t[i - 1] == '>' || t[i - 1] == '<'))) return static_cast<long>(i);
    } else if (k & kStop) {
      // A switch character directly before a delimiter is ordinary text; the end of the text is
      // tested as NUL.
      if (c != sw || !IsDelimiter(i + 1 < n ? t[i + 1] : '\0')) return static_cast<long>(i);
    }
    ++i;
  }
  return static_cast<long>(i > n ? n : i);
}

std::optional<ArgSpan> NthArgSpan(std::string_view text, int n) {
  if (n == 0) {
    // Most first words hold nothing the scan has to look at twice.
    ArgSpan span;
    if (const int plain = PlainFirstWord(text, span); plain >= 0)
      return plain ? std::optional<ArgSpan>(span) : std::nullopt;
  }
  // A negative n asks for argument -n with "[...]" held together as well; argument 0 therefore has
  // no such form.
  bool brackets = n < 0;
  if (n < 0) n = -n;
  std::string_view quotes = brackets ? "`\"[" : "`\"";
  char sw = SwitchChar();
  char stops[5] = {sw, ' ', '\t', ',', '\0'};
  size_t i = 0;
  for (;;) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == ',')) ++i;
    if (i >= text.size() || text[i] == '\0') return std::nullopt;
    size_t start = i;
    size_t from = i;
    // Stepping over a leading switch character keeps the scan from stopping at once: "copy/s a"
    // splits into "copy", "/s" and "a".
    if (text[i] == sw) from = i + 1;
    long end = ScanUnquoted(text.substr(from), stops, quotes, true);
    size_t stop = from + static_cast<size_t>(end < 0 ? 0 : end);
    if (n == 0) return ArgSpan{start, stop};
    --n;
    i = stop;
  }
}

std::optional<ArgRef> NthArg(std::string_view text, int n) {
  auto span = NthArgSpan(text, n);
  if (!span) return std::nullopt;
  ArgRef a;
  a.start = span->start;
  a.end = span->end;
  // The copy is capped but `end` is not, so positions in the source must come from `end`, not from
  // the length of `text`.
  a.text = std::string(text.substr(a.start, std::min<size_t>(a.end - a.start, MAX_INPUT_LINE)));
  return a;
}

namespace {
char TranslateEscaped(char c) {
  switch (platform::LowerChar(static_cast<unsigned char>(c))) {
    case 'b': return 8;
    case 'e': return 27;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    default: return c;
  }
}
}  // namespace

// Removes the escape character and translates the one after it in place; an escape at the very end
// just disappears. A doubled escape leaves one behind, so a caller that goes on must step past the
// result.
bool ProcessEscape(char* p) {
  if (!p || *p != EscapeChar() || *p == '\0') return false;
  std::memmove(p, p + 1, std::strlen(p + 1) + 1);
  if (*p) *p = TranslateEscaped(*p);
  return true;
}

bool ProcessEscape(std::string& s, size_t pos) {
  if (pos >= s.size() || s[pos] != EscapeChar()) return false;
  s.erase(pos, 1);
  if (pos < s.size()) s[pos] = TranslateEscaped(s[pos]);
  return true;
}

// Bit n stands for letters[n], which must be upper case: "/CA" with letters "ABC" gives 5. An
// unlisted letter is reported and gives -1; any other unlisted character quietly ends the switch.
int64_t SwitchBits(std::string_view arg, std::string_view letters) {
  int64_t bits = 0;
  for (size_t i = 1; i < arg.size(); ++i) {
    char c = static_cast<char>(platform::UpperChar(static_cast<unsigned char>(arg[i])));
    size_t pos = letters.find(c);
    if (pos == std::string_view::npos) {
      if (std::isalpha(static_cast<unsigned char>(c))) {
        ReportError(ERROR_INVALID_PARAMETER, arg);
        return -1;
      }
      break;
    }
    if (pos < 32) bits |= int64_t(1) << pos;
  }
  return bits;
}

// Cuts each switch and the blanks after it out of `text`: "/A b /C" with letters "ABC" leaves "b "
// and mask 5. On an error, the switches before the bad one are already gone and counted in `mask`.
int ParseSwitches(char* text, std::string_view letters, uint32_t& mask) {
  mask = 0;
  int index = 0;
  for (;;) {
    std::string_view view(text);
    auto arg = NthArg(view, index);
    if (!arg) return 0;
    if (!arg->text.empty() && arg->text[0] == SwitchChar()) {
      int64_t bits = SwitchBits(arg->text, letters);
      if (bits < 0) return RESULT_ERROR;
      mask |= static_cast<uint32_t>(bits);
      size_t end = arg->end;
      while (text[end] == ' ' || text[end] == '\t') ++end;
      // The index stays as it is, because the text after the switch now begins where the switch
      // stood.
      std::memmove(text + arg->start, text + end, std::strlen(text + end) + 1);
    } else {
      ++index;
    }
  }
}

int ParseSwitches(std::string& text, std::string_view letters, uint32_t& mask) {
  std::string buf = text;
  buf.push_back('\0');
  int r = ParseSwitches(buf.data(), letters, mask);
  // The shortened text is copied back on failure too, and ends at its first NUL.
  text.assign(buf.c_str());
  return r;
}

}  // namespace qora
