/*
 * Splits a colour text into words and turns colour names into attribute numbers. ParseColorWords
 * reads the leading modifiers, then the foreground name, then the background name two words
 * further on.
 */
#include "core/colorwords.h"

#include "platform/text.h"

namespace qora {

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
  // The position in this list is the colour's number in the attribute, so the order must stay.
  static const char* const kNames[8] = {"bla", "blu", "gre", "cya", "red", "mag", "yel", "whi"};
  for (int i = 0; i < 8; ++i)
    if (platform::StartsWithNoCase(word, kNames[i])) return i;
  return -1;
}

void ParseColorWords(std::string_view text, int& fg, int& bg) {
  fg = bg = -1;
  auto words = SplitWords(text);
  int modifiers = 0;
  size_t w = 0;
  for (; w < words.size(); ++w) {
    if (platform::StartsWithNoCase(words[w], "bri")) modifiers |= 8;
    else if (platform::StartsWithNoCase(words[w], "bli")) modifiers |= 0x80;
    else break;
  }
  if (w >= words.size()) return;
  int f = ColorIndexFromName(words[w]);
  if (f >= 0) fg = modifiers + f;
  // The word between the colours is skipped unchecked. "bright yellow on blue" gives fg 8 + 6 = 14
  // and bg 1.
  if (w + 2 < words.size()) {
    int b = ColorIndexFromName(words[w + 2]);
    if (b >= 0) bg = b;
  }
}

}  // namespace qora
