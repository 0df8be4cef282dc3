// What FOR, GLOBAL and EXCEPT share: the set or list text in parentheses,
// its words, and the search of one word.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "filecmds/find.h"

namespace qora {

// Expands the variables of a set or list once (before any command runs);
// 0 or the expansion's error result.
int ExpandSetText(std::string& text);
// The words of a set: blanks, tabs and commas separate, quotes group.
std::vector<std::string> SetWords(std::string_view text);
// A word holding '?', '*' or '[' names files by a pattern.
bool IsPatternWord(std::string_view word);
// The "." and ".." entries, which no command here may act on.
bool IsDotEntry(const FindRecord& rec);

// Keeps an attribute selection for a search while the commands it runs set
// their own (DIR /A in the body of FOR /A).
class AttrSelection {
 public:
  AttrSelection() : required_(AttrRequired), excluded_(AttrExcluded) {}
  void Apply() const {
    AttrRequired = required_;
    AttrExcluded = excluded_;
  }

 private:
  uint8_t required_, excluded_;
};

}  // namespace qora
