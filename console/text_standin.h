// Stand-in for the platform's UTF-8 character routines until they land
// (platform/text.h); same names, so the switch is one include.
#pragma once
#include <cstddef>
#include <string_view>

#include "platform/codepage.h"
#include "platform/country.h"

namespace qora::standin {

inline size_t CharLength(std::string_view s, size_t pos) {
  if (pos >= s.size()) return 0;
  char32_t cp;
  size_t n = static_cast<unsigned char>(s[pos]) >= 0x80 ? platform::DecodeUtf8(s, pos, cp) : 0;
  // At least 1 inside the text, even for a byte that is not UTF-8, so loops that step by this
  // length always advance.
  return n ? n : 1;
}

inline size_t PrevCharStart(std::string_view s, size_t pos) {
  if (pos == 0) return 0;
  for (size_t back = 1; back <= 4 && back <= pos; ++back)
    if (CharLength(s, pos - back) == back) return pos - back;
  return pos - 1;
}

inline int CharWidth(std::string_view s, size_t pos) {
  if (pos >= s.size()) return 0;
  char32_t cp;
  if (static_cast<unsigned char>(s[pos]) < 0x80 || !platform::DecodeUtf8(s, pos, cp)) return 1;
  // Combining marks, the zero-width space and the joiner take no cell of their own.
  if ((cp >= 0x300 && cp <= 0x36F) || (cp >= 0x1AB0 && cp <= 0x1AFF) || (cp >= 0x1DC0 && cp <= 0x1DFF) ||
      (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0xFE20 && cp <= 0xFE2F) || cp == 0x200B || cp == 0x200D)
    return 0;
  // East Asian and emoji ranges take two cells: U+4E00, for example, falls in 0x3041-0xA4CF.
  if ((cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0x303E) || (cp >= 0x3041 && cp <= 0xA4CF) ||
      (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
      (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
      (cp >= 0x1F900 && cp <= 0x1F9FF) || (cp >= 0x20000 && cp <= 0x3FFFD))
    return 2;
  return 1;
}

inline size_t DisplayWidth(std::string_view s) {
  size_t w = 0;
  // Cells, not bytes: "a", U+0301 and U+4E00 are six bytes but 1 + 0 + 2 = 3 cells.
  for (size_t i = 0; i < s.size(); i += CharLength(s, i)) w += static_cast<size_t>(CharWidth(s, i));
  return w;
}

inline int CompareNoCase(std::string_view a, std::string_view b) {
  // Both sides are compared in upper case, so "_" sorts after the letters.
  return platform::UpperCopy(a).compare(platform::UpperCopy(b));
}

}  // namespace qora::standin
