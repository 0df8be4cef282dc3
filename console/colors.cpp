#include "console/colors.h"

#include "core/format.h"
#include "platform/console.h"

#include <cctype>
#include <string>
#include <vector>

namespace qora {

bool StartsWithNoCase(std::string_view word, std::string_view prefix) {
  if (word.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(word[i])) != prefix[i]) return false;
  return true;
}

std::vector<std::string_view> SplitWords(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\t') ++j;
    if (j > i) words.push_back(text.substr(i, j - i));
    i = j;
  }
  return words;
}

int ColorIndexFromName(std::string_view word) {
  static const char* const kNames[8] = {"bla", "blu", "gre", "cya", "red", "mag", "yel", "whi"};
  for (int i = 0; i < 8; ++i)
    if (StartsWithNoCase(word, kNames[i])) return i;
  return -1;
}

void ParseColorWords(std::string_view text, int& fg, int& bg) {
  fg = bg = -1;
  auto words = SplitWords(text);
  int modifiers = 0;
  size_t w = 0;
  for (; w < words.size(); ++w) {
    if (StartsWithNoCase(words[w], "bri")) modifiers |= 8;
    else if (StartsWithNoCase(words[w], "bli")) modifiers |= 0x80;
    else break;
  }
  if (w >= words.size()) return;
  int f = ColorIndexFromName(words[w]);
  if (f >= 0) fg = modifiers + f;
  if (w + 2 < words.size()) {
    int b = ColorIndexFromName(words[w + 2]);
    if (b >= 0) bg = b;
  }
}

int ParseColorArgs(std::string& text) {
  int fg, bg;
  ParseColorWords(text, fg, bg);
  if (fg < 0 || bg < 0) return -1;
  auto words = SplitWords(text);
  size_t next = 0;
  while (next < words.size() && (StartsWithNoCase(words[next], "bri") || StartsWithNoCase(words[next], "bli"))) ++next;
  next += 3;  // the foreground, "ON" and the background
  if (next < words.size() && StartsWithNoCase(words[next], "bor")) {
    int border = next + 1 < words.size() ? ColorIndexFromName(words[next + 1]) : -1;
    if (border >= 0) {
      SetBorderColor(border);
      next += 2;
    } else {
      next += 1;
    }
  }
  text = next < words.size() ? text.substr(static_cast<size_t>(words[next].data() - text.data())) : std::string();
  return bg * 16 + fg;
}

void EmitAnsiColor(ColorAttr attr) { WriteText(platform::SgrForAttribute(attr)); }

void SetBorderColor(int color) {}

}  // namespace qora
