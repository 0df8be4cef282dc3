/*
 * Converts between code-page bytes, glyphs and UTF-8, for output to a terminal and for legacy
 * text. Bytes become glyphs through tables for pages 437 and 850, and each lookup asks
 * platform/country for the page in force, so a switch shows from the next character on.
 * ConsoleText mixes both worlds: it keeps what DecodeUtf8 accepts and sends other bytes through
 * CodePageGlyph and AppendUtf8. For files, IsCodePageText judges the first block and
 * CodePageToUtf8 converts the bytes.
 */
#include "platform/codepage.h"

#include "platform/country.h"

#include <cstdlib>
#include <cstring>

namespace qora::platform {

namespace {

constexpr char32_t kLow[33] =
    U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
constexpr char32_t kHigh437[129] =
    U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»"
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
constexpr char32_t kHigh850[129] =
    U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜø£Ø×ƒáíóúñÑªº¿®¬½¼¡«»"
    U"░▒▓│┤ÁÂÀ©╣║╗╝¢¥┐└┴┬├─┼ãÃ╚╔╩╦╠═╬¤ðÐÊËÈıÍÎÏ┘┌█▄¦Ì▀"
    U"ÓßÔÒõÕµþÞÚÛÙýÝ¯´\u00AD±‗¾¶§÷¸°¨·¹³²■\u00A0";
static_assert(sizeof kHigh437 / sizeof(char32_t) == 129 && sizeof kHigh850 / sizeof(char32_t) == 129);

// Every page but 850 gets the 437 table.
const char32_t* High() { return ProcessCodePage() == 850 ? kHigh850 : kHigh437; }

}  // namespace

// The page CHCP switches (platform/country) decides the glyphs.
int ActiveCodePage() { return static_cast<int>(ProcessCodePage()); }

bool SetActiveCodePage(int codePage) {
  return codePage > 0 && SetProcessCodePage(static_cast<unsigned>(codePage)) == 0;
}

char32_t CodePageGlyph(unsigned char c) {
  if (c >= 128) return High()[c - 128];
  if (c < 32) return kLow[c];
  return c == 127 ? U'⌂' : c;
}

// Searches the upper half before the control glyphs, which matters for a glyph in both: § is byte
// 245 in page 850 but 21 in page 437. The last loop starts at 1 because the blank at 0 has already
// been answered as 32.
int CodePageFromGlyph(char32_t glyph) {
  if (glyph >= 32 && glyph < 127) return static_cast<int>(glyph);
  if (glyph == U'⌂') return 127;
  const char32_t* high = High();
  for (int i = 0; i < 128; ++i)
    if (high[i] == glyph) return 128 + i;
  for (int i = 1; i < 32; ++i)
    if (kLow[i] == glyph) return i;
  return -1;
}

bool TerminalIsUtf8() {
  static const bool utf8 = [] {
    const char* v = nullptr;
    // The first variable that is set and not empty decides, even against the later ones: LC_ALL=C
    // with LANG=en_US.UTF-8 gives false.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      v = std::getenv(name);
      if (v && *v) break;
    }
    if (!v) return false;
    std::string s(v);
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
  }();
  return utf8;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // é (U+00E9) becomes C3 A9: the top bits, 3, go into the lead byte and the low six bits, 0x29,
    // into the next.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// pos must lie inside the text, as the lead byte is read unchecked. cp may be overwritten even
// when the result is 0, so go by the length.
size_t DecodeUtf8(std::string_view s, size_t pos, char32_t& cp) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(pos);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  size_t len;
  char32_t min;
  if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F, min = 0x80;
  else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F, min = 0x800;
  else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07, min = 0x10000;
  else return 0;
  if (pos + len > s.size()) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((b(pos + i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(pos + i) & 0x3F);
  }
  // Refuses values written longer than needed (C0 AF would give 0x2F, below the two-byte minimum
  // 0x80), surrogates and values past the Unicode range.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool IsCodePageText(std::string_view block) {
  char32_t cp;
  for (size_t i = 0; i < block.size();) {
    if (static_cast<unsigned char>(block[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t n = DecodeUtf8(block, i, cp);
    if (!n) {
      // A lead byte whose sequence the block's end cuts still counts as UTF-8.
      if (block.size() - i < 4) {
        // Two fillers are tried because some lead bytes limit the second byte: E0 followed by 80
        // is overlong, while E0 A0 80 is U+0800; ED takes 80 but not A0.
        for (char pad : {'\x80', '\xA0'}) {
          std::string probe(block.substr(i));
          probe.append(4 - probe.size(), pad);
          if (DecodeUtf8(probe, 0, cp)) return false;
        }
      }
      return true;
    }
    i += n;
  }
  return false;
}

std::string CodePageToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char c : bytes) {
    unsigned char u = static_cast<unsigned char>(c);
    // Control codes stay as they are, so line ends and tabs survive.
    if (u < 0x80) out += c;
    else AppendUtf8(out, CodePageGlyph(u));
  }
  return out;
}

std::string ConsoleText(std::string_view bytes) {
  int pending = 0;
  return ConsoleText(bytes, pending);
}

size_t PlainTextEnd(std::string_view bytes, size_t from) {
  size_t j = from;
  while (j < bytes.size()) {
    unsigned char c = static_cast<unsigned char>(bytes[j]);
    if (c >= 0x80 || c == 0x7F || (c < 32 && c != 7 && c != 8 && c != 9 && c != 10 && c != 13 && c != 27)) break;
    ++j;
  }
  return j;
}

std::string ConsoleText(std::string_view bytes, int& pending) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  size_t i = 0;
  while (pending > 0 && i < bytes.size() && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80) {
    out += bytes[i++];
    --pending;
  }
  pending = 0;
  while (i < bytes.size()) {
    // Runs of plain text are copied as they are.
    size_t j = PlainTextEnd(bytes, i);
    out.append(bytes.data() + i, j - i);
    i = j;
    if (i >= bytes.size()) break;
    char32_t cp;
    size_t n = static_cast<unsigned char>(bytes[i]) >= 0x80 ? DecodeUtf8(bytes, i, cp) : 0;
    if (n) {
      out.append(bytes.data() + i, n);
      i += n;
      continue;
    }
    // A sequence cut by the end of this write stays as it is.
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    size_t need = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (need && i + need > bytes.size()) {
      bool prefix = true;
      for (size_t k = i + 1; k < bytes.size(); ++k) prefix &= (static_cast<unsigned char>(bytes[k]) & 0xC0) == 0x80;
      if (prefix) {
        // E2 94 at the end of a write needs three bytes and has two, so pending becomes 1.
        pending = static_cast<int>(i + need - bytes.size());
        out.append(bytes.data() + i, bytes.size() - i);
        break;
      }
    }
    // Converts one byte and moves on by one, so decoding can pick up again at the very next byte.
    AppendUtf8(out, CodePageGlyph(c));
    ++i;
  }
  return out;
}

}  // namespace qora::platform
