/*
 * Walks byte strings that may mix UTF-8 with single code-page bytes, to map case, count columns,
 * find character edges and compare without regard to case. The walks ask DecodeUtf8 for a length
 * and read 0 as "one lone byte", so malformed input still moves forward. Case, letter and width
 * lookups go through FindRun over the tables of unicode_tables.inc. Comparison, prefix test,
 * search and sort key all rest on CaseKey, so a change to its values changes them together.
 * Nothing is stored between calls.
 */
#include "platform/text.h"

#include <algorithm>
#include <cstring>

#include "platform/codepage.h"
#include "platform/country.h"

namespace qora::platform {

namespace {

// `delta` is signed and added to the code point. With `step` 2 only even offsets from `first` are
// mapped: a run starting at 0x101 with delta -1 turns 0x103 into 0x102 and leaves 0x104 alone.
struct CaseRun {
  char32_t first, last;
  int32_t delta;
  uint8_t step;  // every code point of the run (1) or every other one (2)
};
struct LetterRun {
  char32_t first, last;
};
struct WidthRun {
  char32_t first, last;
  uint8_t width;
};

#include "platform/unicode_tables.inc"

// The run holding `cp`, or null.
template <typename Run, size_t N>
const Run* FindRun(const Run (&runs)[N], char32_t cp) {
  // upper_bound gives the first run that starts after `cp`, so only the run before it can hold
  // `cp`. This needs the table sorted by `first` and free of overlaps.
  auto it = std::upper_bound(std::begin(runs), std::end(runs), cp, [](char32_t c, const Run& r) { return c < r.first; });
  if (it == std::begin(runs) || cp > (it - 1)->last) return nullptr;
  return it - 1;
}

template <size_t N>
char32_t MapCase(const CaseRun (&runs)[N], char32_t cp) {
  const CaseRun* r = FindRun(runs, cp);
  if (!r || (r->step == 2 && ((cp - r->first) & 1))) return cp;
  return static_cast<char32_t>(static_cast<int32_t>(cp) + r->delta);
}

int WidthOf(char32_t cp) {
  const WidthRun* r = FindRun(kWidthRuns, cp);
  // The table needs to list only the exceptions; a code point in no run takes one column.
  return r ? r->width : 1;
}

inline unsigned char Byte(std::string_view s, size_t i) { return static_cast<unsigned char>(s[i]); }

// A UTF-8 character's code at `pos` (length in `len`), or 0 length for a
// code-page byte.
inline size_t Decode(std::string_view s, size_t pos, char32_t& cp) {
  return Byte(s, pos) < 0x80 ? (cp = Byte(s, pos), 1) : DecodeUtf8(s, pos, cp);
}

// Whether putting code-page byte `m` at the end of `out`, before the rest of
// the input from `next`, keeps it a single code-page character: mapping a
// byte must never join it and its neighbours into a UTF-8 character.
bool StaysLone(const std::string& out, unsigned char m, std::string_view in, size_t next) {
  // A UTF-8 sequence has at most four bytes, so one that includes `m` reaches no more than three
  // bytes to either side. Three bytes of output and three of input are enough context.
  std::string w(out.size() >= 3 ? std::string_view(out).substr(out.size() - 3) : std::string_view(out));
  const size_t at = w.size();
  w += static_cast<char>(m);
  w.append(in.substr(next, 3));
  char32_t cp;
  for (size_t k = 0; k <= at; ++k) {
    size_t n = static_cast<unsigned char>(w[k]) >= 0x80 ? DecodeUtf8(w, k, cp) : 0;
    // A sequence from `k` that runs past index `at` has swallowed `m`. With 0xC3 at the end of
    // `out` and `m` 0xA9, `at` is 1 and the decode at 0 gives length 2, so the mapping is refused.
    if (n && k + n > at) return false;
  }
  return true;
}

template <size_t N, typename ByteMap>
std::string MapText(std::string_view s, const CaseRun (&runs)[N], ByteMap byteMap) {
  std::string out;
  // Only an estimate: a mapped character may need more or fewer UTF-8 bytes than the one it
  // replaces.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = Byte(s, i);
    if (c < 0x80) {
      out += static_cast<char>(byteMap(c));
      ++i;
      continue;
    }
    char32_t cp;
    size_t n = DecodeUtf8(s, i, cp);
    if (n) {
      AppendUtf8(out, MapCase(runs, cp));
      i += n;
      continue;
    }
    unsigned char m = byteMap(c);
    // When the mapped byte would merge with its neighbours, the original byte is kept: a missed
    // case change is preferred to a changed character.
    out += static_cast<char>(m != c && StaysLone(out, m, s, i + 1) ? m : c);
    ++i;
  }
  return out;
}

}  // namespace

size_t CharLengthHigh(std::string_view s, size_t pos) {
  char32_t cp;
  size_t n = DecodeUtf8(s, pos, cp);
  // Turning 0 into 1 keeps loops that advance by CharLength from standing still on a lone byte.
  return n ? n : 1;
}

size_t PrevCharStart(std::string_view s, size_t pos) {
  if (pos == 0) return 0;
  if (pos > s.size()) pos = s.size();
  if (Byte(s, pos - 1) < 0x80) return pos - 1;
  // A lead byte up to three bytes back whose sequence ends exactly here.
  char32_t cp;
  // Continuation bytes are skipped until a possible lead byte turns up. For C3 A9 with `pos` 2,
  // `back` 2 finds C3, whose length 2 ends exactly at `pos`, so the result is 0.
  for (size_t back = 2; back <= 4 && back <= pos; ++back) {
    size_t k = pos - back;
    unsigned char c = Byte(s, k);
    if ((c & 0xC0) == 0x80) continue;
    if (DecodeUtf8(s, k, cp) == back) return k;
    // No sequence can run across a byte that is not a continuation byte, so looking further back
    // is pointless and the byte before `pos` stands alone.
    break;
  }
  return pos - 1;
}

size_t CharStartAt(std::string_view s, size_t pos) {
  if (pos >= s.size() || (Byte(s, pos) & 0xC0) != 0x80) return pos;
  char32_t cp;
  for (size_t back = 1; back <= 3 && back <= pos; ++back) {
    size_t k = pos - back;
    unsigned char c = Byte(s, k);
    if ((c & 0xC0) == 0x80) continue;
    size_t n = c >= 0x80 ? DecodeUtf8(s, k, cp) : 0;
    // The sequence must reach beyond `pos`, not just up to it. In E2 82 AC, `pos` 2 has its lead
    // two back with length 3, giving 0; in C3 A9 A9, length 2 stops short of `pos` 2, which is
    // then its own start.
    return n > back ? k : pos;
  }
  return pos;
}

int CharWidth(std::string_view s, size_t pos) {
  if (pos >= s.size()) return 0;
  if (Byte(s, pos) < 0x80) return 1;
  char32_t cp;
  return DecodeUtf8(s, pos, cp) ? WidthOf(cp) : 1;
}

size_t DisplayWidth(std::string_view s) {
  // ASCII counts a column a byte: eight bytes at a time while no high bit shows.
  size_t i = 0;
  for (uint64_t word; i + 8 <= s.size(); i += 8) {
    // memcpy reads the word without needing `s` to be aligned. The mask tests the top bit of all
    // eight bytes, so byte order does not matter.
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080ull) break;
  }
  // The bytes skipped so far were ASCII, one column each, so the offset is also the width.
  size_t w = i;
  while (i < s.size()) {
    if (Byte(s, i) < 0x80) {
      ++w;
      ++i;
      continue;
    }
    char32_t cp;
    size_t n = DecodeUtf8(s, i, cp);
    if (n) {
      w += static_cast<size_t>(WidthOf(cp));
      i += n;
    } else {
      ++w;
      ++i;
    }
  }
  return w;
}

size_t CutToWidth(std::string_view s, size_t columns) {
  size_t w = 0;
  size_t i = 0;
  while (i < s.size()) {
    size_t n = 1, cw = 1;
    char32_t cp;
    if (Byte(s, i) >= 0x80 && (n = DecodeUtf8(s, i, cp)) != 0) cw = static_cast<size_t>(WidthOf(cp));
    // A wide character that would straddle the limit is left out whole: two characters of width 2
    // in 3 columns yield only the first, and one column stays unused.
    if (w + cw > columns) break;
    w += cw;
    // `n` is 0 after a failed decode, and the lone byte must still be stepped over.
    i += n ? n : 1;
  }
  return i;
}

size_t CharCount(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); i += CharLength(s, i)) ++count;
  return count;
}

size_t CharOffset(std::string_view s, size_t index) {
  size_t i = 0;
  while (index > 0 && i < s.size()) {
    i += CharLength(s, i);
    --index;
  }
  return i;
}

std::string UpperText(std::string_view s) {
  return MapText(s, kUpperRuns, [](unsigned char c) { return UpperChar(c); });
}

std::string LowerText(std::string_view s) {
  return MapText(s, kLowerRuns, [](unsigned char c) { return LowerChar(c); });
}

uint32_t CaseKeyHigh(std::string_view s, size_t pos, size_t& len) {
  unsigned char c = Byte(s, pos);
  char32_t cp;
  size_t n = DecodeUtf8(s, pos, cp);
  if (!n) {
    len = 1;
    // The low bit keeps the two kinds apart: U+00C9 has the key 0x192, while a lone byte that
    // folds to 0xC9 has 0x193.
    return (static_cast<uint32_t>(UpperCharHigh(c)) << 1) | 1;
  }
  len = n;
  return static_cast<uint32_t>(MapCase(kUpperRuns, cp)) << 1;
}

int CompareNoCase(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    size_t la, lb;
    uint32_t ka = CaseKey(a, i, la), kb = CaseKey(b, j, lb);
    if (ka != kb) return ka < kb ? -1 : 1;
    // The offsets move separately because characters that are equal ignoring case may differ in
    // byte length.
    i += la;
    j += lb;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

std::string SortKeyNoCase(std::string_view s) {
  std::string key(s);
  size_t i = 0;
  for (; i < key.size(); ++i) {
    unsigned char c = Byte(key, i);
    if (c >= 0x80) break;
    if (c >= 'a' && c <= 'z') key[i] = static_cast<char>(c - 32);
  }
  if (i == key.size()) return key;
  // The ASCII prefix is already folded in place; the rest is rebuilt from `s`, since three-byte
  // keys no longer line up with the source bytes.
  key.resize(i);
  while (i < s.size()) {
    unsigned char c = Byte(s, i);
    if (c < 0x80) {
      key += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      ++i;
      continue;
    }
    // Case keys above ASCII take three bytes, the first above every ASCII byte.
    size_t len;
    uint32_t k = CaseKey(s, i, len);
    // High byte first, so that byte order follows key order: 0x192 becomes 80 01 92. The largest
    // code point, 0x10FFFF, has a key starting with 0x21, so this byte stays at or below 0xA1.
    key += static_cast<char>(0x80 + (k >> 16));
    key += static_cast<char>((k >> 8) & 0xFF);
    key += static_cast<char>(k & 0xFF);
    i += len;
  }
  return key;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  size_t i = 0, j = 0;
  while (j < prefix.size()) {
    // Text that ends before the prefix does is no match; an empty prefix never gets here and
    // matches.
    if (i >= s.size()) return false;
    size_t la, lb;
    if (CaseKey(s, i, la) != CaseKey(prefix, j, lb)) return false;
    i += la;
    j += lb;
  }
  return true;
}

size_t FindNoCase(std::string_view hay, std::string_view needle) {
  if (needle.empty()) return 0;
  for (size_t i = 0; i < hay.size(); i += CharLength(hay, i))
    if (StartsWithNoCase(hay.substr(i), needle)) return i;
  return std::string_view::npos;
}

bool IsLetterHigh(std::string_view s, size_t pos) {
  char32_t cp;
  return DecodeUtf8(s, pos, cp) && FindRun(kLetterRuns, cp);
}

bool IsValidUtf8(std::string_view s) {
  char32_t cp;
  for (size_t i = 0; i < s.size();) {
    size_t n = Decode(s, i, cp);
    if (!n) return false;
    i += n;
  }
  return true;
}

}  // namespace qora::platform
