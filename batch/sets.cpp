/*
 * Expands set text in place, cuts it into words and classifies words and found entries, keeping no
 * state between calls.
 */
#include "batch/sets.h"

#include "core/syntax.h"
#include "core/types.h"
#include "lists/expand.h"

namespace qora {

int ExpandSetText(std::string& text) { return ExpandVariablesIn(text, false, LINE_BUFFER_SIZE - 1, false); }

std::vector<std::string> SetWords(std::string_view text) {
  // Not NthArg: a '/' inside a name ("sub/*.txt") must not start a word.
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (IsBlankOrTab(text[i]) || text[i] == ',')) ++i;
    if (i >= text.size()) break;
    size_t start = i;
    char quote = 0;
    for (; i < text.size(); ++i) {
      char c = text[i];
      // An open quote ends only at the same character; left unclosed, it takes the rest of the
      // text, blanks and commas included.
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '`') {
        quote = c;
      } else if (IsBlankOrTab(c) || c == ',') {
        break;
      }
    }
    // The quotes stay in the word: a,"b c" gives a and "b c". Anything beyond MAX_INPUT_LINE is
    // dropped, as i is already past the whole word.
    words.emplace_back(text.substr(start, std::min<size_t>(i - start, MAX_INPUT_LINE)));
  }
  return words;
}

bool IsPatternWord(std::string_view word) { return word.find_first_of("?*[") != std::string_view::npos; }

bool IsDotEntry(const FindRecord& rec) {
  std::string_view name(rec.name, rec.nameLength);
  return name == "." || name == "..";
}

}  // namespace qora
