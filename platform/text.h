// Text routines: a character is a valid UTF-8 sequence, or else one byte (a
// code-page character). UTF-8 characters fold by Unicode's simple case
// mapping, other bytes by the active code page's table; widths count screen
// columns. ASCII takes a fast path everywhere.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qora::platform {

// The non-ASCII halves of CharLength, CaseKey and IsLetter, which are inline.
size_t CharLengthHigh(std::string_view s, size_t pos);
uint32_t CaseKeyHigh(std::string_view s, size_t pos, size_t& len);

// Bytes of the character at `pos` (a valid UTF-8 sequence, else 1); 0 at or
// past the end.
inline size_t CharLength(std::string_view s, size_t pos) {
  if (pos >= s.size()) return 0;
  return static_cast<unsigned char>(s[pos]) < 0x80 ? 1 : CharLengthHigh(s, pos);
}
// Where the character ending just before `pos` starts (0 when pos is 0).
size_t PrevCharStart(std::string_view s, size_t pos);
// The start of the character holding byte `pos` (pos itself when it starts one).
size_t CharStartAt(std::string_view s, size_t pos);

// Display columns of the character at `pos`: 2 wide, 0 combining or format
// marks, 1 otherwise (an invalid byte is one code-page glyph).
int CharWidth(std::string_view s, size_t pos);
size_t DisplayWidth(std::string_view s);
// Bytes of the longest prefix that fits in `columns` (marks of no width after
// it included); never splits a character.
size_t CutToWidth(std::string_view s, size_t columns);

size_t CharCount(std::string_view s);
// Byte offset of character number `index` (0-based); s.size() past the end.
size_t CharOffset(std::string_view s, size_t index);

std::string UpperText(std::string_view s);
std::string LowerText(std::string_view s);

// The case-folded value of the character at `pos` (its length in `len`):
// equal values mean equal ignoring case, and they order characters by code
// (ASCII first, code-page bytes among U+0080..U+00FF, never equal to them).
inline uint32_t CaseKey(std::string_view s, size_t pos, size_t& len) {
  unsigned char c = static_cast<unsigned char>(s[pos]);
  if (c >= 0x80) return CaseKeyHigh(s, pos, len);
  len = 1;
  return static_cast<uint32_t>(c >= 'a' && c <= 'z' ? c - 32 : c) << 1;
}

// Ordering and equality ignoring case, character by character.
int CompareNoCase(std::string_view a, std::string_view b);
// Keywords and names are mostly ASCII: those compare inline. No character
// outside ASCII equals one inside, so an ASCII mismatch settles it.
inline bool EqualNoCase(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if ((x | y) >= 0x80) return CompareNoCase(a.substr(i), b.substr(i)) == 0;
    if (x != y) {
      unsigned char lx = x | 0x20;
      if (lx != (y | 0x20) || lx < 'a' || lx > 'z') return false;
    }
  }
  return a.size() == b.size();
}
bool StartsWithNoCase(std::string_view s, std::string_view prefix);
// Bytes whose plain order and equality are those of CompareNoCase: a key for
// sorted tables and maps of names.
std::string SortKeyNoCase(std::string_view s);
// Byte offset of the first occurrence of `needle` ignoring case, starting at a
// character boundary; npos when absent (an empty needle is found at 0).
size_t FindNoCase(std::string_view hay, std::string_view needle);

// An ASCII letter, or a UTF-8 letter or mark (what may continue a name); a
// code-page byte is none.
bool IsLetterHigh(std::string_view s, size_t pos);
inline bool IsLetter(std::string_view s, size_t pos) {
  if (pos >= s.size()) return false;
  unsigned char c = static_cast<unsigned char>(s[pos]);
  if (c >= 0x80) return IsLetterHigh(s, pos);
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

// Whether the text is valid UTF-8 throughout (ASCII included).
bool IsValidUtf8(std::string_view s);

}  // namespace qora::platform
